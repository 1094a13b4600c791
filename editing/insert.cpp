// INSERT from the field/value edit list, with the document code swap after an
// INSERT into one of the document tables.

#include <string>

#include "editing/documentos.h"
#include "editing/edicao.h"
#include "platform/texto.h"

namespace edicao {

void ListaCampoValor::ExecutarInsert(const std::string& vTabela, const OpcoesInsert& opcoes) {
  std::string campos;
  std::string valores;
  for (const Camada_BaseDados_Estrutura& item : base_.EditarCampoValor) {
    if (!texto::Aparar(campos).empty()) campos += ", ";
    campos += item.comCampo;
    if (!texto::Aparar(valores).empty()) valores += ", ";
    valores += item.comValor;
  }

  std::string sql = "INSERT INTO " + vTabela + " (" + campos + ") VALUES (" + valores + ")";
  if (base_.TipoBancoDados == dados::BaseDados::kBancoSQLServer &&
      (opcoes.chaveIdentidade || texto::Maiusculas(vTabela) == "TABELA_OPER")) {
    sql = "SET IDENTITY_INSERT " + vTabela + " ON" + "\r\n" + sql + "\r\n" +
          "SET IDENTITY_INSERT " + vTabela + " OFF";
  }

  base_.COMANDO_Executar(sql, opcoes.falhas == Falhas::Repassar ? -1 : 0, 0, -1, 270);
  Limpar();
  if (opcoes.copiandoRegistro) return;

  const int documento = editing::PosicaoDocumento(vTabela);
  if (documento < 0) return;
  // The swap's lookups clear the error state; a failure that the command
  // path reported stays visible to the caller after the swap.
  const int32_t erroNumero = base_.ErroNumero;
  const std::string erroDescricao = base_.ErroDescricao;
  CodigosDocumento(base_).Trocar(static_cast<Documento>(documento));
  if (erroNumero != 0 && base_.ErroNumero == 0) {
    base_.ErroNumero = erroNumero;
    base_.ErroDescricao = erroDescricao;
  }
}

}  // namespace edicao
