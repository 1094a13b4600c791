// dbshell, run as a program on files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using Resultado = teste::Execucao;
using teste::Ler;

// Runs the dbshell program as a separate process and checks its exit code, standard output and
// error output. Every test has its own temporary folder for the database and the settings, so
// successive runs within a test share only what is on disk: one run creates base.mdb and a later
// one reads what was really saved. SQL arrives either as arguments or as a script on standard
// input, and the two behave differently on failure. Exit code 0 means success, 1 a failed
// statement or database, and 2 wrong usage.
class Dbshell : public ::testing::Test {
 protected:
  // Runs dbshell with `args`, `entrada` on its standard input and the
  // environment variables `ambiente` set (CONVERTE_SENHA unset unless given,
  // the settings folder one of the test's own).
  Resultado Rodar(const std::vector<std::string>& args, const std::string& entrada = "",
                  std::vector<std::pair<std::string, std::string>> ambiente = {}) {
    ambiente.insert(ambiente.begin(), {"XDG_CONFIG_HOME", pasta_.Arquivo("config")});
    // The variable is removed first because a password in the shell running the tests would
    // otherwise reach dbshell and change the results.
    return teste::Rodar(teste::Programa("dbshell"), args, pasta_.Caminho(), &entrada,
                        {"CONVERTE_SENHA"}, ambiente);
  }

  // Only a path: the file does not exist until a run with --criar makes it.
  std::string Base() { return pasta_.Arquivo("base.mdb"); }

  teste::PastaTemporaria pasta_;
};

TEST_F(Dbshell, CriaExecutaEImprime) {
  // The values cover the formatting cases: 1234.5 doubled prints as 2469 with no decimals, a NULL
  // prints as the word, and a date at midnight prints without its time. The leading comment on the
  // last statement must not stop it from being treated as a query.
  Resultado r = Rodar({"--criar", Base(),
                       "CREATE TABLE T (ID LONG, NOME TEXT(20), PRECO DOUBLE, QUANDO DATETIME)",
                       "INSERT INTO T VALUES (1, 'Ana', 1234.5, CDBL(CVDATE('15/07/2026')))",
                       "INSERT INTO T VALUES (2, NULL, -0.25, CDBL(CVDATE('15/07/2026 14:30:05')))",
                       "UPDATE T SET PRECO = PRECO * 2",
                       "  /* comentário */ SELECT ID, NOME, PRECO, QUANDO FROM T ORDER BY ID"});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida,
            "0 linha(s) afetada(s)\n"
            "1 linha(s) afetada(s)\n"
            "1 linha(s) afetada(s)\n"
            "2 linha(s) afetada(s)\n"
            "ID\tNOME\tPRECO\tQUANDO\n"
            "1\tAna\t2469\t15/07/2026\n"
            "2\tNULL\t-0.5\t15/07/2026 14:30:05\n");
  EXPECT_EQ(r.erros, "");
}

// Fractions are printed as "%.15g" prints them, whichever way dbshell writes
// them: quotients of whole numbers, exact in both places, over powers of ten
// (the short form) and over others, small, large and negative.
TEST_F(Dbshell, FracoesComoPrintf) {
  std::string script = "CREATE TABLE T (ID LONG, A DOUBLE, B DOUBLE);\n";
  std::string esperado = "Q\n";
  // A fixed seed for the xorshift generator below, so every run tests the same numbers and a
  // failure can be repeated.
  uint64_t x = 88172645463325252ull;
  const auto sorteio = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  // Dividing by a power of ten gives a short decimal, while 3 and 7 mostly give endless ones that
  // must be rounded to 15 digits.
  const double divisores[] = {1, 10, 100, 1000, 10000, 100000, 3, 7, 1e9, 1e12};
  // Used for the first twelve rows, paired with the first six divisors in turn: entry 10 gives
  // 12345 / 10000 = 1.2345. The long ones have 14 or 15 digits, close to the limit of "%.15g".
  const double fixos[] = {0,
                          1,
                          -1,
                          5,
                          25,
                          99995,
                          999999999999999,
                          99999999999999,
                          123456789012345,
                          1,
                          12345,
                          100000000000000};
  for (int i = 0; i < 3000; ++i) {
    // Values stay below 2e15, under the 2^53 limit up to which a double holds every whole number,
    // so "%.0f" writes them exactly into the SQL.
    double a = i < 12 ? fixos[i] : static_cast<double>(sorteio() % 2000000000000000ull);
    // About half of the random rows are cut to under 100000, so that small quotients are tested as
    // well.
    if (i >= 12 && sorteio() % 2) a = static_cast<double>(static_cast<int64_t>(a) % 100000);
    if (sorteio() % 3 == 0) a = -a;
    const double b = divisores[i < 12 ? i % 6 : sorteio() % std::size(divisores)];
    char linha[160];
    std::snprintf(linha, sizeof linha, "INSERT INTO T VALUES (%d, %.0f, %.0f);\n", i, a, b);
    script += linha;
    double q = a / b;
    // Turns a negative zero, which arises when a zero is negated above, into plain zero; "%.15g"
    // would otherwise expect "-0".
    if (q == 0) q = 0;
    std::snprintf(linha, sizeof linha, "%.15g\n", q);
    esperado += linha;
  }
  // The whole script goes through standard input, and the query below runs in a second process, so
  // the numbers are read back from the file.
  ASSERT_EQ(Rodar({"--criar", Base()}, script).codigo, 0);
  Resultado r = Rodar({Base(), "SELECT A / B AS Q FROM T ORDER BY ID"});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, esperado);
}

TEST_F(Dbshell, ScriptNumaTransacao) {
  ASSERT_EQ(Rodar({"--criar", Base(), "CREATE TABLE T (ID LONG)"}).codigo, 0);

  // One statement fails: none of them stays.
  Resultado falha = Rodar({Base()},
                          "INSERT INTO T VALUES (1);\n"
                          "INSERT INTO\n  T VALUES (2);\n"
                          "INSERT INTO NAO_EXISTE VALUES (3);\n"
                          "INSERT INTO T VALUES (4);\n");
  EXPECT_EQ(falha.codigo, 1);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(falha.erros.rfind("erro ", 0), 0u) << falha.erros;
  // The two inserts that worked were already reported before the failure; the count below shows
  // that they were undone all the same.
  EXPECT_EQ(falha.saida, "1 linha(s) afetada(s)\n1 linha(s) afetada(s)\n");
  EXPECT_EQ(Rodar({Base(), "SELECT COUNT(*) AS N FROM T"}).saida, "N\n0\n");

  // All succeed: all stay; blank lines, comments and a last statement
  // without ";" are accepted.
  std::string script = "-- carga\n\n";
  // These lines end in CRLF, unlike the script above.
  for (int i = 1; i <= 500; ++i) script += "INSERT INTO T VALUES (" + std::to_string(i) + ");\r\n";
  script += "SELECT COUNT(*) AS N FROM T";
  Resultado ok = Rodar({Base()}, script);
  ASSERT_EQ(ok.codigo, 0) << ok.erros;
  // "N\n500\n" is exactly six characters, so only the query's output is compared and the 500
  // insert reports are skipped.
  EXPECT_EQ(ok.saida.substr(ok.saida.size() - 6), "N\n500\n");
  // 500 * 501 / 2 = 125250, which confirms the values themselves and not just how many rows there
  // are.
  EXPECT_EQ(Rodar({Base(), "SELECT SUM(ID) AS S FROM T"}).saida, "S\n125250\n");
}

TEST_F(Dbshell, PrimeiraFalhaEncerra) {
  ASSERT_EQ(Rodar({"--criar", Base(), "CREATE TABLE T (ID LONG)"}).codigo, 0);
  // Statements given as arguments are not one transaction: the first insert stays although the
  // second statement fails, and the third never runs. The count of 1 below proves both.
  Resultado r = Rodar(
      {Base(), "INSERT INTO T VALUES (1)", "SELECT * FROM NAO_EXISTE", "INSERT INTO T VALUES (2)"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "1 linha(s) afetada(s)\n");
  EXPECT_EQ(r.erros.rfind("erro ", 0), 0u) << r.erros;
  EXPECT_EQ(Rodar({Base(), "SELECT COUNT(*) AS N FROM T"}).saida, "N\n1\n");

  // Without --criar a missing file is an error and is not created.
  Resultado semArquivo = Rodar({pasta_.Arquivo("nao-existe.mdb"), "SELECT 1"});
  EXPECT_EQ(semArquivo.codigo, 1);
  EXPECT_EQ(semArquivo.erros.rfind("erro 3024: ", 0), 0u) << semArquivo.erros;
}

TEST_F(Dbshell, SenhaDoAmbiente) {
  ASSERT_EQ(
      Rodar({"--criar", Base(), "CREATE TABLE T (ID LONG)"}, "", {{"CONVERTE_SENHA", "s3gredo"}})
          .codigo,
      0);
  EXPECT_EQ(
      Rodar({Base(), "SELECT COUNT(*) AS N FROM T"}, "", {{"CONVERTE_SENHA", "s3gredo"}}).saida,
      "N\n0\n");
  // --senha-env takes the name of the variable to read, not the password itself.
  EXPECT_EQ(Rodar({"--senha-env", "OUTRA", Base(), "SELECT COUNT(*) AS N FROM T"}, "",
                  {{"OUTRA", "s3gredo"}})
                .saida,
            "N\n0\n");
  Resultado errada = Rodar({Base(), "SELECT 1"}, "", {{"CONVERTE_SENHA", "outra"}});
  EXPECT_EQ(errada.codigo, 1);
  EXPECT_EQ(errada.erros.rfind("erro 3031: ", 0), 0u) << errada.erros;
  // Giving no password fails with the same 3031 as giving a wrong one.
  Resultado sem = Rodar({Base(), "SELECT 1"});
  EXPECT_EQ(sem.codigo, 1);
  EXPECT_EQ(sem.erros.rfind("erro 3031: ", 0), 0u) << sem.erros;
}

// Without --senha-env the password is found as the window and converte-lote
// find it: CONVERTE_SENHA, else the settings file; --senha-env still wins.
TEST_F(Dbshell, SenhaDoArquivoDeConfiguracoes) {
  ASSERT_EQ(
      Rodar({"--criar", Base(), "CREATE TABLE T (ID LONG)"}, "", {{"CONVERTE_SENHA", "s3gredo"}})
          .codigo,
      0);
  // Must be the "config" folder that Rodar passes as XDG_CONFIG_HOME, or dbshell would not find
  // the file.
  std::filesystem::create_directories(pasta_.Arquivo("config/converte"));
  const std::string conf = pasta_.Arquivo("config/converte/senhas.conf");
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // the permissions change.
  std::ofstream(conf) << "# do ./run\nsenha=s3gredo\n";
  // Replaces the whole mode with owner read and write, because a file open to other users is
  // refused, as the end of this test shows.
  std::filesystem::permissions(
      conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The file holds the right password throughout, so each row expecting 1 proves that the file was
  // not consulted as a fallback.
  const struct {
    std::vector<std::string> opcoes;
    std::vector<std::pair<std::string, std::string>> ambiente;
    int codigo;
  } casos[] = {
      {{}, {}, 0},                                          // the file's
      {{}, {{"CONVERTE_SENHA", "outra"}}, 1},               // the variable before the file
      {{"--senha-env", "OUTRA"}, {{"OUTRA", "outra"}}, 1},  // --senha-env before both
      {{"--senha-env", "OUTRA"}, {}, 1},                    // --senha-env unset: no password
  };
  for (const auto& c : casos) {
    std::vector<std::string> args = c.opcoes;
    args.insert(args.end(), {Base(), "SELECT COUNT(*) AS N FROM T"});
    const Resultado r = Rodar(args, "", c.ambiente);
    EXPECT_EQ(r.codigo, c.codigo) << r.erros;
    if (c.codigo == 0) {
      EXPECT_EQ(r.saida, "N\n0\n");
    } else {
      EXPECT_EQ(r.erros.rfind("erro 3031: ", 0), 0u) << r.erros;
    }
  }
  // A settings file that cannot be used says so.
  std::filesystem::permissions(conf, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  // The mode is now 0640. The error must name the file so that the user knows which one to
  // correct.
  const Resultado recusado = Rodar({Base(), "SELECT 1"});
  EXPECT_EQ(recusado.codigo, 1);
  EXPECT_NE(recusado.erros.find(conf), std::string::npos) << recusado.erros;
}

TEST_F(Dbshell, ListaTabelas) {
  Resultado r = Rodar({"--criar", "--tabelas", Base(),
                       "CREATE TABLE TABELA_PRO (CODIGO TEXT(20), NCM TEXT(8), QT DOUBLE)",
                       "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO) WITH PRIMARY",
                       "CREATE INDEX IX_NCM ON TABELA_PRO (NCM, QT)"});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  // Each field line carries its name, type number and size: TEXT(20) prints as 10 and 20, DOUBLE
  // as 7 and 8. Fields follow their table directly, in the order they were declared.
  std::string esperado =
      "tabela\tTABELA_PRO\n"
      "campo\tCODIGO\t10\t20\n"
      "campo\tNCM\t10\t8\n"
      "campo\tQT\t7\t8\n";
  EXPECT_EQ(r.saida.find(esperado), r.saida.find("tabela")) << r.saida;
  // The last two columns are -1 for the unique primary index and 0 for the plain one below, whose
  // two fields are joined by a comma.
  EXPECT_NE(r.saida.find("indice\tPrimaryKey\tCODIGO\t-1\t-1\n"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("indice\tIX_NCM\tNCM,QT\t0\t0\n"), std::string::npos) << r.saida;
}

// The hidden indexes the engine made are listed only with --todos.
TEST_F(Dbshell, ListaIndicesAutomaticosComTodos) {
  std::string script = "CREATE TABLE T (A LONG, B TEXT(5));\n";
  // The 6000 rows hold only nine different values of B, 'b0' to 'b8'.
  for (int i = 0; i < 6000; ++i)
    script +=
        "INSERT INTO T VALUES (" + std::to_string(i) + ", 'b" + std::to_string(i % 9) + "');\n";
  ASSERT_EQ(Rodar({"--criar", Base()}, script).codigo, 0);
  // Three queries filter on B, which has no declared index, so that the engine makes one of its
  // own.
  Resultado r = Rodar({Base(), "SELECT A FROM T WHERE B = 'b1'", "SELECT A FROM T WHERE B = 'b2'",
                       "SELECT COUNT(*) FROM T WHERE B = 'b3'", "--tabelas"});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida.find("indice_automatico"), std::string::npos) << r.saida;
  // A separate process still lists the automatic index, so it was saved in the database file. It
  // appears once although three queries used B.
  Resultado todos = Rodar({Base(), "--tabelas", "--todos"});
  ASSERT_EQ(todos.codigo, 0) << todos.erros;
  EXPECT_EQ(todos.saida, "tabela\tT\ncampo\tA\t4\t4\ncampo\tB\t10\t5\nindice_automatico\tB\n");
}

// Options before or after the file and the SQL mean the same; after "--"
// everything is the file or SQL.
TEST_F(Dbshell, OpcoesEmQualquerLugar) {
  ASSERT_EQ(Rodar({Base(), "--criar", "CREATE TABLE T (A INTEGER)"}).codigo, 0);
  Resultado depois = Rodar({Base(), "--tabelas"});
  ASSERT_EQ(depois.codigo, 0) << depois.erros;
  EXPECT_EQ(depois.saida, "tabela\tT\ncampo\tA\t3\t2\n");
  // --tabelas stands between two statements, yet its listing comes after the output of both.
  Resultado entre = Rodar({Base(), "INSERT INTO T VALUES (1)", "--tabelas", "SELECT A FROM T"});
  ASSERT_EQ(entre.codigo, 0) << entre.erros;
  EXPECT_EQ(entre.saida, "1 linha(s) afetada(s)\nA\n1\ntabela\tT\ncampo\tA\t3\t2\n");
  // The second argument starts with dashes too, and here has to be taken as an SQL comment rather
  // than an unknown option.
  Resultado fim = Rodar({Base(), "--", "-- só um comentário", "--tabelas"});
  EXPECT_NE(fim.codigo, 2) << "after --, --tabelas is SQL: " << fim.erros;
  EXPECT_EQ(fim.saida.find("tabela\tT"), std::string::npos) << fim.saida;
}

TEST_F(Dbshell, Uso) {
  struct {
    std::vector<std::string> args;
    int codigo;
    const char* trecho;  // in the output (code 0) or in the errors
  } casos[] = {
      {{"--help"}, 0, "Uso: dbshell"},
      {{}, 2, "falta o ARQUIVO"},
      {{"--senha", "x", "a.mdb"}, 2, "opção desconhecida: --senha"},
      {{"--senha-env"}, 2, "pede um valor"},
      // An option after the file is an option too, and an unknown one is
      // refused wherever it stands.
      {{"a.mdb", "--senha", "x"}, 2, "opção desconhecida: --senha"},
      {{"a.mdb", "SELECT 1", "-x"}, 2, "opção desconhecida: -x"},
      {{"a.mdb", "--senha-env"}, 2, "pede um valor"},
  };
  for (const auto& c : casos) {
    // No a.mdb exists in the test's folder, so exit code 2 rather than 1 shows that the options
    // are checked before the file is opened.
    Resultado r = Rodar(c.args);
    EXPECT_EQ(r.codigo, c.codigo) << c.trecho;
    EXPECT_NE((c.codigo == 0 ? r.saida : r.erros).find(c.trecho), std::string::npos) << c.trecho;
  }
}

}  // namespace
