#pragma once

// The Access 2000-2003 (Jet 4) database file, read and updated by our own
// code: its catalogue (tables, columns, indexes, the objects of MSysObjects),
// scans of a table's live rows, reading a row by its address and updating
// existing rows in place. Rows are never added or removed here: the file
// takes only updates.
//
// Failures raise the engine's errors (engine/erros_motor.h): 3343 for a
// file that is not an Access database, 3041 naming the format for a Jet 3
// or ACE (.accdb) file, 3031 for a wrong or missing password, 3049 for a
// damaged page, 3356 when another workstation has the file open and a write
// is asked.
//
// Writing: the first write of a session checks that nobody else has the
// file open (the .ldb beside it, the file's lock bytes) and from then on the
// object holds a lock on the whole file until it is destroyed. Each update
// is one group of page writes: the before-images go to a journal beside the
// file (path + "-diario"), synced, then the pages are written and synced,
// then the journal is removed. Opening the file rolls back a journal left by
// a write that was cut short.
//
// Not thread-safe: one object, one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/valor.h"

namespace jet {

// Jet's own column types (the type byte of a column definition).
enum TipoJet : uint8_t {
  kJetBooleano = 0x01,
  kJetByte = 0x02,
  kJetInteger = 0x03,
  kJetLong = 0x04,
  kJetMoeda = 0x05,
  kJetSingle = 0x06,
  kJetDouble = 0x07,
  kJetData = 0x08,
  kJetBinario = 0x09,
  kJetTexto = 0x0A,
  kJetOle = 0x0B,
  kJetMemo = 0x0C,
  kJetGuid = 0x0F,
  kJetDecimal = 0x10,
};

// The engine's field type code (engine/dao.h) of a Jet column type; 0 for a
// type this library does not know.
int TipoDao(uint8_t tipoJet);

// A cell of a row.
struct Valor {
  enum class Tipo : uint8_t {
    Nulo,
    Booleano,  // i: 0 or 1
    Inteiro,   // i: Byte, Integer, Long
    Duplo,     // d: Single, Double
    Moeda,     // i: the amount times 10,000
    Data,      // d: days since 1899-12-30, the fraction the time of day
    Texto,     // s: UTF-8 (Text, Memo)
    Binario,   // s: the bytes (Binary, OLE)
    Guid,      // s: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    Decimal,   // s: the number in decimal digits, "-" and "." as needed
  };
  Tipo tipo = Tipo::Nulo;
  int64_t i = 0;
  double d = 0;
  std::string s;

  bool EhNulo() const { return tipo == Tipo::Nulo; }
  bool operator==(const Valor& o) const;

  static Valor Nulo() { return {}; }
  static Valor Booleano(bool v) { return {Tipo::Booleano, v ? 1 : 0, 0, {}}; }
  static Valor Inteiro(int64_t v) { return {Tipo::Inteiro, v, 0, {}}; }
  static Valor Duplo(double v) { return {Tipo::Duplo, 0, v, {}}; }
  static Valor Moeda(int64_t dezMilesimos) { return {Tipo::Moeda, dezMilesimos, 0, {}}; }
  static Valor Data(double serial) { return {Tipo::Data, 0, serial, {}}; }
  static Valor Texto(std::string v) { return {Tipo::Texto, 0, 0, std::move(v)}; }
  static Valor Binario(std::string v) { return {Tipo::Binario, 0, 0, std::move(v)}; }
};

// The engine's value of a cell: Yes/No as -1/0, currency and dates as the
// engine keeps them; binary, GUID and decimal cells as text.
dao::Valor ParaDao(const Valor& v);
// A value of the engine as a cell of a column of type `tipoJet`; raises 3421
// when it cannot be converted.
Valor DeDao(const dao::Valor& v, uint8_t tipoJet);

// Where a row is: its data page and its slot there. An address stays the
// row's address when the writer moves the row's bytes to another page.
struct Endereco {
  uint32_t pagina = 0;
  uint8_t linha = 0;
  bool operator==(const Endereco& o) const { return pagina == o.pagina && linha == o.linha; }
};

// A property of a table or a column as Access's designer keeps it
// (DefaultValue, Required, AllowZeroLength, Format, Description, ...).
struct Propriedade {
  std::string nome;
  uint8_t tipo = 0;  // TipoJet of the value
  Valor valor;
};

struct Coluna {
  std::string nome;
  uint8_t tipo = 0;                  // TipoJet
  uint16_t numero = 0;               // the column's bit in a row's null mask (counts deleted ones)
  uint16_t indiceVariavel = 0;       // the entry in a row's variable-offset table
  uint16_t deslocamentoFixo = 0;     // where a fixed column starts after the row's column count
  uint16_t tamanho = 0;              // bytes (a Text column of n characters: 2n); 0 for Memo/OLE
  uint8_t flags = 0;                 // 0x01 fixed, 0x02 nullable, 0x04 auto number, 0x40 auto GUID
  uint8_t flagsExtras = 0;           // 0x01 text may be stored compressed
  uint8_t precisao = 0, escala = 0;  // Decimal
  uint16_t ordenacao = 0;            // text columns: the sort order (1033 = General)
  uint8_t versaoOrdenacao = 0;
  std::vector<Propriedade> propriedades;

  bool Fixa() const { return flags & 0x01; }
  // The property named `nome` (case-insensitive for ASCII), or null.
  const Propriedade* ProcurarPropriedade(const std::string& nome) const;
  bool Comprimivel() const { return flagsExtras & 0x01; }
  int TipoDao() const { return jet::TipoDao(tipo); }
};

struct ColunaIndice {
  uint16_t coluna = 0;  // Coluna::numero
  bool ascendente = true;
};

struct Indice {
  std::string nome;
  int32_t numero = 0;  // the logical index
  int32_t real = 0;    // the physical index (B-tree) behind it
  std::vector<ColunaIndice> colunas;
  uint8_t flags = 0;         // 0x01 unique, 0x02 ignore nulls, 0x08 required
  uint8_t tipo = 0;          // 1 primary key, 2 foreign key
  uint32_t paginaRaiz = 0;   // the B-tree's first page
  uint32_t mapaPaginas = 0;  // the row pointer of its usage map

  bool Primario() const { return tipo == 1; }
  bool Unico() const { return flags & 0x01; }
  bool IgnoraNulos() const { return flags & 0x02; }
  bool Obrigatorio() const { return flags & 0x08; }
};

struct Tabela {
  std::string nome;
  uint32_t paginaDefinicao = 0;  // its first table-definition page
  bool sistema = false;
  uint32_t linhas = 0;      // the row count the definition keeps
  uint16_t maxColunas = 0;  // columns a row may hold (counts deleted ones)
  uint16_t colunasVariaveis = 0;
  std::vector<Coluna> colunas;            // in the order the catalogue shows them
  std::vector<Indice> indices;            // the logical indexes
  uint32_t mapaUsadas = 0;                // row pointer of the map of the pages it owns
  uint32_t mapaLivres = 0;                // row pointer of the map of its pages with room
  std::vector<Propriedade> propriedades;  // the table's own

  // The column named `nome` (case-insensitive for ASCII), or -1.
  int ProcurarColuna(const std::string& nome) const;
};

// A row of MSysObjects.
struct Objeto {
  int32_t id = 0, pai = 0;
  std::string nome;
  int16_t tipo = 0;  // 1 table, 4 ODBC link, 5 query, 6 link to another Access file, 3 container
  int32_t flags = 0;
  std::string connect;      // a link's connect string ("ODBC;DSN=..." or "DSN=...")
  std::string database;     // an Access link's file
  std::string foreignName;  // a link's table on its source
  // A query's own properties (ODBCTimeout, ReturnsRecords, ...).
  std::vector<Propriedade> propriedades;
};

// A row met by a scan: its address and its cells, decoded on demand.
class Linha {
 public:
  virtual ~Linha() = default;
  virtual Endereco Local() const = 0;
  // The cell of column `coluna` (an index into Tabela::colunas).
  virtual Valor Celula(size_t coluna) const = 0;
  // The same into `v`, reusing the buffer of its text (and of its bytes).
  virtual void Celula(size_t coluna, Valor* v) const { *v = Celula(coluna); }
};

// A row read by its address and kept, a copy of its bytes, until the next
// Ler: its cells are decoded one at a time, when asked, and its buffers serve
// the next row. Valid while its Banco is.
class LinhaGuardada : public Linha {
 public:
  // Reads the live row at `e`; 3167 when no live row is there (the row kept
  // before is then gone).
  virtual void Ler(Endereco e) = 0;
};

class Banco {
 public:
  virtual ~Banco() = default;

  // Opens the Jet 4 file at `caminho` for reading. `senha` is checked exactly
  // against the file's database password (3031 when the file has one and it
  // differs); a file without a password opens with any. Rolls back a
  // journal the last write left behind (which needs write access).
  static std::unique_ptr<Banco> Abrir(const std::string& caminho, const std::string& senha);

  virtual const std::string& Caminho() const = 0;
  virtual uint16_t OrdenacaoPadrao() const = 0;  // the file's text sort order (1033 = General)
  virtual bool PaginasCifradas() const = 0;      // "encrypt database": pages under RC4

  // The user tables and the system tables, in MSysObjects' order.
  virtual const std::vector<Tabela>& Tabelas() const = 0;
  // The table named `nome` (case-insensitive for ASCII), or null.
  virtual const Tabela* ProcurarTabela(const std::string& nome) const = 0;
  // Every row of MSysObjects (tables, links, queries, containers).
  virtual const std::vector<Objeto>& Objetos() const = 0;

  // Calls `visitar` for each live row of `t` in the file's order; the row is
  // valid only during the call. `visitar` returns false to stop.
  virtual void Varrer(const Tabela& t, const std::function<bool(const Linha&)>& visitar) = 0;
  // Every cell of the live row at `e`; 3167 when no live row is there.
  virtual std::vector<Valor> LerLinha(const Tabela& t, Endereco e) = 0;
  // The same, decoding only the cells of the columns `quais` marks (one flag
  // per column of `t`); the others are left null. A scan that reads two
  // columns of a wide table spares decoding the rest.
  virtual std::vector<Valor> LerLinha(const Tabela& t, Endereco e,
                                      const std::vector<bool>& quais) = 0;

  // A reader of rows of `t` by their address, for a cursor that reads many.
  virtual std::unique_ptr<LinhaGuardada> NovaLinha(const Tabela& t) = 0;

  // Sets columns of the live row at `e` (pairs of an index into
  // Tabela::colunas and the new cell), as one crash-safe write. The cells
  // are checked first (3163 for a text too long, 3421 for a value of the
  // wrong kind, 3164 for an auto number, 3314 for a null in a Required
  // column, 3315 for an empty text where AllowZeroLength is No), and so are
  // the indexes that cover a column whose cell changes (3022 for a unique
  // clash); nothing is written when a check fails.
  virtual void AtualizarLinha(const Tabela& t, Endereco e,
                              const std::vector<std::pair<size_t, Valor>>& novos) = 0;

  // Takes the file for writing now (the .ldb entry and the lock on the whole
  // file), raising as the first write would: 3356 naming the machine when
  // another workstation has the file open, 3045 when a journal of another
  // file is in the way, 3027 when the file cannot be written.
  virtual void PrepararEscrita() = 0;

  // A transaction: the updates between IniciarTransacao and
  // ConfirmarTransacao are committed together, as one crash-safe write
  // (their pages wait in memory until then, and reads see them);
  // DesfazerTransacao forgets them. Without a transaction each AtualizarLinha
  // is a write of its own. A commit goes to the log beside the file; the
  // file itself gets it at the next checkpoint.
  virtual void IniciarTransacao() = 0;
  virtual void ConfirmarTransacao() = 0;
  virtual void DesfazerTransacao() noexcept = 0;
  virtual bool EmTransacao() const = 0;
  // Marks inside a transaction, numbered by the caller in increasing order
  // (SQLite's savepoints): VoltarAoPonto(n) puts every page back as it was
  // at MarcarPonto(n), which stays; LiberarPonto(n) forgets mark n and the
  // later ones, keeping what was written since. Marking n forgets the marks
  // numbered n and above first.
  virtual void MarcarPonto(int n) = 0;
  virtual void VoltarAoPonto(int n) = 0;
  virtual void LiberarPonto(int n) = 0;
  // The checkpoint: what was committed reaches the file and is synced, the
  // log is removed. Called before the file's bytes are read other than
  // through this object (a copy of the file); raises the engine's disk error.
  virtual void Consolidar() = 0;
  // Drops the pages cached for reading (not those waiting for a
  // checkpoint): before something reads much of the file beside this
  // object, so that both caches are not full at once.
  virtual void LargarPaginasLimpas() = 0;

  // Replaces the database password (`antiga` must be the current one, ""
  // for none; at most 20 characters).
  virtual void NovaSenha(const std::string& antiga, const std::string& nova) = 0;

  // Checks the file's structure: page types, each data page's slots, each
  // table's usage maps against its pages, every row readable and, with
  // `indices`, each index's tree and every entry against its row (which
  // holds a table's rows in memory while it checks it). Returns what is
  // wrong, one line each; empty when the file is sound.
  virtual std::vector<std::string> VerificarIntegridade(bool indices = true) = 0;

  // True when a write would be refused because someone else has the file
  // open; `quem` gets the machine named by the .ldb, when there is one.
  virtual bool EmUsoPorOutro(std::string* quem) = 0;
};

}  // namespace jet
