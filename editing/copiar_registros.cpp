// Record copying: the field/value edit list filled from the current record of
// a recordset, for the fields that the destination table has.

#include <exception>
#include <string>

#include "editing/edicao.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace edicao {

namespace {

// A character that may stand in a table name: letters (any non-ASCII byte is
// part of a letter), digits and the underscore.
bool CaractereDeNome(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == '_';
}

// The destination table named in the source text of a recordset: the whole
// text when it begins with TABELA_, else the name that starts at the first
// TABELA_ and ends at the first character that cannot belong to a name
// (blank, comma, line break, parenthesis, ...). Fails when there is none.
std::string TabelaDaOrigem(const std::string& origem) {
  const std::string maiuscula = texto::Maiusculas(origem);
  if (texto::Esquerda(maiuscula, 7) == "TABELA_") return maiuscula;
  const size_t inicio = maiuscula.find("TABELA_");
  if (inicio == std::string::npos) {
    plataforma::Levantar(plataforma::kChamadaInvalida,
                         "O texto de origem não indica uma tabela: " + origem);
  }
  size_t fim = inicio;
  while (fim < maiuscula.size() && CaractereDeNome(static_cast<unsigned char>(maiuscula[fim]))) {
    ++fim;
  }
  return maiuscula.substr(inicio, fim - inicio);
}

// The kind of the edit list for a value of engine field type `tipo`.
TipoValor TipoDoValor(int16_t tipo, const dao::Valor& valor) {
  switch (tipo) {
    case dao::dbBoolean:
      return TipoValor::Flag;
    case dao::dbByte:
    case dao::dbInteger:
    case dao::dbLong:
      return TipoValor::Numero;
    case dao::dbCurrency:
    case dao::dbSingle:
    case dao::dbDouble:
      return TipoValor::Decimal;
    case dao::dbDate:
    case dao::dbTime:
      if (!valor.EhNulo() &&
          texto::Tamanho(texto::Aparar(regional::TextoData(valor.ComoDuplo()))) >= 12) {
        return TipoValor::DataHora;
      }
      return TipoValor::Data;
    case dao::dbText:
    case dao::dbMemo:
      return TipoValor::Texto;
    default:
      return TipoValor::ComoNumero;
  }
}

}  // namespace

std::string ListaCampoValor::SqlDaConsulta(const std::string& vNome) {
  try {
    if (base_.BancoDados) return base_.BancoDados->QueryDefs().Item(vNome)->SQL();
  } catch (const std::exception&) {
  }
  return vNome;
}

bool ListaCampoValor::CopiarRegistro(dao::RecordsetPtr& RSTabelaOrigem, const OpcoesCopia& copia) {
  const std::string& vRestricoes = copia.restricoes;
  const std::string& vNaoNulos = copia.naoNulos;
  const std::string& vTabelaRecebidaDireto = copia.tabela;
  try {
    if (!RSTabelaOrigem) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);

    std::string tabela;
    if (!texto::Aparar(vTabelaRecebidaDireto).empty()) {
      tabela = texto::Maiusculas(vTabelaRecebidaDireto);
    } else {
      const std::string nome = RSTabelaOrigem->Name();
      tabela = TabelaDaOrigem(
          base_.TipoBancoDados == dados::BaseDados::kBancoAccess ? nome : SqlDaConsulta(nome));
    }

    const std::string restricoes = texto::Maiusculas(vRestricoes);
    dao::Colecao<dao::Field>& campos = RSTabelaOrigem->Fields();
    const int32_t quantidade = campos.Count();
    for (int32_t i = 0; i < quantidade; ++i) {
      const dao::FieldPtr campo = campos.Item(i);
      const std::string nome = campo->Name();
      if (base_.Existe_Campo(tabela, nome) == 0) continue;

      const std::string marcado = "," + texto::Maiusculas(nome) + ",";
      if (restricoes.find(marcado) != std::string::npos) {
        if (vNaoNulos.find(marcado) != std::string::npos)
          Acrescentar(nome, dao::Valor(0), TipoValor::Numero);
        continue;
      }

      const dao::Valor valor = campo->Value();
      Acrescentar(nome, valor, TipoDoValor(campo->Type(), valor));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace edicao
