// Updating rows of real Jet files: each kind of update on a copy, then the
// copy read by us, by mdb-reader and by mdbtools, and checked by our
// integrity check and by the index checker of the material; only the
// intended cells may differ. Refusals leave the file's bytes as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/erros_motor.h"
#include "engine/jet/arquivo.h"
#include "engine/jet/jet.h"
#include "engine/jet/trava_ldb.h"
#include "platform/erro.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using jet::Valor;
using teste_jet::PastaMaterial;

#define EXIGIR_MATERIAL()      \
  if (PastaMaterial().empty()) \
  GTEST_SKIP() << "a pasta dos arquivos Jet (CONVERTE_JET, padrão ../shared/jet) não existe"

struct Mudanca {
  std::string coluna;
  Valor valor;
};

// One update: the row of `tabela` whose `chave` column reads `valorChave`.
struct Atualizacao {
  std::string tabela, chave;
  Valor valorChave;
  std::vector<Mudanca> mudancas;
};

int32_t Numero(const std::function<void()>& f, std::string* texto = nullptr) {
  try {
    f();
  } catch (const plataforma::Erro& e) {
    if (texto) *texto = e.Descricao;
    return e.Numero;
  }
  return 0;
}

std::optional<jet::Endereco> Procurar(jet::Banco& b, const jet::Tabela& t, int chave,
                                      const Valor& v) {
  std::optional<jet::Endereco> r;
  b.Varrer(t, [&](const jet::Linha& l) {
    if (l.Celula(static_cast<size_t>(chave)) == v) {
      r = l.Local();
      return false;
    }
    return true;
  });
  return r;
}

// Applies `us` through the library and to `esperado` (the dump as it must
// read afterwards).
void Aplicar(jet::Banco& b, const std::vector<Atualizacao>& us, teste_jet::Despejos* esperado) {
  for (const Atualizacao& u : us) {
    const jet::Tabela* t = b.ProcurarTabela(u.tabela);
    ASSERT_NE(t, nullptr) << u.tabela;
    const int chave = t->ProcurarColuna(u.chave);
    ASSERT_GE(chave, 0) << u.chave;
    const auto e = Procurar(b, *t, chave, u.valorChave);
    ASSERT_TRUE(e) << u.tabela << " " << teste_jet::Forma(u.valorChave);
    std::vector<std::pair<size_t, Valor>> novos;
    for (const Mudanca& m : u.mudancas) {
      const int c = t->ProcurarColuna(m.coluna);
      ASSERT_GE(c, 0) << m.coluna;
      novos.emplace_back(static_cast<size_t>(c), m.valor);
    }
    b.AtualizarLinha(*t, *e, novos);
    auto& linhas = (*esperado)[t->nome].linhas;
    for (auto& linha : linhas)
      if (linha[static_cast<size_t>(chave)] == teste_jet::Forma(u.valorChave)) {
        for (const auto& [c, v] : novos) linha[c] = teste_jet::Forma(v);
        break;
      }
  }
}

// `caminho` as it must read now: by us, by both readers, by both checks.
void Conferir(const std::string& caminho, const std::string& senha,
              const teste_jet::Despejos& esperado, const std::string& caso) {
  SCOPED_TRACE(caso);
  auto b = jet::Banco::Abrir(caminho, senha);
  for (const auto& d : teste_jet::Diferencas(teste_jet::NossoDespejo(*b), esperado))
    ADD_FAILURE() << "nós: " << d;
  for (const auto& p : b->VerificarIntegridade()) ADD_FAILURE() << "integridade: " << p;
  teste_jet::ConferirComOsLeitores(*b, senha, false);
  const std::string verificador = PastaMaterial() + "/verificar-indices.py";
  if (std::filesystem::exists(verificador)) {
    const std::string cmd = "python3 '" + verificador + "' '" + caminho + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "verificar-indices.py acusou problemas";
  }
}

std::string Texto(size_t n, char c) { return std::string(n, c); }

struct CasoEscrita {
  std::string nome, arquivo, senha;
  std::vector<Atualizacao> atualizacoes;
};

TEST(JetEscrita, CadaTipoDeAtualizacaoLidaPorTodos) {
  EXIGIR_MATERIAL();
  const Valor hoje = Valor::Data(46390);
  std::vector<Atualizacao> paginaInteira;  // every row of one page grows: moves to other pages
  for (int k = 1; k <= 40; ++k) {
    if (k == 37) continue;  // deleted in the file with deleted rows
    char cod[8];
    std::snprintf(cod, sizeof cod, "%06d", k);
    paginaInteira.push_back({"TABELA_PRO",
                             "Codigo",
                             Valor::Texto(cod),
                             {{"descricao", Valor::Texto(Texto(110, 'a' + k % 26))},
                              {"Marca", Valor::Texto("Marca nova " + std::to_string(k))}}});
  }
  // Rows too long for any page of the table: new pages, in a file whose
  // maps are lists of map pages.
  std::vector<Atualizacao> paginasNovas;
  std::string euros;
  for (int k = 0; k < 120; ++k) euros += "€";
  for (int k = 1; k <= 12; ++k) {
    char cod[8];
    std::snprintf(cod, sizeof cod, "%06d", k * 1000);
    paginasNovas.push_back(
        {"TABELA_PRO",
         "Codigo",
         Valor::Texto(cod),
         {{"descricao", Valor::Texto(euros)}, {"Marca", Valor::Texto(euros.substr(0, 30 * 3))}}});
  }
  // A row moved, then changed again: once longer still, once back to short.
  std::vector<Atualizacao> movidaDeNovo = paginaInteira;
  movidaDeNovo.push_back({"TABELA_PRO",
                          "Codigo",
                          Valor::Texto("000003"),
                          {{"descricao", Valor::Texto(Texto(120, 'z'))}}});
  movidaDeNovo.push_back(
      {"TABELA_PRO", "Codigo", Valor::Texto("000004"), {{"descricao", Valor::Texto("curta")}}});
  const CasoEscrita casos[] = {
      {"fixas no lugar",
       "jet4-demo-2000/Brisvel.mdb",
       "",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000007"),
         {{"Preco_Venda", Valor::Moeda(12345678)},
          {"qt_estoque", Valor::Duplo(-0.125)},
          {"Situacao_Tributaria_ICM_Saida_NE", Valor::Inteiro(10)},
          {"DATA_ATUALIZADO", hoje},
          {"Ativo", Valor::Booleano(false)}}}}},
      {"texto mais curto e igual",
       "jet4-demo-2000/Brisvel.mdb",
       "",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000002"),
         {{"descricao", Valor::Texto("Curta")}, {"CEST", Valor::Texto("1900301")}}}}},
      {"o job: CEST vazio, CFOPs, data",
       "jet4-demo-2000-bordas/Brisvel.mdb",
       "",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000010"),
         {{"Cod_Beneficio_Fiscal", Valor::Texto("")},
          {"CfopVendaNoEstado", Valor::Texto("5.102")},
          {"CfopVendaForaEstado", Valor::Texto("6.102")},
          {"Situacao_Tributaria_ICM_Saida_NE", Valor::Inteiro(0)},
          {"DATA_ATUALIZADO", hoje}}}}},
      {"nulo para valor e valor para nulo, numa página com linhas excluídas",
       "jet4-demo-2000-bordas/Brisvel.mdb",
       "",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000040"),
         {{"Cod_Beneficio_Fiscal", Valor::Texto("SP07001099")},
          {"Marca", Valor::Nulo()},
          {"Preco_Compra", Valor::Nulo()}}},
        {"TABELA_PRO",
         "Codigo",
         Valor::Texto("000038"),
         {{"descricao", Valor::Texto("Descrição bem mais longa que a anterior, com acentos: ção")},
          {"Ativo", Valor::Booleano(false)}}}}},
      {"linhas que saem da página, para outras e para uma página nova",
       "jet4-demo-2000-bordas/Brisvel.mdb", "", paginaInteira},
      {"uma linha já desviada, mudada de novo", "jet4-demo-2000/Brisvel.mdb", "", movidaDeNovo},
      {"páginas novas", "jet4-demo-20000/Brisvel.mdb", "", paginasNovas},
      {"linhas desviadas de um arquivo do Access",
       "reais/jackcess/src/test/data/V2000/overflowTestV2000.mdb",
       "",
       {}},
      {"linhas de antes de colunas acrescentadas",
       "reais/jackcess/src/test/data/V2000/delColTestV2000.mdb",
       "",
       {{"Table1",
         "id",
         Valor::Inteiro(0),
         {{"data2", Valor::Texto("nova, mais longa que a de antes")}}},
        {"Table1", "id", Valor::Inteiro(3), {{"data", Valor::Nulo()}}}}},
      {"texto de largura fixa",
       "reais/jackcess/src/test/data/V2000/fixedTextTestV2000.mdb",
       "",
       {{"users", "i_user_id", Valor::Inteiro(1), {{"c_flag_", Valor::Texto("Y")}}},
        {"users", "i_user_id", Valor::Inteiro(2), {{"c_flag_", Valor::Texto("X")}}}}},
      {"páginas cifradas", "reais/jackcessencrypt/src/test/data/db-enc.mdb", "", {}},
      {"índices mantidos: data, texto, chave primária",
       "jet4-demo-2000-indices/Brisvel.mdb",
       "",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000005"),
         {{"DATA_ATUALIZADO", hoje}, {"CfopVendaNoEstado", Valor::Texto("5.102")}}},
        {"TABELA_PRO",
         "Codigo",
         Valor::Texto("000006"),
         {{"DATA_ATUALIZADO", hoje},
          {"CfopVendaNoEstado", Valor::Nulo()},
          {"NCM", Valor::Texto("0101")}}},
        {"TABELA_PRO", "Codigo", Valor::Texto("000008"), {{"Codigo", Valor::Texto("900008")}}},
        {"TABELA_PRO",
         "Codigo",
         Valor::Texto("000009"),
         {{"descricao", Valor::Texto(Texto(120, 'w'))}, {"CEST", Valor::Nulo()}}}}},
      {"com senha",
       "jet4-demo-2000-senha/Brisvel.mdb",
       "Senha.Forte-2027",
       {{"TABELA_PRO",
         "Codigo",
         Valor::Texto("000011"),
         {{"CfopVendaNoEstado", Valor::Texto("5.101")}, {"DATA_ATUALIZADO", hoje}}}}},
  };
  for (const CasoEscrita& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria tmp;
    const std::string copia = tmp.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(PastaMaterial() + "/" + c.arquivo, copia);
    teste_jet::Despejos esperado;
    {
      auto b = jet::Banco::Abrir(copia, c.senha);
      esperado = teste_jet::NossoDespejo(*b);
      std::vector<Atualizacao> us = c.atualizacoes;
      if (us.empty()) {
        // Files of unknown content: the first variable text column outside
        // the indexes, in every row of the first user table that has one gets a longer value (with
        // characters that need UCS-2) or a shorter one, in turns. Our own
        // reading afterwards is what the other readers must agree with.
        bool feito = false;
        for (const auto& t : b->Tabelas()) {
          if (t.sistema) continue;
          int texto = -1;
          auto indexada = [&](const jet::Coluna& c) {
            for (const auto& i : t.indices)
              for (const auto& ci : i.colunas)
                if (ci.coluna == c.numero) return true;
            return false;
          };
          for (size_t k = 0; k < t.colunas.size() && texto < 0; ++k)
            if (t.colunas[k].tipo == jet::kJetTexto && !t.colunas[k].Fixa() &&
                !indexada(t.colunas[k]))
              texto = static_cast<int>(k);
          if (texto < 0) continue;
          std::vector<jet::Endereco> es;
          b->Varrer(t, [&](const jet::Linha& l) {
            es.push_back(l.Local());
            return true;
          });
          const size_t max = t.colunas[texto].tamanho / 2;
          for (size_t n = 0; n < es.size(); ++n) {
            const Valor v =
                Valor::Texto(n % 2 ? "ç" : Texto(std::min<size_t>(max, 40) - 2, 'x') + "ü€");
            b->AtualizarLinha(t, es[n], {{static_cast<size_t>(texto), v}});
          }
          feito = !es.empty();
          esperado = teste_jet::NossoDespejo(*b);
          break;
        }
        EXPECT_TRUE(feito) << "no row to update";
      } else {
        Aplicar(*b, us, &esperado);
      }
    }
    Conferir(copia, c.senha, esperado, c.nome);
    if (c.nome == "páginas novas" ||
        (c.arquivo.find("2000-bordas") != std::string::npos && c.atualizacoes.size() > 10)) {
      EXPECT_GT(std::filesystem::file_size(copia),
                std::filesystem::file_size(PastaMaterial() + "/" + c.arquivo))
          << "expected a new page";
    }
  }
}

// A process killed at each write call of a series of updates (the log's and
// the checkpoints'; with `limite`, checkpoints between the updates too), and
// sometimes again while the next open replays the log: the file then reads
// as before the update that was cut, or after it, never in between.
int SerieDeMortes(const std::string& origem, const std::vector<Atualizacao>& us,
                  size_t limite = 0) {
  // The states the file may be in: after 0, 1, ... updates.
  std::vector<teste_jet::Despejos> estados;
  {
    teste::PastaTemporaria tmp;
    teste_jet::CopiarArquivo(origem, tmp.Arquivo("a.mdb"));
    auto b = jet::Banco::Abrir(tmp.Arquivo("a.mdb"), "");
    teste_jet::Despejos d = teste_jet::NossoDespejo(*b);
    estados.push_back(d);
    for (const Atualizacao& u : us) {
      Aplicar(*b, {u}, &d);
      estados.push_back(teste_jet::NossoDespejo(*b));
    }
  }
  // Runs `f` in a child killed at its write call `ponto`; true when killed.
  auto morto = [](int ponto, const std::function<void()>& f) {
    const pid_t filho = fork();
    if (filho == 0) {
      int chamadas = 0;
      jet::DefinirGanchoEscrita([&] {
        if (++chamadas == ponto) raise(SIGKILL);
      });
      f();
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int st = 0;
    EXPECT_EQ(waitpid(filho, &st, 0), filho);
    EXPECT_TRUE(WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) == 0));
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
  };
  int mortes = 0;
  for (int ponto = 1; ponto < 1000; ++ponto) {
    SCOPED_TRACE("morto na escrita " + std::to_string(ponto));
    teste::PastaTemporaria tmp;
    const std::string copia = tmp.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(origem, copia);
    // The child counts the updates it saw committed: a kill loses none of
    // them (the kernel keeps what was written).
    const std::string feitas = tmp.Arquivo("feitas");
    const bool foi = morto(ponto, [&] {
      jet::DefinirLimiteConsolidar(limite);
      std::ofstream contagem(feitas);
      auto b = jet::Banco::Abrir(copia, "");
      teste_jet::Despejos d;
      for (const Atualizacao& u : us) {
        Aplicar(*b, {u}, &d);
        contagem << 'x' << std::flush;
      }
    });
    if (!foi) break;
    const size_t confirmadas = std::filesystem::file_size(feitas);
    ++mortes;
    // Killed again while rolling back, at one of its writes.
    if (std::filesystem::exists(copia + "-diario") &&
        morto(1 + ponto % 3, [&] { jet::Banco::Abrir(copia, ""); }))
      ++mortes;
    auto b = jet::Banco::Abrir(copia, "");
    EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
    for (const auto& p : b->VerificarIntegridade()) ADD_FAILURE() << p;
    const teste_jet::Despejos agora = teste_jet::NossoDespejo(*b);
    int estado = -1;
    for (size_t k = 0; k < estados.size() && estado < 0; ++k)
      if (teste_jet::Diferencas(agora, estados[k]).empty()) estado = static_cast<int>(k);
    EXPECT_GE(estado, 0) << "the file is in none of the states before or after an update";
    EXPECT_TRUE(estado < 0 || size_t(estado) >= confirmadas)
        << "a committed update was lost: state " << estado << ", " << confirmadas << " committed";
    // And it takes the updates again.
    teste_jet::Despejos d = agora;
    b.reset();
    b = jet::Banco::Abrir(copia, "");
    Aplicar(*b, us, &d);
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), estados.back()).empty());
    if (::testing::Test::HasFailure()) break;
  }
  return mortes;
}

TEST(JetDiario, MortoEmCadaEscritaCadaAtualizacaoFicaInteiraOuIntacta) {
  EXIGIR_MATERIAL();
  // Rows that leave their page (for other pages and a new one) and one
  // changed in place.
  std::vector<Atualizacao> movidas;
  for (int k : {1, 2, 3}) {
    char cod[8];
    std::snprintf(cod, sizeof cod, "%06d", k);
    movidas.push_back(
        {"TABELA_PRO",
         "Codigo",
         Valor::Texto(cod),
         {{"descricao", Valor::Texto(Texto(118, 'm'))}, {"Marca", Valor::Texto("Outra")}}});
  }
  movidas.push_back(
      {"TABELA_PRO",
       "Codigo",
       Valor::Texto("000010"),
       {{"CfopVendaNoEstado", Valor::Texto("5.102")}, {"Ativo", Valor::Booleano(false)}}});
  // The job's update over indexed columns.
  std::vector<Atualizacao> indexadas;
  for (int k : {4, 5, 6, 7}) {
    char cod[8];
    std::snprintf(cod, sizeof cod, "%06d", k);
    indexadas.push_back({"TABELA_PRO",
                         "Codigo",
                         Valor::Texto(cod),
                         {{"DATA_ATUALIZADO", Valor::Data(46390)},
                          {"CfopVendaNoEstado", Valor::Texto("5.102")},
                          {"CEST", Valor::Texto("")}}});
  }
  const int m1 = SerieDeMortes(PastaMaterial() + "/jet4-demo-2000-bordas/Brisvel.mdb", movidas);
  const int m2 =
      SerieDeMortes(PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb", indexadas, 1);
  EXPECT_GE(m1, 20);
  EXPECT_GE(m2, 20);
  std::cerr << "[ info ] " << m1 + m2 << " mortes, todas recuperadas\n";
}

// The job's update over indexed columns, for the rows coded `codigos`.
std::vector<Atualizacao> Indexadas(std::initializer_list<int> codigos) {
  std::vector<Atualizacao> us;
  for (int k : codigos) {
    char cod[8];
    std::snprintf(cod, sizeof cod, "%06d", k);
    us.push_back({"TABELA_PRO",
                  "Codigo",
                  Valor::Texto(cod),
                  {{"DATA_ATUALIZADO", Valor::Data(46390)},
                   {"CfopVendaNoEstado", Valor::Texto("5.102")},
                   {"CEST", Valor::Texto("")},
                   {"descricao", Valor::Texto(Texto(80 + size_t(k), 'd'))}}});
  }
  return us;
}

// The dumps of `origem` after 0, 1, ... of `us`.
std::vector<teste_jet::Despejos> Estados(const std::string& origem,
                                         const std::vector<Atualizacao>& us) {
  teste::PastaTemporaria tmp;
  teste_jet::CopiarArquivo(origem, tmp.Arquivo("a.mdb"));
  auto b = jet::Banco::Abrir(tmp.Arquivo("a.mdb"), "");
  std::vector<teste_jet::Despejos> estados = {teste_jet::NossoDespejo(*b)};
  teste_jet::Despejos d = estados.back();
  for (const Atualizacao& u : us) {
    Aplicar(*b, {u}, &d);
    estados.push_back(teste_jet::NossoDespejo(*b));
  }
  return estados;
}

// A copy of the indexed demo as Brisvel.mdb of a folder of its own, the
// job's updates of the rows coded `codigos`, and the file's dumps after 0,
// 1, ... of them.
struct Cenario {
  explicit Cenario(std::initializer_list<int> codigos)
      : origem(PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb"),
        us(Indexadas(codigos)),
        estados(Estados(origem, us)),
        copia(tmp.Arquivo("Brisvel.mdb")) {
    teste_jet::CopiarArquivo(origem, copia);
  }
  const std::string origem;
  const std::vector<Atualizacao> us;
  const std::vector<teste_jet::Despejos> estados;
  teste::PastaTemporaria tmp;
  const std::string copia;
};

// Which of `estados` the file at `caminho` reads as; -1 for none.
int Estado(const std::string& caminho, const std::vector<teste_jet::Despejos>& estados) {
  auto b = jet::Banco::Abrir(caminho, "");
  for (const auto& p : b->VerificarIntegridade()) ADD_FAILURE() << "integridade: " << p;
  const teste_jet::Despejos agora = teste_jet::NossoDespejo(*b);
  for (size_t k = 0; k < estados.size(); ++k)
    if (teste_jet::Diferencas(agora, estados[k]).empty()) return static_cast<int>(k);
  return -1;
}

// A process that opens `caminho`, commits `us` and dies before closing it:
// the commits are in the log only.
void MortoAntesDeFechar(const std::string& caminho, const std::vector<Atualizacao>& us) {
  const pid_t filho = fork();
  if (filho == 0) {
    auto b = jet::Banco::Abrir(caminho, "");
    teste_jet::Despejos d;
    Aplicar(*b, us, &d);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(filho, &st, 0), filho);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_TRUE(std::filesystem::exists(caminho + "-diario"));
}

std::vector<uint8_t> LerBytes(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes `bytes` into `caminho`, keeping the file (its inode) when it exists.
void GravarBytes(const std::string& caminho, const std::vector<uint8_t>& bytes) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A write call that fails (a full disk) at each point of an update's commit
// and of the checkpoint after it. A failed commit raises, leaves the file and
// the session as before (no log left), and the same update then goes
// through; a failed checkpoint raises, the session goes on with the update
// and the file has it once closed.
TEST(JetDiario, FalhaDeEscritaDesfeitaNaMesmaSessao) {
  EXIGIR_MATERIAL();
  const std::string origem = PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb";
  const std::vector<Atualizacao> us = {{"TABELA_PRO",
                                        "Codigo",
                                        Valor::Texto("000003"),
                                        {{"descricao", Valor::Texto(Texto(118, 'f'))},
                                         {"DATA_ATUALIZADO", Valor::Data(46390)},
                                         {"Marca", Valor::Texto("Marca mais longa")}}}};
  const std::string antes = teste_jet::Soma(origem);
  int falhasNoCommit = 0, falhasNoCheckpoint = 0;
  for (int ponto = 1; ponto < 200; ++ponto) {
    SCOPED_TRACE("falha na escrita " + std::to_string(ponto));
    teste::PastaTemporaria tmp;
    const std::string copia = tmp.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(origem, copia);
    auto b = jet::Banco::Abrir(copia, "");
    teste_jet::Despejos esperado = teste_jet::NossoDespejo(*b);
    const teste_jet::Despejos original = esperado;
    int chamadas = 0;
    jet::DefinirGanchoEscrita([&] {
      if (++chamadas == ponto) throw plataforma::Erro(61, "disco cheio (simulado)");
    });
    const int32_t noCommit = Numero([&] { Aplicar(*b, us, &esperado); });
    const int32_t noCheckpoint = noCommit ? 0 : Numero([&] { b->Consolidar(); });
    jet::DefinirGanchoEscrita(nullptr);
    if (noCommit == 0 && noCheckpoint == 0) break;
    if (noCommit) {
      ++falhasNoCommit;
      EXPECT_EQ(noCommit, 61);
      EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
      EXPECT_EQ(teste_jet::Soma(copia), antes);
      EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), original).empty());
      esperado = original;
      Aplicar(*b, us, &esperado);
    } else {
      ++falhasNoCheckpoint;
      EXPECT_EQ(noCheckpoint, 61);
    }
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), esperado).empty());
    b.reset();
    EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
    b = jet::Banco::Abrir(copia, "");
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), esperado).empty());
    EXPECT_TRUE(b->VerificarIntegridade().empty());
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(falhasNoCommit, 2);
  EXPECT_GE(falhasNoCheckpoint, 5);
}

// The disk stops a commit's log write halfway (the file size limit, as a
// full disk does): the commit raises the disk error, the log is cut back to
// its last whole record and the session reads as before the commit; the
// next commit goes through, and a kill then leaves exactly both.
TEST(JetDiario, RegistroCortadoPeloDiscoVoltaAoUltimoInteiro) {
  EXIGIR_MATERIAL();
  const Cenario cenario({4, 5});
  const auto& [origem, us, estados, tmp, copia] = cenario;
  const pid_t filho = fork();
  if (filho == 0) {
    auto b = jet::Banco::Abrir(copia, "");
    teste_jet::Despejos d;
    Aplicar(*b, {us[0]}, &d);
    const auto tamanho = std::filesystem::file_size(copia + "-diario");
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite;
    getrlimit(RLIMIT_FSIZE, &limite);
    const rlim_t antes = limite.rlim_cur;
    limite.rlim_cur = tamanho + 100;
    setrlimit(RLIMIT_FSIZE, &limite);
    EXPECT_EQ(Numero([&] { Aplicar(*b, {us[1]}, &d); }), dao::kErroDiscoOuRede);
    EXPECT_EQ(std::filesystem::file_size(copia + "-diario"), tamanho);
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), estados[1]).empty());
    limite.rlim_cur = antes;
    setrlimit(RLIMIT_FSIZE, &limite);
    Aplicar(*b, {us[1]}, &d);
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), estados[2]).empty());
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(filho, &st, 0), filho);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(Estado(copia, estados), 2);
  EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
}

// A failed commit whose log cannot be cut back either: this session writes
// no more (3045), and what it committed before still reaches the file.
TEST(JetDiario, DiarioQueNaoSeCortaEncerraAsEscritas) {
  EXIGIR_MATERIAL();
  const Cenario cenario({4, 5});
  const auto& [origem, us, estados, tmp, copia] = cenario;
  auto b = jet::Banco::Abrir(copia, "");
  teste_jet::Despejos d;
  Aplicar(*b, {us[0]}, &d);
  // The record's write, then the cut back.
  int chamadas = 0;
  jet::DefinirGanchoEscrita([&] {
    if (++chamadas <= 2) throw plataforma::Erro(61, "disco cheio (simulado)");
  });
  EXPECT_EQ(Numero([&] { Aplicar(*b, {us[1]}, &d); }), 61);
  jet::DefinirGanchoEscrita(nullptr);
  EXPECT_EQ(chamadas, 2);
  EXPECT_EQ(Numero([&] { Aplicar(*b, {us[1]}, &d); }), 3045);
  EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), estados[1]).empty());
  b.reset();
  EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
  EXPECT_EQ(Estado(copia, estados), 1);
}

// A log left by a process killed after three commits, then damaged as a
// power cut may leave it (some of its unsynced writes kept): the next open
// takes exactly the commits before the first record that is not whole, and
// removes the log. Replayed twice, a log writes the same bytes.
TEST(JetDiario, DiarioDanificadoDaExatamenteUmPrefixo) {
  EXIGIR_MATERIAL();
  const std::string origem = PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb";
  const std::vector<Atualizacao> us = Indexadas({4, 5, 6});
  const auto estados = Estados(origem, us);
  teste::PastaTemporaria tmp;
  // The file keeps its inode from case to case: the log names it by it.
  const std::string copia = tmp.Arquivo("Brisvel.mdb"), diario = copia + "-diario";
  const std::vector<uint8_t> intacto = LerBytes(origem);
  GravarBytes(copia, intacto);
  MortoAntesDeFechar(copia, us);
  const std::vector<uint8_t> log = LerBytes(diario);
  // Where each record starts (the header is 40 bytes; a record's 24-byte
  // header holds the length of its ranges at 16, its sum follows them).
  std::vector<size_t> reg = {40};
  while (reg.back() + 24 <= log.size()) {
    const uint8_t* r = log.data() + reg.back();
    const size_t b = r[16] | r[17] << 8 | r[18] << 16 | size_t(r[19]) << 24;
    reg.push_back(reg.back() + 24 + b + 8);
  }
  ASSERT_EQ(reg.size(), 4u);
  ASSERT_EQ(reg.back(), log.size());

  struct Caso {
    std::string nome;
    std::function<void(std::vector<uint8_t>&)> estragar;
    int estado;
  };
  const std::vector<Caso> casos = {
      {"inteiro", [](std::vector<uint8_t>&) {}, 3},
      {"o último pela metade", [&](std::vector<uint8_t>& d) { d.resize((reg[2] + reg[3]) / 2); },
       2},
      {"o último sem o fim da soma", [&](std::vector<uint8_t>& d) { d.resize(reg[3] - 1); }, 2},
      {"o segundo perdido, o terceiro inteiro",
       [&](std::vector<uint8_t>& d) {
         std::fill(d.begin() + long(reg[1]), d.begin() + long(reg[2]), 0);
       },
       1},
      {"o terceiro no lugar do segundo",
       [&](std::vector<uint8_t>& d) {
         std::vector<uint8_t> terceiro(d.begin() + long(reg[2]), d.end());
         d.resize(reg[1]);
         d.insert(d.end(), terceiro.begin(), terceiro.end());
       },
       1},
      {"um byte do primeiro trocado", [&](std::vector<uint8_t>& d) { d[reg[1] - 9] ^= 1; }, 0},
      {"parte do segundo perdida",
       [&](std::vector<uint8_t>& d) {
         std::fill(d.begin() + long(reg[1] + 32),
                   d.begin() + long(std::min(reg[1] + 544, reg[2] - 8)), 0);
       },
       1},
      {"cabeçalho perdido",
       [](std::vector<uint8_t>& d) { std::fill(d.begin(), d.begin() + 40, 0); }, 0},
      {"só o cabeçalho", [](std::vector<uint8_t>& d) { d.resize(40); }, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    GravarBytes(copia, intacto);
    std::vector<uint8_t> d = log;
    c.estragar(d);
    GravarBytes(diario, d);
    EXPECT_EQ(Estado(copia, estados), c.estado);
    EXPECT_FALSE(std::filesystem::exists(diario));
  }
  // Replayed onto a file that already has it (a checkpoint cut short, or
  // its log's removal lost).
  GravarBytes(copia, intacto);
  GravarBytes(diario, log);
  EXPECT_EQ(Estado(copia, estados), 3);
  const std::string depois = teste_jet::Soma(copia);
  GravarBytes(diario, log);
  EXPECT_EQ(Estado(copia, estados), 3);
  EXPECT_EQ(teste_jet::Soma(copia), depois);
}

// A page-encoded file: the log holds the pages' encoded bytes, and its
// replay after a kill leaves the same bytes as a session that closed.
TEST(JetDiario, PaginasCifradasReaplicadasComoAoFechar) {
  EXIGIR_MATERIAL();
  const std::string origem = PastaMaterial() + "/reais/jackcessencrypt/src/test/data/db-enc.mdb";
  // Rows of the first table with a text column outside the indexes, each
  // with a new text.
  auto atualizar = [](jet::Banco& b) {
    for (const auto& t : b.Tabelas()) {
      if (t.sistema) continue;
      for (const auto& c : t.colunas) {
        bool indexada = false;
        for (const auto& i : t.indices)
          for (const auto& ci : i.colunas) indexada = indexada || ci.coluna == c.numero;
        if (c.tipo != jet::kJetTexto || c.Fixa() || indexada || c.tamanho < 12) continue;
        std::vector<jet::Endereco> es;
        b.Varrer(t, [&](const jet::Linha& l) {
          es.push_back(l.Local());
          return true;
        });
        for (size_t n = 0; n < es.size(); ++n)
          b.AtualizarLinha(t, es[n], {{c.numero, Valor::Texto(n % 2 ? "ç" : "cifrada ü€")}});
        return es.size();
      }
    }
    return size_t(0);
  };
  teste::PastaTemporaria tmp;
  const std::string morto = tmp.Arquivo("a.mdb"), fechado = tmp.Arquivo("b.mdb");
  teste_jet::CopiarArquivo(origem, morto);
  teste_jet::CopiarArquivo(origem, fechado);
  {
    auto b = jet::Banco::Abrir(fechado, "");
    ASSERT_TRUE(b->PaginasCifradas());
    ASSERT_GT(atualizar(*b), 0u);
  }
  const pid_t filho = fork();
  if (filho == 0) {
    auto b = jet::Banco::Abrir(morto, "");
    atualizar(*b);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(filho, &st, 0), filho);
  ASSERT_TRUE(std::filesystem::exists(morto + "-diario"));
  jet::Banco::Abrir(morto, "");
  EXPECT_FALSE(std::filesystem::exists(morto + "-diario"));
  EXPECT_EQ(teste_jet::Soma(morto), teste_jet::Soma(fechado));
  EXPECT_NE(teste_jet::Soma(morto), teste_jet::Soma(origem));
}

TEST(JetDiario, DiarioDeOutroArquivoNaoEhAplicado) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string a = tmp.Arquivo("a.mdb"), b = tmp.Arquivo("b.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", a);
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", b);
  MortoAntesDeFechar(a, {{"TABELA_PRO",
                          "Codigo",
                          Valor::Texto("000005"),
                          {{"descricao", Valor::Texto(Texto(100, 'q'))}}}});
  std::filesystem::rename(a + "-diario", b + "-diario");
  const std::string antes = teste_jet::Soma(b);
  auto banco = jet::Banco::Abrir(b, "");
  EXPECT_TRUE(std::filesystem::exists(b + "-diario")) << "someone else's journal is left alone";
  const jet::Tabela* t = banco->ProcurarTabela("TABELA_PRO");
  EXPECT_EQ(Numero([&] {
              banco->AtualizarLinha(*t, *Procurar(*banco, *t, 0, Valor::Texto("000005")),
                                    {{3, Valor::Texto("1")}});
            }),
            3045);
  banco.reset();
  EXPECT_EQ(teste_jet::Soma(b), antes);
}

// The journal of the previous kind (before-images of one write, synced
// before the pages were written in place), left by a kill in the middle of
// the page writes: rolled back at the next open.
TEST(JetDiario, DiarioAntigoAindaDesfeito) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("Brisvel.mdb");
  std::vector<uint8_t> antes = LerBytes(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb");
  GravarBytes(copia, antes);
  struct stat st;
  ASSERT_EQ(stat(copia.c_str(), &st), 0);
  const std::vector<uint32_t> paginas = {1, 5, 9};
  std::vector<uint8_t> j = {'C', 'V', 'J', 'E', 'T', 'J', '0', '2'};
  auto put = [&](uint64_t x, int n) {
    for (int k = 0; k < n; ++k) j.push_back(static_cast<uint8_t>(x >> (8 * k)));
  };
  put(st.st_dev, 8);
  put(st.st_ino, 8);
  put(antes.size(), 8);
  put(paginas.size(), 4);
  put(0, 4);
  for (uint32_t p : paginas) {
    put(p, 4);
    j.insert(j.end(), antes.begin() + long(p) * 4096, antes.begin() + long(p + 1) * 4096);
  }
  uint64_t h = 1469598103934665603ull;
  size_t k = 0;
  for (uint64_t w; k + 8 <= j.size(); k += 8) {
    std::memcpy(&w, j.data() + k, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  uint64_t w = 0;
  std::memcpy(&w, j.data() + k, j.size() - k);
  h = (h ^ w) * 1099511628211ull;
  put((h ^ j.size()) * 1099511628211ull, 8);
  // The pages half written over, and a page added at the end.
  std::vector<uint8_t> cortado = antes;
  for (uint32_t p : {1u, 5u}) std::fill_n(cortado.begin() + long(p) * 4096 + 100, 700, 0xAB);
  cortado.resize(cortado.size() + 4096, 0x01);
  GravarBytes(copia, cortado);
  GravarBytes(copia + "-diario", j);
  auto b = jet::Banco::Abrir(copia, "");
  EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
  EXPECT_TRUE(LerBytes(copia) == antes);
  EXPECT_TRUE(b->VerificarIntegridade().empty());
}

// While one session holds the file with commits not yet in it, another
// open reads the file as the last checkpoint left it and leaves the log
// alone; once the first session closes, the file has its commits, and the
// other may not write over what it read before them.
TEST(JetDiario, OutraAberturaDuranteAEscritaNaoTocaNoDiario) {
  EXIGIR_MATERIAL();
  const Cenario cenario({7});
  const auto& [origem, us, estados, tmp, copia] = cenario;
  auto escritor = jet::Banco::Abrir(copia, "");
  teste_jet::Despejos d;
  Aplicar(*escritor, us, &d);
  ASSERT_TRUE(std::filesystem::exists(copia + "-diario"));
  auto leitor = jet::Banco::Abrir(copia, "");
  EXPECT_TRUE(std::filesystem::exists(copia + "-diario"));
  EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*leitor), estados[0]).empty());
  escritor.reset();
  EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
  EXPECT_EQ(Estado(copia, estados), 1);
  const std::string depois = teste_jet::Soma(copia);
  const jet::Tabela* t = leitor->ProcurarTabela("TABELA_PRO");
  EXPECT_EQ(Numero([&] {
              leitor->AtualizarLinha(*t, *Procurar(*leitor, *t, 0, Valor::Texto("000007")),
                                     {{3, Valor::Texto("1")}});
            }),
            3045);
  leitor.reset();
  EXPECT_EQ(teste_jet::Soma(copia), depois);
}

TEST(JetEscrita, RecusasDeixamOArquivoIntacto) {
  EXIGIR_MATERIAL();
  struct Caso {
    std::string nome, arquivo, coluna;
    Valor valor;
    int32_t numero;
    std::string trecho;
    std::function<void(const std::string& copia)> preparar;
  };
  const Caso casos[] = {
      {"chave duplicada", "jet4-demo-2000-indices/Brisvel.mdb", "Codigo", Valor::Texto("000006"),
       3022, "", nullptr},
      {"texto longo demais", "jet4-demo-2000/Brisvel.mdb", "NCM", Valor::Texto(Texto(11, '1')),
       3163, "", nullptr},
      {"tipo errado", "jet4-demo-2000/Brisvel.mdb", "qt_estoque", Valor::Texto("abc"), 3421, "",
       nullptr},
      {"Integer fora do alcance", "jet4-demo-2000/Brisvel.mdb", "Situacao_Tributaria_ICM_Saida_NE",
       Valor::Inteiro(40000), 3421, "", nullptr},
      {"aberto noutra estação (.ldb)", "jet4-demo-2000/Brisvel.mdb", "CEST", Valor::Texto("1"),
       3356, "máquina CAIXA-02",
       [](const std::string& copia) {
         std::string e(64, '\0');
         e.replace(0, 8, "CAIXA-02");
         e.replace(32, 5, "Admin");
         std::ofstream(jet::TravaLdb::Caminho(copia), std::ios::binary) << e;
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria tmp;
    const std::string copia = tmp.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(PastaMaterial() + "/" + c.arquivo, copia);
    if (c.preparar) c.preparar(copia);
    const std::string antes = teste_jet::Soma(copia);
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    ASSERT_NE(t, nullptr);
    const auto e = Procurar(*b, *t, t->ProcurarColuna("Codigo"), Valor::Texto("000005"));
    ASSERT_TRUE(e);
    std::string texto;
    const int32_t n = Numero(
        [&] {
          b->AtualizarLinha(*t, *e, {{static_cast<size_t>(t->ProcurarColuna(c.coluna)), c.valor}});
        },
        &texto);
    EXPECT_EQ(n, c.numero) << texto;
    EXPECT_NE(texto.find(c.trecho), std::string::npos) << texto;
    b.reset();
    EXPECT_EQ(teste_jet::Soma(copia), antes);
    EXPECT_FALSE(std::filesystem::exists(copia + "-diario"));
  }
}

// The column rules of Access's designer: a Required column takes no null,
// one whose AllowZeroLength is No no empty text.
TEST(JetEscrita, RegrasDasColunasRecusadas) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("a.mdb");
  teste_jet::CopiarArquivo(
      PastaMaterial() + "/reais/npm-node-adodb/package/examples/node-adodb.mdb", copia);
  const std::string antes = teste_jet::Soma(copia);
  auto b = jet::Banco::Abrir(copia, "");
  const jet::Tabela* t = b->ProcurarTabela("Users");
  ASSERT_NE(t, nullptr);
  std::optional<jet::Endereco> e;
  b->Varrer(*t, [&](const jet::Linha& l) {
    e = l.Local();
    return false;
  });
  ASSERT_TRUE(e);
  const size_t nome = static_cast<size_t>(t->ProcurarColuna("UserName"));
  std::string texto;
  EXPECT_EQ(Numero([&] { b->AtualizarLinha(*t, *e, {{nome, Valor::Nulo()}}); }, &texto), 3314);
  EXPECT_NE(texto.find("'UserName'"), std::string::npos) << texto;
  EXPECT_EQ(Numero([&] { b->AtualizarLinha(*t, *e, {{nome, Valor::Texto("")}}); }, &texto), 3315);
  EXPECT_NE(texto.find("'UserName'"), std::string::npos) << texto;
  b.reset();
  EXPECT_EQ(teste_jet::Soma(copia), antes);
}

// Another process holding a lock on the file's bytes (as Samba does for a
// Windows workstation): reading goes on, writing is refused.
TEST(JetEscrita, BytesTravadosPorOutroProcessoRecusamAEscrita) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("Brisvel.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", copia);
  int canal[2];
  ASSERT_EQ(pipe(canal), 0);
  const pid_t filho = fork();
  if (filho == 0) {
    const int fd = open(copia.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x10000000;
    fl.l_len = 1;
    fcntl(fd, F_SETLK, &fl);
    (void)!write(canal[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(canal[0], &c, 1), 1);
  const std::string antes = teste_jet::Soma(copia);
  {
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    std::string quem;
    EXPECT_TRUE(b->EmUsoPorOutro(&quem));
    const auto e = Procurar(*b, *t, 0, Valor::Texto("000005"));
    std::string texto;
    EXPECT_EQ(Numero([&] { b->AtualizarLinha(*t, *e, {{3, Valor::Texto("1")}}); }, &texto), 3356);
    EXPECT_NE(texto.find("Outra estação de trabalho"), std::string::npos) << texto;
  }
  kill(filho, SIGKILL);
  waitpid(filho, nullptr, 0);
  EXPECT_EQ(teste_jet::Soma(copia), antes);
  EXPECT_FALSE(std::filesystem::exists(jet::TravaLdb::Caminho(copia)));
}

TEST(JetEscrita, LdbDuranteAEscritaERemovidoDepois) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("Brisvel.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", copia);
  const std::string ldb = tmp.Arquivo("Brisvel.ldb");
  {
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    const auto e = Procurar(*b, *t, 0, Valor::Texto("000005"));
    EXPECT_FALSE(std::filesystem::exists(ldb)) << "reading leaves no .ldb";
    b->AtualizarLinha(*t, *e, {{3, Valor::Texto("1234567")}});
    const std::string entrada = teste_jet::LerArquivo(ldb);
    ASSERT_EQ(entrada.size(), 64u);
    EXPECT_EQ(entrada.substr(0, entrada.find('\0')), jet::TravaLdb::EstaMaquina());
    EXPECT_EQ(entrada.substr(32, 5), "Admin");
    // Another open of ours meanwhile is refused: the file is locked.
    auto outro = jet::Banco::Abrir(copia, "");
    EXPECT_TRUE(outro->EmUsoPorOutro(nullptr));
  }
  EXPECT_FALSE(std::filesystem::exists(ldb));
  // The close's checkpoint writes the file while the .ldb says who has it.
  {
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    b->AtualizarLinha(*t, *Procurar(*b, *t, 0, Valor::Texto("000005")),
                      {{3, Valor::Texto("2345678")}});
    int escritas = 0, semLdb = 0;
    jet::DefinirGanchoEscrita([&] {
      ++escritas;
      semLdb += !std::filesystem::exists(ldb);
    });
    b.reset();
    jet::DefinirGanchoEscrita(nullptr);
    EXPECT_GT(escritas, 0);
    EXPECT_EQ(semLdb, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(ldb));
  // An entry of this machine left by a process of ours that was killed is
  // taken over.
  std::string e(64, '\0');
  const std::string eu = jet::TravaLdb::EstaMaquina();
  e.replace(0, eu.size(), eu);
  std::ofstream(ldb, std::ios::binary) << e;
  {
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    const auto end = Procurar(*b, *t, 0, Valor::Texto("000005"));
    EXPECT_EQ(Numero([&] { b->AtualizarLinha(*t, *end, {{3, Valor::Texto("7654321")}}); }), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(ldb));
}

TEST(JetSenha, NovaSenhaReescreveOCampo) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("Brisvel.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000-senha/Brisvel.mdb", copia);
  const std::string antes = teste_jet::LerArquivo(copia);
  {
    auto b = jet::Banco::Abrir(copia, "Senha.Forte-2027");
    EXPECT_EQ(Numero([&] { b->NovaSenha("errada", "x"); }), 3031);
    EXPECT_EQ(Numero([&] { b->NovaSenha("Senha.Forte-2027", Texto(21, 'a')); }), 3001);
    EXPECT_TRUE(teste_jet::LerArquivo(copia) == antes) << "the file changed";
    b->NovaSenha("Senha.Forte-2027", "Nova.Senha-9");
  }
  EXPECT_EQ(Numero([&] { jet::Banco::Abrir(copia, "Senha.Forte-2027"); }), 3031);
  EXPECT_EQ(Numero([&] { jet::Banco::Abrir(copia, "Nova.Senha-9"); }), 0);
  // Only the password's bytes of page 0 changed.
  const std::string depois = teste_jet::LerArquivo(copia);
  ASSERT_EQ(depois.size(), antes.size());
  for (size_t k = 0; k < antes.size(); ++k)
    if (antes[k] != depois[k]) {
      EXPECT_TRUE(k >= 0x42 && k < 0x42 + 40) << "byte " << k;
    }
  {
    auto b = jet::Banco::Abrir(copia, "Nova.Senha-9");
    b->NovaSenha("Nova.Senha-9", "");
  }
  EXPECT_EQ(Numero([&] { jet::Banco::Abrir(copia, ""); }), 0);
  // The file without a password is the original one without its password.
  const std::string semSenha =
      teste_jet::LerArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb");
  EXPECT_TRUE(teste_jet::LerArquivo(copia) == semSenha) << "not the file without its password";
}

TEST(JetEscrita, PaginaDanificadaRecusada) {
  EXIGIR_MATERIAL();
  struct Caso {
    std::string nome;
    size_t deslocamento;
    std::string bytes;
  } casos[] = {
      {"tabela de linhas", 14, std::string("\xff\x0f\xfe\x0f\x01\x00", 6)},
      {"tipo da página", 0, std::string("\x07", 1)},
      {"dona da página", 4, std::string("\x09\x00\x00\x00", 4)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria tmp;
    const std::string copia = tmp.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", copia);
    jet::Endereco e;
    {
      auto b = jet::Banco::Abrir(copia, "");
      const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
      e = *Procurar(*b, *t, 0, Valor::Texto("000100"));
    }
    {
      std::fstream f(copia, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(e.pagina) * 4096 + std::streamoff(c.deslocamento));
      f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    const std::string antes = teste_jet::Soma(copia);
    auto b = jet::Banco::Abrir(copia, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    std::string texto;
    EXPECT_EQ(Numero([&] { b->Varrer(*t, [](const jet::Linha&) { return true; }); }, &texto), 3049)
        << texto;
    EXPECT_NE(texto.find(std::to_string(e.pagina)), std::string::npos) << texto;
    EXPECT_NE(Numero([&] { b->AtualizarLinha(*t, e, {{3, Valor::Texto("1")}}); }), 0);
    EXPECT_FALSE(b->VerificarIntegridade().empty());
    b.reset();
    EXPECT_EQ(teste_jet::Soma(copia), antes);
  }
}

TEST(JetIntegridade, AchaEntradaDeIndiceQueNaoBateComALinha) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("Brisvel.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb", copia);
  uint32_t raiz = 0;
  {
    auto b = jet::Banco::Abrir(copia, "");
    EXPECT_TRUE(b->VerificarIntegridade().empty());
    for (const auto& i : b->ProcurarTabela("TABELA_PRO")->indices)
      if (i.nome == "DATA_ATUALIZADO") raiz = i.paginaRaiz;
  }
  ASSERT_NE(raiz, 0u);
  {
    // A key byte of the first entry of the index's root page.
    std::fstream f(copia, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(raiz) * 4096 + 0x1E0 + 3);
    char c;
    f.get(c);
    f.seekp(std::streamoff(raiz) * 4096 + 0x1E0 + 3);
    f.put(static_cast<char>(c ^ 0x40));
  }
  auto b = jet::Banco::Abrir(copia, "");
  const auto problemas = b->VerificarIntegridade();
  ASSERT_FALSE(problemas.empty());
  EXPECT_NE(problemas[0].find("TABELA_PRO"), std::string::npos) << problemas[0];
  EXPECT_TRUE(b->VerificarIntegridade(false).empty());
}

}  // namespace
