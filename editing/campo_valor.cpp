// The field/value edit list of the data layer and the UPDATE built from it.
//
// Each value is written as a SQL literal of the open database's dialect when
// it is added, so the statement needs no later conversion. The list is shared
// by every caller of the object and is consumed by the next INSERT or UPDATE.
#include <cmath>
#include <optional>

#include "editing/edicao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace {

// The largest magnitude of a four-decimal fixed-point value.
constexpr double kMaiorMoeda = 922337203685477.5807;

// A decimal value read as a fixed-point number with four decimals, in its
// regional text form again ("12,5"). A text that is not a number is a type
// mismatch.
std::string ComoDecimalFixo(const std::string& valor) {
  const std::optional<double> numero = regional::LerNumero(valor);
  if (!numero) plataforma::LevantarErroPadrao(plataforma::kTiposIncompativeis);
  if (std::fabs(*numero) > kMaiorMoeda) plataforma::LevantarErroPadrao(plataforma::kEstouro);
  return dao::Valor::Moeda(*numero).ComoTexto();
}

bool EhExpressao(const std::string& valor) {
  return valor.find_first_of("+-*/") != std::string::npos;
}

}  // namespace

namespace edicao {

void ListaCampoValor::Acrescentar(const std::string& vCampo, const dao::Valor& vValor,
                                  TipoValor vTipo) {
  Camada_BaseDados_Estrutura registro;
  std::string literal;
  if (vValor.EhNulo()) {
    literal = "NULL";
  } else {
    switch (vTipo) {
      case TipoValor::Texto:
        literal = base_.Con_Texto(texto::Aparar(vValor.ComoTexto()));
        break;
      case TipoValor::Numero:
      case TipoValor::ComoNumero:
        literal = texto::Aparar(vValor.ComoTexto());
        break;
      case TipoValor::Decimal: {
        std::string valor = vValor.ComoTexto();
        if (!EhExpressao(valor)) valor = ComoDecimalFixo(valor);
        literal = base_.Con_Valor(dao::Valor(texto::Aparar(valor)), 0);
        break;
      }
      case TipoValor::Data:
      case TipoValor::DataHora:
        literal = base_.Con_DataHora(texto::Aparar(vValor.ComoTexto()),
                                     vTipo == TipoValor::DataHora ? -1 : 0, -1, -1, 0);
        break;
      case TipoValor::Flag:
        literal = base_.Con_Boolean(vValor.ComoFlag());
        break;
      default:
        break;
    }
  }
  registro.AddCampoValor(vCampo, literal);
  base_.EditarCampoValor.push_back(std::move(registro));
}

void ListaCampoValor::Acrescentar(const std::string& vCampo, const dao::FieldPtr& vValor,
                                  TipoValor vTipo) {
  if (!vValor) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
  Acrescentar(vCampo, vValor->Value(), vTipo);
}

void ListaCampoValor::ExecutarUpdate(const std::string& vTabela, const std::string& vWhere,
                                     const OpcoesUpdate& opcoes) {
  const bool semCondicao = texto::Aparar(vWhere).empty();
  const std::string tabela = texto::Maiusculas(vTabela);
  if (semCondicao && tabela != "TABELA_NF" && tabela != "TABELA_CONFIG") {
    plataforma::Atual().MsgBox(
        "Erro catastrófico: UPDATE SEM TABELA!\r\nO comando não foi executado!",
        plataforma::Botoes::OK, plataforma::Icone::Erro, "ATENÇÃO!");
    return;
  }

  std::string atribuicoes;
  for (const Camada_BaseDados_Estrutura& par : base_.EditarCampoValor) {
    if (!texto::Aparar(atribuicoes).empty()) atribuicoes += ", ";
    atribuicoes += par.comCampo + " = " + par.comValor;
  }
  std::string sql = "UPDATE " + vTabela + " SET " + atribuicoes;
  if (!semCondicao) sql += " WHERE " + vWhere;

  base_.COMANDO_Executar(sql, opcoes.falhas == Falhas::Repassar ? -1 : 0,
                         opcoes.rodarComoAccess ? -1 : 0, -1, opcoes.tempoLimite);
  Limpar();
}

void ListaCampoValor::Limpar() { base_.EditarCampoValor = ColecaoEstrutura(); }

}  // namespace edicao
