/*
 * Turns the argument vector into one Opcoes record, or into an error text with no record at all. A
 * single loop fills the fields and consumes the values; conflicts are checked only after it, so
 * the order of the options does not change which combinations are refused.
 */
#include "app/lote/opcoes.h"

namespace lote {

namespace {

LeituraOpcoes Erro(std::string texto) { return {std::nullopt, std::move(texto)}; }

}  // namespace

LeituraOpcoes LerOpcoes(const std::vector<std::string>& argumentos) {
  Opcoes opcoes;
  for (size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& arg = argumentos[i];
    if (arg == "--help" || arg == "-h") {
      // A fresh record drops whatever was read before, and the return skips the conflict checks.
      Opcoes ajuda;
      ajuda.ajuda = true;
      return {ajuda, ""};
    }
    if (arg == "--version") {
      Opcoes versao;
      versao.versao = true;
      return {versao, ""};
    }
    if (arg == "--pasta" || arg == "--marcar" || arg == "--desfazer" || arg == "--lista") {
      if (i + 1 >= argumentos.size()) return Erro("falta o valor de " + arg);
      // The next argument is the value whatever it looks like: `--pasta --sim` sets pasta to
      // "--sim" and leaves sim false.
      const std::string& valor = argumentos[++i];
      if (arg == "--pasta") {
        opcoes.pasta = valor;
      } else if (arg == "--marcar") {
        opcoes.marcar.push_back(valor);
      } else if (valor.empty()) {
        // An empty desfazer counts as not given in the check after the loop.
        return Erro("falta o valor de " + arg);
      } else if (arg == "--lista") {
        opcoes.lista = valor;
      } else {
        opcoes.desfazer = valor;
      }
    } else if (arg == "--todos") {
      opcoes.todos = true;
    } else if (arg == "--cfop-industria") {
      opcoes.industria = true;
    } else if (arg == "--sim") {
      opcoes.sim = true;
    } else if (arg == "--previa") {
      opcoes.previa = true;
    } else if (arg == "--sem-copia") {
      opcoes.semCopia = true;
    } else if (arg == "--exportar-lista") {
      opcoes.exportarLista = true;
    } else {
      return Erro("opção desconhecida: " + arg);
    }
  }
  if (opcoes.todos && !opcoes.marcar.empty()) return Erro("use --todos ou --marcar, não ambos");
  if (!opcoes.desfazer.empty() &&
      (opcoes.previa || opcoes.todos || !opcoes.marcar.empty() || opcoes.industria))
    return Erro("--desfazer não se combina com --previa, --todos, --marcar ou --cfop-industria");
  return {opcoes, ""};
}

}  // namespace lote
