// Index verification: a queued index creation that meets an index of the same
// name would be passed over as "already in place" even when the existing index
// has other flags. Before the queues run, each queued creation is compared with
// the database's index of that name, and a non-conforming index is dropped.

#include <string>

#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "schema/esquema.h"

namespace esquema {

namespace {

// The platform's words for a true/false value converted to text.
std::string Palavra(int16_t flag) { return flag != 0 ? "True" : "False"; }

void MostrarFalha(const plataforma::Erro& erro, const std::string& rotina) {
  plataforma::Atual().MsgBox("Ocorreu o erro " + std::to_string(erro.Numero) + " - " +
                             erro.Descricao + "\r\nCamada_BaseDados." + rotina);
}

}  // namespace

bool Executor::TemEsteIndice(const std::string& vTabela, const std::string& vIndice,
                             std::string& vMensagem, const FormaIndice& forma) {
  // The engine's flags are -1 or 0.
  const int16_t vPrimario = forma.primario ? -1 : 0;
  const int16_t vUnico = forma.unico ? -1 : 0;
  const int16_t vIgnoreNulls = forma.ignoraNulos ? -1 : 0;
  dao::DatabasePtr& BancoDados = base_.BancoDados;
  try {
    if (!BancoDados) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
    auto definicao = BancoDados->TableDefs().Item(vTabela);
    if (definicao->Indexes().Count() == 0) return true;
    auto indice = definicao->Indexes().Item(vIndice);
    const int16_t primario = indice->Primary();
    if (primario != vPrimario) {
      vMensagem += "Primary: " + Palavra(primario) + " <> " + Palavra(vPrimario);
      return false;
    }
    const int16_t unico = indice->Unique();
    if (unico != vUnico) {
      vMensagem += "Unique: " + Palavra(unico) + " <> " + Palavra(vUnico);
      return false;
    }
    const int16_t ignora = indice->IgnoreNulls();
    if (ignora != vIgnoreNulls) {
      vMensagem += "IgnoreNulls: " + Palavra(ignora) + " <> " + Palavra(vIgnoreNulls);
      return false;
    }
    return true;
  } catch (const std::exception&) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    if (erro.Numero == dao::kErroItemNaoEncontrado) return true;
    MostrarFalha(erro, "Func_Tabela_tem_este_Indice");
    return false;
  }
}

void Executor::VerificarIndices(std::string& vMensagem) {
  ColecaoEstrutura& EstruturaIndice = base_.EstruturaIndice;
  std::string diferenca;
  try {
    for (size_t i = 0; i < EstruturaIndice.size(); ++i) {
      if (EstruturaIndice[i].TipoOperacao != 0) continue;
      const Camada_BaseDados_Estrutura registro = EstruturaIndice[i];
      const int16_t primario = registro.Primario == -1 ? -1 : 0;
      const int16_t unico = registro.Unico == -1 ? -1 : 0;
      const int16_t ignora = 0;
      if (TemEsteIndice(registro.Tabela, registro.Indice, diferenca,
                        {.primario = primario != 0, .unico = unico != 0, .ignoraNulos = false})) {
        continue;
      }
      EstruturaIndice = ColecaoEstrutura();
      Fila(base_).Acrescentar(OperacaoIndice{
          .codigo = 1, .tabela = registro.Tabela, .indice = registro.Indice, .ignorarErro = -1});
      Executar(false);
      vMensagem = "Deletar Índice não conforme. (" + registro.Tabela + "." + registro.Indice +
                  ") - {Unique: " + Palavra(unico) + "; Primario: " + Palavra(primario) +
                  "; IgnoreNulls: " + Palavra(ignora) + "} => " + diferenca;
      return;
    }
  } catch (const std::exception&) {
    MostrarFalha(plataforma::ErroDaExcecaoAtual(),
                 "Sub_Verifica_Se_Indice_do_DB_E_o_mesmo_que_estou_tentando_criar");
  }
}

}  // namespace esquema
