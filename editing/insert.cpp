// INSERT from the field/value edit list, with the document code swap after an
// INSERT into one of the document tables.

#include <string>

#include "data/camada_basedados.h"
#include "editing/documentos.h"
#include "platform/texto.h"

void Camada_BaseDados::EDITAR_Executar_INSERT(const std::string& vTabela,
                                              int16_t vRotinaQueChamaTemTratamentoErro,
                                              int16_t vCopiandoRegistro,
                                              int16_t bInsert_Key_Unidade_Negocio) {
  std::string campos;
  std::string valores;
  for (const Camada_BaseDados_Estrutura& item : EditarCampoValor) {
    if (!texto::Aparar(campos).empty()) campos += ", ";
    campos += item.comCampo;
    if (!texto::Aparar(valores).empty()) valores += ", ";
    valores += item.comValor;
  }

  std::string sql = "INSERT INTO " + vTabela + " (" + campos + ") VALUES (" + valores + ")";
  if (TipoBancoDados == kBancoSQLServer &&
      (bInsert_Key_Unidade_Negocio != 0 || texto::Maiusculas(vTabela) == "TABELA_OPER")) {
    sql = "SET IDENTITY_INSERT " + vTabela + " ON" + "\r\n" + sql + "\r\n" +
          "SET IDENTITY_INSERT " + vTabela + " OFF";
  }

  COMANDO_Executar(sql, vRotinaQueChamaTemTratamentoErro, 0, -1, 270);
  EDITAR_Limpar();
  if (vCopiandoRegistro == -1) return;

  const int documento = editing::PosicaoDocumento(vTabela);
  if (documento < 0) return;
  // The swap's lookups clear the error state; a failure that the command
  // path reported stays visible to the caller after the swap.
  const int32_t erroNumero = ErroNumero;
  const std::string erroDescricao = ErroDescricao;
  TrocarCodigoDocumento(documento);
  if (erroNumero != 0 && ErroNumero == 0) {
    ErroNumero = erroNumero;
    ErroDescricao = erroDescricao;
  }
}
