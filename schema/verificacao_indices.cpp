// Index verification: a queued index creation that meets an index of the same
// name would be passed over as "already in place" even when the existing index
// has other flags. Before the queues run, each queued creation is compared with
// the database's index of that name, and a non-conforming index is dropped.

#include <string>

#include "data/camada_basedados.h"
#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"

namespace {

// The platform's words for a true/false value converted to text.
std::string Palavra(int16_t flag) { return flag != 0 ? "True" : "False"; }

void MostrarFalha(const plataforma::Erro& erro, const std::string& rotina) {
  plataforma::Atual().MsgBox("Ocorreu o erro " + std::to_string(erro.Numero) + " - " +
                             erro.Descricao + "\r\nCamada_BaseDados." + rotina);
}

}  // namespace

int16_t Camada_BaseDados::Func_Tabela_tem_este_Indice(const std::string& vTabela,
                                                      const std::string& vIndice,
                                                      std::string& vMensagem, int16_t vPrimario,
                                                      int16_t vUnico, int16_t vIgnoreNulls) {
  try {
    if (!BancoDados) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
    auto definicao = BancoDados->TableDefs().Item(vTabela);
    if (definicao->Indexes().Count() == 0) return -1;
    auto indice = definicao->Indexes().Item(vIndice);
    const int16_t primario = indice->Primary();
    if (primario != vPrimario) {
      vMensagem += "Primary: " + Palavra(primario) + " <> " + Palavra(vPrimario);
      return 0;
    }
    const int16_t unico = indice->Unique();
    if (unico != vUnico) {
      vMensagem += "Unique: " + Palavra(unico) + " <> " + Palavra(vUnico);
      return 0;
    }
    const int16_t ignora = indice->IgnoreNulls();
    if (ignora != vIgnoreNulls) {
      vMensagem += "IgnoreNulls: " + Palavra(ignora) + " <> " + Palavra(vIgnoreNulls);
      return 0;
    }
    return -1;
  } catch (const std::exception&) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    if (erro.Numero == dao::kErroItemNaoEncontrado) return -1;
    MostrarFalha(erro, "Func_Tabela_tem_este_Indice");
    return 0;
  }
}

void Camada_BaseDados::Sub_Verifica_Se_Indice_do_DB_E_o_mesmo_que_estou_tentando_criar(
    std::string& vMensagem) {
  std::string diferenca;
  try {
    for (size_t i = 0; i < EstruturaIndice.size(); ++i) {
      if (EstruturaIndice[i].TipoOperacao != 0) continue;
      const Camada_BaseDados_Estrutura registro = EstruturaIndice[i];
      const int16_t primario = registro.Primario == -1 ? -1 : 0;
      const int16_t unico = registro.Unico == -1 ? -1 : 0;
      const int16_t ignora = 0;
      if (Func_Tabela_tem_este_Indice(registro.Tabela, registro.Indice, diferenca, primario, unico,
                                      ignora) != 0) {
        continue;
      }
      EstruturaIndice = ColecaoEstrutura();
      Est_Indice_Deletar(registro.Tabela, registro.Indice, -1);
      ESTRUTURA_Executar(0);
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
