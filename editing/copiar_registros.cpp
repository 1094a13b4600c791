// Record copying: the field/value edit list filled from the current record of
// a recordset, for the fields that the destination table has.

#include <exception>
#include <string>

#include "data/camada_basedados.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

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

// The kind of EDITAR_CampoValor for a value of engine field type `tipo`.
int32_t TipoDoValor(int16_t tipo, const dao::Valor& valor) {
  switch (tipo) {
    case dao::dbBoolean:
      return Camada_BaseDados::kValorFlag;
    case dao::dbByte:
    case dao::dbInteger:
    case dao::dbLong:
      return Camada_BaseDados::kValorNumero;
    case dao::dbCurrency:
    case dao::dbSingle:
    case dao::dbDouble:
      return Camada_BaseDados::kValorDecimal;
    case dao::dbDate:
    case dao::dbTime:
      if (!valor.EhNulo() &&
          texto::Tamanho(texto::Aparar(regional::TextoData(valor.ComoDuplo()))) >= 12) {
        return Camada_BaseDados::kValorDataHora;
      }
      return Camada_BaseDados::kValorData;
    case dao::dbText:
    case dao::dbMemo:
      return Camada_BaseDados::kValorTexto;
    default:
      return Camada_BaseDados::kValorComoNumero;
  }
}

}  // namespace

std::string Camada_BaseDados::Retorna_SQL_Consulta(const std::string& vNome) {
  try {
    if (BancoDados) return BancoDados->QueryDefs().Item(vNome)->SQL();
  } catch (const std::exception&) {
  }
  return vNome;
}

int16_t Camada_BaseDados::EDITAR_CopiarRegistros(dao::RecordsetPtr& RSTabelaOrigem,
                                                 const std::string& vRestricoes,
                                                 const std::string& vNaoNulos,
                                                 const std::string& vTabelaRecebidaDireto) {
  try {
    if (!RSTabelaOrigem) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);

    std::string tabela;
    if (!texto::Aparar(vTabelaRecebidaDireto).empty()) {
      tabela = texto::Maiusculas(vTabelaRecebidaDireto);
    } else {
      const std::string nome = RSTabelaOrigem->Name();
      tabela = TabelaDaOrigem(TipoBancoDados == kBancoAccess ? nome : Retorna_SQL_Consulta(nome));
    }

    const std::string restricoes = texto::Maiusculas(vRestricoes);
    dao::Colecao<dao::Field>& campos = RSTabelaOrigem->Fields();
    const int32_t quantidade = campos.Count();
    for (int32_t i = 0; i < quantidade; ++i) {
      const dao::FieldPtr campo = campos.Item(i);
      const std::string nome = campo->Name();
      if (Existe_Campo(tabela, nome) == 0) continue;

      const std::string marcado = "," + texto::Maiusculas(nome) + ",";
      if (restricoes.find(marcado) != std::string::npos) {
        if (vNaoNulos.find(marcado) != std::string::npos)
          EDITAR_CampoValor(nome, dao::Valor(0), kValorNumero);
        continue;
      }

      const dao::Valor valor = campo->Value();
      EDITAR_CampoValor(nome, valor, TipoDoValor(campo->Type(), valor));
    }
    return -1;
  } catch (const std::exception&) {
    return 0;
  }
}
