#include "platform/erro.h"

#include <new>

namespace plataforma {

Erro::Erro(int32_t numero, std::string descricao, std::string origem)
    : std::runtime_error(descricao),
      Numero(numero),
      Descricao(std::move(descricao)),
      Origem(std::move(origem)) {}

std::string TextoErroPadrao(int32_t numero) {
  struct Caso {
    int32_t numero;
    const char* texto;
  };
  static const Caso kTextos[] = {
      {3, "Return sem GoSub"},
      {5, "Chamada de procedimento ou argumento inválido"},
      {6, "Estouro"},
      {7, "Memória insuficiente"},
      {9, "Subscrito fora do intervalo"},
      {11, "Divisão por zero"},
      {13, "Tipos incompatíveis"},
      {51, "Erro interno"},
      {52, "Nome ou número de arquivo inválido"},
      {53, "Arquivo não encontrado"},
      {55, "Arquivo já aberto"},
      {57, "Erro de entrada/saída no dispositivo"},
      {58, "O arquivo já existe"},
      {61, "Disco cheio"},
      {62, "Leitura além do fim do arquivo"},
      {67, "Arquivos demais"},
      {68, "Dispositivo indisponível"},
      {70, "Permissão negada"},
      {71, "O disco não está pronto"},
      {75, "Erro de acesso ao caminho/arquivo"},
      {76, "Caminho não encontrado"},
      {91, "Variável de objeto ou variável de bloco With não definida"},
      {94, "Uso inválido de Null"},
      {380, "Valor de propriedade inválido"},
      {450, "Número de argumentos errado ou atribuição de propriedade inválida"},
  };
  for (const Caso& c : kTextos) {
    if (c.numero == numero) return c.texto;
  }
  return "Erro definido pelo aplicativo ou pelo objeto";
}

namespace {

struct UltimoComCaminho {
  int32_t numero = 0;
  std::string caminho;
};

UltimoComCaminho& Ultimo() {
  thread_local UltimoComCaminho ultimo;
  return ultimo;
}

}  // namespace

std::string CaminhoDoUltimoErro(int32_t numero) {
  return Ultimo().numero == numero ? Ultimo().caminho : std::string();
}

void LevantarErroPadrao(int32_t numero, const std::string& origem, const std::string& caminho) {
  Ultimo() = {caminho.empty() ? 0 : numero, caminho};
  Erro erro(numero, TextoErroPadrao(numero), origem);
  erro.Caminho = caminho;
  throw erro;
}

std::string DescricaoComCaminho(const Erro& erro) {
  if (erro.Caminho.empty() || erro.Descricao.find(erro.Caminho) != std::string::npos)
    return erro.Descricao;
  return erro.Descricao + ": '" + erro.Caminho + "'";
}

void Levantar(int32_t numero, const std::string& descricao, const std::string& origem) {
  Ultimo() = {};
  throw Erro(numero, descricao, origem);
}

Erro ErroDaExcecaoAtual() {
  try {
    throw;
  } catch (const Erro& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Erro(kSemMemoria, TextoErroPadrao(kSemMemoria));
  } catch (const std::exception& e) {
    return Erro(51, std::string(TextoErroPadrao(51)) + ": " + e.what());
  }
}

}  // namespace plataforma
