// What each failed SQLite call becomes: one row per result code, and the
// failures that are no engine error (a full disk, no memory) told apart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <string>

#include "engine/local/banco.h"

namespace {

using dao::local::ErroDeSqlite;
using dao::local::FalhaSqlite;

TEST(ErrosSqlite, CadaCodigoSeuErro) {
  const std::string arquivo = "/dados/Brisvel.mdb";
  struct Caso {
    const char* nome;
    int codigo;
    int errnoSistema;
    const char* mensagem;
    int32_t numero;
    std::string descricao;  // "" when only the number is checked
    bool padrao;
  } casos[] = {
      {"BUSY", SQLITE_BUSY, 0, "database is locked", 3218,
       "Não foi possível atualizar; o banco de dados está bloqueado no momento.", false},
      {"BUSY_SNAPSHOT", SQLITE_BUSY_SNAPSHOT, 0, "database is locked", 3218, "", false},
      {"LOCKED", SQLITE_LOCKED, 0, "database table is locked", 3211, "", false},
      {"READONLY", SQLITE_READONLY, 0, "attempt to write a readonly database", 3027,
       "Não é possível atualizar. O banco de dados ou o objeto é somente para leitura.", false},
      {"FULL", SQLITE_FULL, 0, "database or disk is full", 61, "Disco cheio: '" + arquivo + "'",
       true},
      {"IOERR_WRITE for ENOSPC", SQLITE_IOERR_WRITE, ENOSPC, "disk I/O error", 61,
       "Disco cheio: '" + arquivo + "'", true},
      {"IOERR_FSYNC for EDQUOT", SQLITE_IOERR_FSYNC, EDQUOT, "disk I/O error", 61, "", true},
      {"IOERR_WRITE for EIO", SQLITE_IOERR_WRITE, EIO, "disk I/O error", 3043,
       "Erro de disco ou de rede.", false},
      {"IOERR_READ", SQLITE_IOERR_READ, 0, "disk I/O error", 3043, "", false},
      {"CORRUPT", SQLITE_CORRUPT, 0, "database disk image is malformed", 3343,
       "Formato de banco de dados não reconhecido: '" + arquivo + "'.", false},
      {"NOTADB", SQLITE_NOTADB, 0, "file is not a database", 3343, "", false},
      {"CONSTRAINT_UNIQUE", SQLITE_CONSTRAINT_UNIQUE, 0, "UNIQUE constraint failed: T.A", 3022, "",
       false},
      {"CONSTRAINT_PRIMARYKEY", SQLITE_CONSTRAINT_PRIMARYKEY, 0, "", 3022, "", false},
      {"CONSTRAINT_NOTNULL", SQLITE_CONSTRAINT_NOTNULL, 0, "NOT NULL constraint failed: T.A", 3314,
       "O campo 'T.A' não pode conter um valor nulo porque a sua propriedade Required é True. "
       "Informe um valor para este campo.",
       false},
      {"CONSTRAINT_CHECK", SQLITE_CONSTRAINT_CHECK, 0, "CHECK constraint failed: x", 3317, "",
       false},
      {"MISMATCH", SQLITE_MISMATCH, 0, "datatype mismatch", 3464,
       "Tipos de dados incompatíveis na expressão de critério.", false},
      {"NOMEM", SQLITE_NOMEM, 0, "out of memory", 7, "Memória insuficiente", true},
      {"ERROR no such column", SQLITE_ERROR, 0, "no such column: NOMEE", 3061,
       "Poucos parâmetros. Era esperado 1.", false},
      {"ERROR no such table", SQLITE_ERROR, 0, "no such table: main.T", 3078,
       "O mecanismo de banco de dados não encontrou a tabela ou consulta de entrada 'T'. Verifique "
       "se ela existe e se o seu nome está escrito corretamente.",
       false},
      {"ERROR of a dialect function", SQLITE_ERROR, 0, "13|Tipos incompatíveis", 13,
       "Tipos incompatíveis", false},
      {"ERROR otherwise", SQLITE_ERROR, 0, "something else", 3000,
       "Erro interno do mecanismo de banco de dados: something else", false},
  };
  for (const Caso& c : casos) {
    FalhaSqlite f;
    f.codigo = c.codigo;
    f.errnoSistema = c.errnoSistema;
    f.mensagem = c.mensagem;
    f.arquivo = arquivo;
    bool padrao = !c.padrao;
    dao::ErroDoMotor e = ErroDeSqlite(f, &padrao);
    EXPECT_EQ(e.Number, c.numero) << c.nome;
    if (!c.descricao.empty()) {
      EXPECT_EQ(e.Description, c.descricao) << c.nome;
    }
    EXPECT_EQ(padrao, c.padrao) << c.nome;
  }
}

}  // namespace
