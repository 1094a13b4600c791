// A sample ERP database for the window Converte: for demonstrations and as
// the test fixture of the survey and the update run.
//
// The file holds TABELA_CONFIG (one row: MINHA_UN 1, Versao '9.1') and
// TABELA_PRO with the columns the window reads and writes plus a few more of
// an ordinary product table:
//
//   Codigo TEXT(14), descricao TEXT(120), NCM TEXT(10), CEST TEXT(7),
//   qt_estoque DOUBLE, Preco_Venda / Preco_Compra / Custo_Medio CURRENCY,
//   the seventeen tax fields of the update run (Situacao_Tributaria_ICM_*,
//   Modelo_Determinacao_ICM, Aliquota_ICM_Saida_NE, Base_ICM_Saida_NE,
//   CSOSN_*, Cod_Beneficio_Fiscal, CfopVendaNoEstado, CfopVendaForaEstado,
//   DATA_ATUALIZADO, DATA_TKZ, DATA_WEB), Unidade, Marca, Codigo_Barras, Ativo.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/dao.h"

namespace demo {

// One product row; a null Valor leaves the column null. The tax fields get
// the values of a product under tax substitution (situation 60, CFOP 5.405).
struct Produto {
  dao::Valor Codigo;
  dao::Valor Descricao;
  dao::Valor Ncm;
  dao::Valor Cest;
  dao::Valor Estoque = 0.0;
  dao::Valor PrecoVenda = 0.0;
  dao::Valor PrecoCompra = 0.0;
  dao::Valor CustoMedio = 0.0;
  // DATA_WEB before any run; by default a date in the past.
  std::optional<double> DataWeb;
};

// Creates the database file `caminho`, keyed with the bare password `senha`,
// with both tables and the row of TABELA_CONFIG, and inserts `produtos`.
// Raises plataforma::Erro when the file exists already or cannot be made.
void CriarBase(const std::string& caminho, const std::string& senha,
               const std::vector<Produto>& produtos);

// `quantidade` products, the same for the same quantity: most of them carry
// an NCM x CEST pair of the catalogue (many different pairs, the nested
// prefixes and the duplicated pairs among them), the others an NCM and CEST
// outside it, a null CEST or an empty one. Descriptions carry accents, ";"
// and apostrophes.
std::vector<Produto> ProdutosDemo(int quantidade);

}  // namespace demo
