// The previous values of the products an update run is about to change, kept
// in a file beside the export so that the run can be undone.
//
// "Estoque de ST - valores anteriores.csv" is written in Windows-1252, CR LF
// after every line and ";" after every field, the last one included:
//
//   line 1   CODIGO;<the seventeen fields of the run, in the run's order>;
//   then     one line per product: its CODIGO and the seventeen values as read
//            from the database before the first UPDATE
//
// Each value is written by its kind, so that it reads back exactly:
//
//   | value  | written as                                        | example        |
//   |--------|---------------------------------------------------|----------------|
//   | null   | nothing (an empty field)                          | ;;             |
//   | text   | between apostrophes, an apostrophe doubled; ";"   | 'd''agua'      |
//   |        | and line breaks inside stay as they are           | ''  (empty)    |
//   | number | regional plain form: decimal comma, no grouping   | 17  12,5  -3   |
//   | date   | dd/mm/yyyy, then " hh:mm:ss" when it has a time   | 15/07/2026     |
//
// Products are written in list order of the marked items and, within an item,
// in the order the database returns them. A product selected by two marked
// items is written once, at its first occurrence: every value is read before
// any UPDATE, so a second line could only repeat the first.
#pragma once

#include <string>
#include <vector>

#include "app/catalogo.h"
#include "camada/camada_basedados.h"
#include "engine/valor.h"

namespace valores_anteriores {

inline constexpr const char* kArquivo = "Estoque de ST - valores anteriores.csv";

// The seventeen product fields the run writes, in the run's order.
const std::vector<std::string>& Campos();

struct Produto {
  dao::Valor Codigo;
  std::vector<dao::Valor> Valores;  // one per field of Campos()
};

// Reads, through `bd`, the products of each pair (the run's selection of
// TABELA_PRO, execucao::CondicaoDoPar) and writes the file `caminho` (see
// above) to a temporary name beside it, renamed when complete. The lines are
// streamed to the file: on the embedded engine one statement reads every
// pair's products, on a SQL Server front-end one statement per pair. An
// existing file at `caminho` is first moved to a name with its date and time
// of last change ("Estoque de ST - valores anteriores 2026-12-18
// 14-05-09.csv"; " (2)", " (3)"... after it when taken) and is never
// overwritten. Returns the number of products written. Raises plataforma::Erro
// on any failure, also for a text that Windows-1252 cannot hold; `caminho` is
// then left as it was. The file gets the permission bits `modo` (those of the
// database, plataforma::ModoDoBanco; the umask's when negative); its
// temporary is a new file (platform/arquivos.h).
int64_t Gravar(Camada_BaseDados& bd, const std::vector<catalogo::ItemLido>& pares,
               const std::string& caminho, int modo = -1);

// The line of one product (without CR LF, in UTF-8).
std::string Linha(const Produto& produto);

// Reads a file written by Gravar. Raises plataforma::Erro 53 when it is
// missing and 13 when its content is not that format (naming the line).
std::vector<Produto> Ler(const std::string& caminho);

struct Restauracao {
  int64_t Restaurados = 0;                  // products found and written back
  std::vector<std::string> NaoEncontrados;  // codes that no product has
};

// Writes the values of file `caminho` back, product by product, with
// EDITAR_CampoValor and EDITAR_Executar_UPDATE on TABELA_PRO with
// "CODIGO = <literal>", on the open database of `bd` of either type, all in
// one transaction. The values are absolute, so a second restore changes
// nothing. A failed UPDATE stops and passes to the caller, and no product is
// changed.
Restauracao Restaurar(Camada_BaseDados& bd, const std::string& caminho);

// "2026-12-18 14-05-09" for a day serial.
std::string Carimbo(double serial);

}  // namespace valores_anteriores
