// The whole job as a user runs it on SQL Server: a front-end made by
// `dbshell --vincular` with DRIVER={FreeTDS} (the name a user's odbcinst.ini
// gives, here from a private ODBCSYSINI folder), then converte-lote on it,
// both as programs, reaching the T-SQL test server over TDS. The export is
// checked to the byte, the server's rows to the value, accents in nvarchar and
// varchar columns included, and --desfazer puts the previous values back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"
#include "tests/support/servidor_tsql_sessao.h"
#include "tests/support/tds_servidor.h"

namespace teste_app {
namespace {

constexpr const char* kSenhaServidor = "Srv#Rede-77";

// Two products of the catalogue with accents in their descriptions and in a
// text the run overwrites, one outside it.
constexpr char kProdutosAcentuados[] =
    "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra, "
    "Custo_Medio, Cod_Beneficio_Fiscal, CfopVendaNoEstado) VALUES\n"
    "  ('000001', N'Açúcar cristal nº 1 – ação', '85171231', '2105301', 12.5, 12345.5, 100, "
    "101.25, N'Isenção º€', '5.405'),\n"
    "  ('000002', N'Pão de ló € 2ª', '85179999', '2111000', 0, 1000, 500, 510, NULL, '5.405'),\n"
    "  ('000003', N'Maçã', '22021000', '9999999', 1, 1, 1, 1, N'é', '5.405');\n";

class LoteServidor : public AmbienteConverte {
 protected:
  // A server database whose product descriptions are of `tipoDescricao`, and
  // the front-end Brisvel.mdb made from it by dbshell.
  // With `certificado`, the server speaks TLS and forces it, and the link
  // (`host` and `extra` items) asks for it.
  void Preparar(const std::string& tipoDescricao, const teste::Certificado* certificado = nullptr,
                const std::string& host = "127.0.0.1", const std::string& extra = "") {
    base_ = "lote_servidor_" + std::to_string(getpid());
    teste::ApagarBaseServidor(base_);
    std::string tabelas = TabelasServidor();
    tabelas.replace(tabelas.find("descricao NVARCHAR(120)"), 23, "descricao " + tipoDescricao);
    teste::ExecutarNoServidor(base_, tabelas + kProdutosAcentuados);
    teste::OpcoesTDS opcoes;
    opcoes.senha = kSenhaServidor;
    opcoes.banco = base_;
    if (certificado) {
      opcoes.certificado = certificado->certificado;
      opcoes.chave = certificado->chave;
      opcoes.forcarCifra = true;
    }
    servidor_ = std::make_unique<teste::ServidorTDS>(opcoes);

    // The driver by the name its package registers, from a folder of this test only.
    odbc_ = pasta_.Arquivo("odbc");
    std::filesystem::create_directories(odbc_);
    teste::Escrever(
        odbc_ + "/odbcinst.ini",
        std::string("[FreeTDS]\nDescription=FreeTDS\nDriver=") + teste::kDriverFreeTDS + "\n");
    teste::Escrever(odbc_ + "/odbc.ini", "");
    std::filesystem::create_directories(pasta_.Arquivo("perfil"));
    const std::string conexao = "ODBC;DRIVER={FreeTDS};SERVER=" + host +
                                ";PORT=" + std::to_string(servidor_->Porta()) +
                                ";DATABASE=" + base_ + ";UID=sa" + extra;
    teste::Execucao r = Programa("dbshell", {"--criar", "--vincular", conexao, Frente()},
                                 {{"CONVERTE_SQL_SENHA", kSenhaServidor}});
    ASSERT_EQ(r.codigo, 0) << r.erros;
    ASSERT_EQ(r.saida, "vinculada\tTABELA_CONFIG\nvinculada\tTABELA_PRO\n");
  }
  void TearDown() override {
    AmbienteConverte::TearDown();
    teste::ApagarBaseServidor(base_);
  }

  std::string Frente() const { return pasta_.Arquivo("Brisvel.mdb"); }

  // Back to an empty program folder and no server, for another Preparar.
  void Recomecar() {
    AmbienteConverte::TearDown();
    servidor_.reset();
    for (const auto& e : std::filesystem::directory_iterator(pasta_.Caminho()))
      if (e.path().filename() != "config" && e.path().filename() != "odbc")
        std::filesystem::remove_all(e.path());
  }

  teste::Execucao Programa(const std::string& nome, const std::vector<std::string>& args,
                           std::vector<std::pair<std::string, std::string>> ambiente = {}) {
    ambiente.push_back({"CONVERTE_SENHA", kSenha});
    ambiente.push_back({"XDG_CONFIG_HOME", pasta_.Arquivo("config")});
    ambiente.push_back({"USERPROFILE", pasta_.Arquivo("perfil")});
    ambiente.push_back({"ODBCSYSINI", odbc_});
    ambiente.push_back({"ODBCINI", odbc_ + "/odbc.ini"});
    return teste::Rodar(teste::Programa(nome), args, pasta_.Caminho(), nullptr,
                        {"CONVERTE_SQL_SENHA", "TDSDUMP"}, ambiente);
  }

  // The rows of TABELA_PRO as text, one line per product.
  std::string Linhas(const std::string& campos) {
    std::string r;
    dao::servidor::Resultado res =
        teste::ExecutarNoServidor(base_, "SELECT " + campos + " FROM TABELA_PRO ORDER BY Codigo");
    for (const auto& linha : res.linhas) {
      for (const dao::Valor& v : linha) r += (v.EhNulo() ? "<nulo>" : v.ComoTexto()) + "|";
      r += "\n";
    }
    return r;
  }

  std::string base_, odbc_;
};

TEST_F(LoteServidor, TrabalhoCompletoPeloFreeTDSComAcentosEDesfazer) {
  for (const char* tipo : {"NVARCHAR(120)", "VARCHAR(120)"}) {
    SCOPED_TRACE(tipo);
    Preparar(tipo);
    const std::string campos = "Codigo, descricao, Cod_Beneficio_Fiscal, CfopVendaNoEstado";
    const std::string antes = Linhas(campos);
    ASSERT_EQ(antes,
              "000001|Açúcar cristal nº 1 – ação|Isenção º€|5.405|\n"
              "000002|Pão de ló € 2ª|<nulo>|5.405|\n"
              "000003|Maçã|é|5.405|\n");

    teste::Execucao r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"});
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("  85171231 - 2105301 - 1 atualizado(s)\n"), std::string::npos)
        << r.saida;
    EXPECT_NE(r.saida.find("  8517 - 2111000 - 1 atualizado(s)\n"), std::string::npos) << r.saida;
    EXPECT_NE(r.saida.find("3 produtos foram alterados."), std::string::npos) << r.saida;

    EXPECT_EQ(Linhas(campos),
              "000001|Açúcar cristal nº 1 – ação||5.102|\n"
              "000002|Pão de ló € 2ª||5.102|\n"
              "000003|Maçã|é|5.405|\n");
    EXPECT_EQ(Linhas("Aliquota_ICM_Saida_NE, CSOSN_Geral_NE, CfopVendaForaEstado"),
              "17|101|6.102|\n17|101|6.102|\n<nulo>|<nulo>|<nulo>|\n");

    // Windows-1252: ç E7, ú FA, º BA, – 96, ã E3, € 80, ó F3, ª AA.
    const std::string acucar =
        "'000001';A\xE7\xFA"
        "car cristal n\xBA 1 \x96 "
        "a\xE7\xE3o;'85171231';'2105301';12,5;12.345,50;100,00;101,25;\r\n";
    EXPECT_EQ(teste::Ler(pasta_.Arquivo("Estoque de ST.csv")),
              std::string("C\xF3"
                          "digo;Descri\xE7\xE3o;NCM;CEST;Estoque;Pre\xE7oVenda;Pre\xE7oCompra;"
                          "CustoM\xE9"
                          "dio;\r\n") +
                  acucar + acucar +
                  "'000002';P\xE3o de l\xF3 \x80 2\xAA;'85179999';'2111000';0;1.000,00;500,00;"
                  "510,00;\r\n");

    r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--desfazer",
                                   pasta_.Arquivo("Estoque de ST - valores anteriores.csv")});
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("Produtos restaurados: 2"), std::string::npos) << r.saida;
    EXPECT_EQ(Linhas(campos), antes);

    Recomecar();
  }
}

// The whole job over TLS to a server that forces encryption, the link
// asking for it with its certificate checked (Encrypt=yes, CAFile=): the
// same rows changed, the same export, and every login encrypted.
TEST_F(LoteServidor, TrabalhoCifradoDeAPonta) {
  const teste::Certificado c = teste::CertificadoDeTeste(pasta_.Caminho(), "localhost");
  Preparar("NVARCHAR(120)", &c, "localhost", ";Encrypt=yes;CAFile=" + c.certificado);
  const int64_t antes = servidor_->LoginsCifrados();
  EXPECT_GE(antes, 1);
  teste::Execucao r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"});
  ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("3 produtos foram alterados."), std::string::npos) << r.saida;
  EXPECT_GT(servidor_->LoginsCifrados(), antes);
  EXPECT_EQ(Linhas("Codigo, CfopVendaNoEstado"), "000001|5.102|\n000002|5.102|\n000003|5.405|\n");
  EXPECT_NE(teste::Ler(pasta_.Arquivo("Estoque de ST.csv")).find("'000002';P\xE3o de l\xF3"),
            std::string::npos);
}

// The server goes away at the UPDATE of the last marked item: the run stops
// with the server's error, the items before it keep their counts and the
// last shows none; once the server is back, --desfazer puts back what the
// run had changed.
TEST_F(LoteServidor, ServidorQueCaiNoMeioDaExecucao) {
  // A first run on the same data shows which request is the last item's UPDATE.
  Preparar("NVARCHAR(120)");
  teste::LimparLotes(base_);
  ASSERT_EQ(Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"}).codigo, 0);
  const std::vector<std::string> lotes = teste::LotesRecebidos(base_);
  int ultimoUpdate = -1;
  for (size_t i = 0; i < lotes.size(); ++i)
    if (lotes[i].find("UPDATE TABELA_PRO") != std::string::npos) ultimoUpdate = static_cast<int>(i);
  ASSERT_GT(ultimoUpdate, 0);
  Recomecar();

  Preparar("NVARCHAR(120)");
  const std::string campos = "Codigo, Cod_Beneficio_Fiscal, CfopVendaNoEstado, DATA_ATUALIZADO";
  const std::string antes = Linhas(campos);
  teste::LimparLotes(base_);
  servidor_->Falha(teste::FalhaTDS::CairAposLotes, ultimoUpdate);
  teste::Execucao r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"});
  EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Erros do servidor:\n10054 - Unexpected EOF from the server\n"),
            std::string::npos)
      << r.saida;
  EXPECT_NE(r.saida.find("Itens processados:\n  85171231 - 2105301 - 1 atualizado(s)\n"
                         "  85171231 - 2105301 - 1 atualizado(s)\n"),
            std::string::npos)
      << r.saida;
  EXPECT_EQ(r.saida.find("8517 - 2111000 - "), std::string::npos) << r.saida;
  const std::string meio = Linhas(campos);
  EXPECT_NE(meio, antes);

  servidor_->Falha(teste::FalhaTDS::Nenhuma);
  r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--desfazer",
                                 pasta_.Arquivo("Estoque de ST - valores anteriores.csv")});
  ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Produtos restaurados: 2"), std::string::npos) << r.saida;
  EXPECT_EQ(Linhas(campos), antes);
}

// Two stores' front-ends, both called Brisvel.mdb, used by one Linux user at
// once, each linked to a server of its own: each run works on a private copy
// of its own front-end, changes only its own server's rows and writes its
// export in its own folder. Store A's server answers slowly, so that B runs
// while A's copy is open (its lock file present).
TEST_F(LoteServidor, DuasLojasAoMesmoTempoCadaUmaNoSeuServidor) {
  struct Loja {
    std::string pasta, base, produtos;
    std::unique_ptr<teste::ServidorTDS> servidor;
  } lojas[2];
  lojas[0].produtos = kProdutosAcentuados;
  lojas[1].produtos =
      "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, "
      "Preco_Compra, Custo_Medio, CfopVendaNoEstado) VALUES\n"
      "  ('000009', N'Loja B', '85171231', '2105301', 3, 30, 20, 21, '5.405');\n";
  odbc_ = pasta_.Arquivo("odbc");
  std::filesystem::create_directories(odbc_);
  teste::Escrever(odbc_ + "/odbcinst.ini", std::string("[FreeTDS]\nDescription=FreeTDS\nDriver=") +
                                               teste::kDriverFreeTDS + "\n");
  teste::Escrever(odbc_ + "/odbc.ini", "");
  std::filesystem::create_directories(pasta_.Arquivo("perfil"));
  for (int i = 0; i < 2; ++i) {
    Loja& l = lojas[i];
    l.pasta = pasta_.Arquivo(i == 0 ? "loja_a" : "loja_b");
    std::filesystem::create_directories(l.pasta);
    l.base = "loja_" + std::to_string(i) + "_" + std::to_string(getpid());
    teste::ApagarBaseServidor(l.base);
    teste::ExecutarNoServidor(l.base, TabelasServidor() + l.produtos);
    teste::OpcoesTDS opcoes;
    opcoes.senha = kSenhaServidor;
    opcoes.banco = l.base;
    l.servidor = std::make_unique<teste::ServidorTDS>(opcoes);
    const std::string conexao =
        "ODBC;DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(l.servidor->Porta()) +
        ";DATABASE=" + l.base + ";UID=sa";
    teste::Execucao r =
        Programa("dbshell", {"--criar", "--vincular", conexao, l.pasta + "/Brisvel.mdb"},
                 {{"CONVERTE_SQL_SENHA", kSenhaServidor}});
    ASSERT_EQ(r.codigo, 0) << r.erros;
  }
  const std::string copias = pasta_.Arquivo("perfil") + "/Temp/converte-lote";
  auto travas = [&] {
    int n = 0;
    if (std::filesystem::is_directory(copias))
      for (const auto& e : std::filesystem::directory_iterator(copias))
        n += e.path().extension() == ".LDB";
    return n;
  };

  lojas[0].servidor->Atraso(40);
  teste::Execucao ra, rb;
  std::thread a([&] { ra = Programa("converte-lote", {"--pasta", lojas[0].pasta, "--sim"}); });
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (travas() == 0 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(travas(), 1);
  rb = Programa("converte-lote", {"--pasta", lojas[1].pasta, "--sim"});
  a.join();
  EXPECT_EQ(ra.codigo, 0) << ra.saida << ra.erros;
  EXPECT_EQ(rb.codigo, 0) << rb.saida << rb.erros;
  EXPECT_NE(ra.saida.find("3 produtos foram alterados."), std::string::npos) << ra.saida;
  EXPECT_NE(rb.saida.find("2 produtos foram alterados."), std::string::npos) << rb.saida;

  // Each server holds its own store's products, changed by its own run only.
  for (int i = 0; i < 2; ++i) {
    dao::servidor::Resultado res = teste::ExecutarNoServidor(
        lojas[i].base, "SELECT Codigo, CfopVendaNoEstado FROM TABELA_PRO ORDER BY Codigo");
    std::string linhas;
    for (const auto& linha : res.linhas)
      linhas += linha[0].ComoTexto() + "|" + linha[1].ComoTexto() + "\n";
    EXPECT_EQ(linhas, i == 0 ? "000001|5.102\n000002|5.102\n000003|5.405\n" : "000009|5.102\n");
  }
  const std::string exportA = teste::Ler(lojas[0].pasta + "/Estoque de ST.csv");
  const std::string exportB = teste::Ler(lojas[1].pasta + "/Estoque de ST.csv");
  EXPECT_NE(exportA.find("'000002'"), std::string::npos) << exportA;
  EXPECT_EQ(exportA.find("'000009'"), std::string::npos) << exportA;
  EXPECT_NE(exportB.find("'000009';Loja B;"), std::string::npos) << exportB;
  EXPECT_EQ(exportB.find("'000001'"), std::string::npos) << exportB;

  // Two copies side by side in the profile, one per front-end.
  int copiasFeitas = 0;
  for (const auto& e : std::filesystem::directory_iterator(copias))
    copiasFeitas += e.path().extension() == ".mdb";
  EXPECT_EQ(copiasFeitas, 2);
  for (Loja& l : lojas) {
    l.servidor.reset();
    teste::ApagarBaseServidor(l.base);
  }
}

// Another session has written a value it has not committed ('SUJO') when
// the run reads the previous values: the read waits for that session as SQL
// Server's READ COMMITTED does, and what is recorded (and what --desfazer
// writes back) is the committed value, never the uncommitted one.
TEST_F(LoteServidor, ValoresAnterioresNuncaGuardamUmValorNaoConfirmado) {
  Preparar("NVARCHAR(120)");
  const std::string campos = "Codigo, Cod_Beneficio_Fiscal, CfopVendaNoEstado";
  const std::string antes = Linhas(campos);
  teste::SessaoTSQL outra(base_);
  ASSERT_FALSE(outra
                   .Executar("BEGIN TRAN\nUPDATE TABELA_PRO SET Cod_Beneficio_Fiscal = 'SUJO' "
                             "WHERE Codigo = '000001'")
                   .passos.back()
                   .erro);
  teste::Execucao r;
  std::thread run([&] { r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST - valores anteriores.csv")));
  outra.Executar("ROLLBACK TRAN");
  run.join();
  ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
  const std::string anteriores =
      teste::Ler(pasta_.Arquivo("Estoque de ST - valores anteriores.csv"));
  EXPECT_EQ(anteriores.find("SUJO"), std::string::npos) << anteriores;
  // 'Isenção º€' in Windows-1252.
  EXPECT_NE(anteriores.find("'Isen\xE7\xE3o \xBA\x80'"), std::string::npos) << anteriores;

  r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--desfazer",
                                 pasta_.Arquivo("Estoque de ST - valores anteriores.csv")});
  ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_EQ(Linhas(campos), antes);
}

// A server that stops answering in the middle of the job: Ctrl+C cancels
// the statement waited on, and converte-lote stops as on any failure of the
// server (its message, exit 1) instead of waiting out the time-out.
TEST_F(LoteServidor, CtrlCCancelaAEsperaPeloServidor) {
  Preparar("NVARCHAR(120)");
  const std::string pidArquivo = pasta_.Arquivo("lote.pid");
  std::string comando = "cd '" + pasta_.Caminho() + "' && env -u CONVERTE_SQL_SENHA";
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"CONVERTE_SENHA", kSenha},
           {"XDG_CONFIG_HOME", pasta_.Arquivo("config")},
           {"USERPROFILE", pasta_.Arquivo("perfil")},
           {"ODBCSYSINI", odbc_},
           {"ODBCINI", odbc_ + "/odbc.ini"}})
    comando += " '" + k + "=" + v + "'";
  comando += " '" + teste::Programa("converte-lote") + "' --pasta '" + pasta_.Caminho() +
             "' --sim > lote.saida 2>&1 & echo $! > '" + pidArquivo + "'; wait $!; echo $?";
  teste::Execucao r;
  std::thread t([&] { r = teste::RodarComando(comando); });
  // Once the job has reached the server, the server stops answering.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (servidor_->Requisicoes() < 1 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  servidor_->Atraso(120000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const pid_t pid = static_cast<pid_t>(std::stol(teste::Ler(pidArquivo)));
  const auto inicio = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  t.join();
  servidor_->Atraso(0);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(15));
  EXPECT_EQ(r.saida, "1\n") << teste::Ler(pasta_.Arquivo("lote.saida"));
  EXPECT_EQ(teste::Ler(pasta_.Arquivo("lote.saida")).find("produtos foram alterados"),
            std::string::npos);
}

// A survey that fails on the server (a column the server's table lacks) is
// a failed job: its message with the server's error, exit 1, nothing run.
TEST_F(LoteServidor, LevantamentoQueFalhaNoServidorSaiComFalha) {
  Preparar("NVARCHAR(120)");
  teste::ExecutarNoServidor(base_, "ALTER TABLE TABELA_PRO DROP COLUMN CEST");
  for (const char* opcao : {"--sim", "--previa"}) {
    teste::Execucao r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), opcao});
    EXPECT_EQ(r.codigo, 1) << opcao << "\n" << r.saida << r.erros;
    EXPECT_NE((r.saida + r.erros).find("207 - Invalid column name 'CEST'."), std::string::npos)
        << opcao << "\n"
        << r.saida << r.erros;
    EXPECT_EQ(r.saida.find("Nenhum item marcado"), std::string::npos) << r.saida;
    EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
  }
}

// A server that cannot be reached when converte-lote opens the front-end: the
// driver's own number and text, the server-unreachable message, and the end
// of the program, well within the login time-out.
TEST_F(LoteServidor, ServidorInalcancavelNaAbertura) {
  Preparar("NVARCHAR(120)");
  servidor_->Parar();
  const auto inicio = std::chrono::steady_clock::now();
  teste::Execucao r = Programa("converte-lote", {"--pasta", pasta_.Caminho(), "--sim"});
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(), 15);
  EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
  for (const char* trecho :
       {"Ocorreu o erro 10054 na base de dados (SQL Server). Unable to connect: Adaptive Server is "
        "unavailable or does not exist",
        "Não foi possível se conectar ao SQL Server.", "O programa será encerrado!"})
    EXPECT_NE((r.saida + r.erros).find(trecho), std::string::npos) << trecho << "\n" << r.erros;
  EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
}

}  // namespace
}  // namespace teste_app
