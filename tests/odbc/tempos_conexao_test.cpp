// Connections through FreeTDS to servers that fail them: one that accepts and
// never answers, one that closes at once, one that answers bytes that are no
// TDS, and a closed port. Each ends within the login time-out with the
// driver's own texts in the engine's error list. A server that goes away under
// a batch or a catalog call: 10054, and the next user gets a new connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/cadeia_conexao.h"
#include "engine/dao.h"
#include "engine/odbc/conexao_odbc.h"
#include "engine/servidor.h"
#include "platform/erro.h"
#include "platform/pulso.h"
#include "tests/support/ajudas.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

enum class Modo { Mudo, Fechar, Lixo };

// A socket server on 127.0.0.1 that treats every connection by its mode,
// until it is destroyed.
class ServidorRuim {
 public:
  explicit ServidorRuim(Modo modo) : modo_(modo) {
    escuta_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(escuta_, 8), 0);
    socklen_t n = sizeof a;
    getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    fio_ = std::thread([this] { Servir(); });
  }
  ~ServidorRuim() {
    parar_ = true;
    fio_.join();
    for (int c : clientes_) close(c);
    close(escuta_);
  }
  int Porta() const { return porta_; }

 private:
  void Servir() {
    while (!parar_) {
      pollfd p{escuta_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(escuta_, nullptr, nullptr);
      if (c < 0) continue;
      if (modo_ == Modo::Fechar) {
        close(c);
        continue;
      }
      if (modo_ == Modo::Lixo) {
        static const char lixo[] = "HTTP/1.1 400 Bad Request\r\n\r\n\x17\x03\x01\x00\x02zz";
        (void)!write(c, lixo, sizeof lixo - 1);
      }
      clientes_.push_back(c);
    }
  }

  Modo modo_;
  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::vector<int> clientes_;
  std::thread fio_;
};

std::string Conexao(int porta, const std::string& extra = "LoginTimeout=1") {
  return std::string("ODBC;DRIVER=") + CONVERTE_DRIVER_FREETDS +
         ";SERVER=127.0.0.1;PORT=" + std::to_string(porta) + ";UID=sa;PWD=x;DATABASE=erp;" + extra;
}

struct Falha {
  std::vector<dao::ErroDoMotor> erros;
  double segundos = 0;
};

Falha Conectar(const std::string& conexao) {
  Falha f;
  auto inicio = std::chrono::steady_clock::now();
  try {
    dao::servidor::Conectar(conexao);
    ADD_FAILURE() << "connected";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, dao::kErroODBC);
    f.erros = dao::DBEngine().Errors();
  }
  f.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  dao::servidor::FecharConexoes();
  return f;
}

// A fresh server database `base` holding an empty table T, and an endpoint
// whose login names it.
std::unique_ptr<teste::ServidorTDS> EndpointSobreTabelaT(const std::string& base) {
  teste::ApagarBaseServidor(base);
  teste::ExecutarNoServidor(base, "CREATE TABLE T (A INT NULL)");
  teste::OpcoesTDS opcoes;
  opcoes.senha = "x";
  opcoes.banco = base;
  return std::make_unique<teste::ServidorTDS>(opcoes);
}

std::string Textos(const std::vector<dao::ErroDoMotor>& erros) {
  std::string r;
  for (const auto& e : erros) r += std::to_string(e.Number) + " " + e.Description + "\n";
  return r;
}

TEST(TempoDeConexao, ServidoresQueFalhamTerminamNoTempoComOTextoDoDriver) {
  struct {
    const char* caso;
    Modo modo;
    int32_t numero;     // the first error's number
    const char* texto;  // a text the list must hold
  } casos[] = {
      {"never answers", Modo::Mudo, 0, "Login timeout expired"},
      {"closes at once", Modo::Fechar, 0, "Adaptive Server connection failed"},
      {"answers garbage", Modo::Lixo, 0, "Unable to connect to data source"},
  };
  for (const auto& c : casos) {
    ServidorRuim servidor(c.modo);
    Falha f = Conectar(Conexao(servidor.Porta()));
    ASSERT_FALSE(f.erros.empty()) << c.caso;
    EXPECT_EQ(f.erros[0].Number, c.numero) << c.caso << "\n" << Textos(f.erros);
    EXPECT_NE(Textos(f.erros).find(c.texto), std::string::npos) << c.caso << "\n"
                                                                << Textos(f.erros);
    // The time-out is 1 second; a hang would last minutes.
    EXPECT_LT(f.segundos, 10) << c.caso;
  }
}

TEST(TempoDeConexao, PortaFechadaDizQueOServidorNaoExiste) {
  Falha f = Conectar(Conexao(teste::PortaFechada()));
  ASSERT_FALSE(f.erros.empty());
  EXPECT_EQ(f.erros[0].Number, 10054) << Textos(f.erros);
  EXPECT_EQ(f.erros[0].Description,
            "Unable to connect: Adaptive Server is unavailable or does not exist");
  EXPECT_LT(f.segundos, 10);
}

TEST(TempoDeConexao, LoginTimeoutDaCadeiaOuQuinzeSegundos) {
  struct {
    const char* conexao;
    int32_t segundos;
  } casos[] = {
      {"SERVER=s;UID=u", 15},           {"SERVER=s;LoginTimeout=3", 3},
      {"SERVER=s;logintimeout = 0", 0}, {"SERVER=s;LoginTimeout=x", 15},
      {"SERVER=s;LoginTimeout=-4", 15}, {"SERVER=s;LoginTimeout=99999999", 15},
  };
  for (const auto& c : casos)
    EXPECT_EQ(dao::servidor::TempoDeLogin(c.conexao), c.segundos) << c.conexao;
}

TEST(ConexaoPerdida, ServidorQueCaiOuRespondeLixoDa10054EOPoolDaUmaConexaoNova) {
  const std::string base = "conexao_perdida";
  const std::unique_ptr<teste::ServidorTDS> endpoint = EndpointSobreTabelaT(base);
  teste::ServidorTDS& servidor = *endpoint;
  const std::string conexao = servidor.ConexaoODBC(teste::kDriverFreeTDS, base);
  struct {
    const char* caso;
    teste::FalhaTDS falha;
    std::function<void(dao::servidor::Conexao&)> f;
  } casos[] = {
      {"dropped under a batch", teste::FalhaTDS::CairAposLotes,
       [](dao::servidor::Conexao& c) {
         c.Executar(" SET NOCOUNT ON \r\nUPDATE T SET A = 1\r\n SELECT @@RowCount AS N ", {}, 270);
       }},
      {"dropped under a catalog call", teste::FalhaTDS::CairAposLotes,
       [](dao::servidor::Conexao& c) { c.Colunas("T"); }},
      {"garbage for an answer", teste::FalhaTDS::Lixo,
       [](dao::servidor::Conexao& c) { c.Executar("SELECT 1 AS X", {}, 5); }},
  };
  for (const auto& c : casos) {
    std::shared_ptr<dao::servidor::Conexao> con = dao::servidor::Conectar(conexao);
    con->Executar("SELECT 1 AS X");
    servidor.Falha(c.falha, 0);
    EXPECT_EQ(teste::NumeroDoErro([&] { c.f(*con); }), dao::kErroODBC) << c.caso;
    const std::vector<dao::ErroDoMotor> erros = dao::DBEngine().Errors();
    ASSERT_FALSE(erros.empty()) << c.caso;
    EXPECT_EQ(erros[0].Number, 10054) << c.caso << "\n" << Textos(erros);
    EXPECT_TRUE(con->Perdida()) << c.caso;

    servidor.Falha(teste::FalhaTDS::Nenhuma);
    std::shared_ptr<dao::servidor::Conexao> nova = dao::servidor::Conectar(conexao);
    EXPECT_NE(nova, con) << c.caso;
    EXPECT_EQ(nova->Executar("SELECT COUNT(*) AS N FROM T").linhas.size(), 1u) << c.caso;
  }
  dao::servidor::FecharConexoes();
  teste::ApagarBaseServidor(base);
}

// A server that stops answering under a batch: the statement's time-out ends
// it (the driver waits as long again for the cancel to be answered), the
// connection is then gone (10054), and the pool connects anew.
TEST(ConexaoPerdida, ServidorQueParaDeResponderEsgotaOTempoDoLote) {
  const std::string base = "servidor_mudo";
  const std::unique_ptr<teste::ServidorTDS> endpoint = EndpointSobreTabelaT(base);
  teste::ServidorTDS& servidor = *endpoint;
  const std::string conexao = servidor.ConexaoODBC(teste::kDriverFreeTDS, base);
  std::shared_ptr<dao::servidor::Conexao> con = dao::servidor::Conectar(conexao);
  con->Executar("SELECT 1 AS X");
  servidor.Falha(teste::FalhaTDS::NuncaResponder);
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(teste::NumeroDoErro([&] { con->Executar("UPDATE T SET A = 1", {}, 1); }),
            dao::kErroODBC);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(), 10);
  ASSERT_FALSE(dao::DBEngine().Errors().empty());
  EXPECT_EQ(dao::DBEngine().Errors()[0].Description, "Query timeout expired");
  EXPECT_EQ(teste::NumeroDoErro([&] { con->Executar("SELECT 1 AS X", {}, 1); }), dao::kErroODBC);
  EXPECT_EQ(dao::DBEngine().Errors()[0].Number, 10054) << Textos(dao::DBEngine().Errors());
  servidor.Falha(teste::FalhaTDS::Nenhuma);
  EXPECT_EQ(dao::servidor::Conectar(conexao)->Executar("SELECT 1 AS X").linhas.size(), 1u);
  dao::servidor::FecharConexoes();
  teste::ApagarBaseServidor(base);
}

// A server password holding the connect string's own signs logs in through
// FreeTDS as the engine stores it (between braces, "}" doubled), and so does
// one with accents, which FreeTDS reads as ISO-8859-1 whatever the client
// character set.
TEST(SenhaPeloFreeTDS, SinaisDaCadeiaChegamIntactosAoServidor) {
  for (const std::string senha : {"s3gr;edo", "s3gr}edo", "a}}b=c", " com brancos ", "Seña çãº"}) {
    teste::OpcoesTDS opcoes;
    opcoes.senha = senha;
    teste::ServidorTDS servidor(opcoes);
    const std::string conexao =
        dao::conexao::ComSenha(std::string("ODBC;DRIVER=") + teste::kDriverFreeTDS +
                                   ";SERVER=127.0.0.1;PORT=" + std::to_string(servidor.Porta()) +
                                   ";DATABASE=master;UID=sa",
                               senha);
    EXPECT_EQ(
        teste::NumeroDoErro([&] { dao::servidor::Conectar(conexao)->Executar("SELECT 1 AS X"); }),
        0)
        << "'" << senha << "': " << Textos(dao::DBEngine().Errors());
    dao::servidor::FecharConexoes();
  }
}

}  // namespace

namespace {

// A server slow to answer: while the statement waits the program stays alive
// (Pulso() every tenth of a second or so) and, past a few seconds, the wait
// is told with the seconds so far, then cleared when the answer comes.
TEST(EsperaDoServidor, AEsperaEContadaEOProgramaContinuaVivo) {
  std::unique_ptr<teste::ServidorTDS> servidor = EndpointSobreTabelaT("espera_servidor");
  const std::string c = std::string("ODBC;DRIVER=") + CONVERTE_DRIVER_FREETDS +
                        ";SERVER=127.0.0.1;PORT=" + std::to_string(servidor->Porta()) +
                        ";UID=sa;PWD=x;DATABASE=espera_servidor";
  std::shared_ptr<dao::servidor::Conexao> conexao = dao::servidor::Conectar(c);
  int pulsos = 0;
  double maior = 0;
  auto anterior = plataforma::DefinirReceptorPulso([&] {
    ++pulsos;
    maior = std::max(maior, plataforma::EsperaServidor());
  });
  servidor->Atraso(3800);
  dao::servidor::Resultado r = conexao->Executar("SELECT 1", {}, 30);
  servidor->Atraso(0);
  EXPECT_EQ(r.linhas.size(), 1u);
  EXPECT_GE(pulsos, 15);
  EXPECT_GE(maior, plataforma::kAvisoEsperaServidor);
  EXPECT_LT(maior, 30);
  EXPECT_EQ(plataforma::EsperaServidor(), 0);
  EXPECT_FALSE(plataforma::EsperandoServidor());

  // A cancel request while it waits: the statement stops at once and fails;
  // the connection serves the next one.
  pulsos = 0;
  plataforma::DefinirReceptorPulso([&] {
    if (++pulsos == 3) plataforma::PedirCancelamento();
  });
  servidor->Atraso(20000);
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_NE(teste::NumeroDoErro([&] { conexao->Executar("SELECT 2", {}, 60); }), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  servidor->Atraso(0);
  plataforma::DefinirReceptorPulso(std::move(anterior));
  EXPECT_FALSE(plataforma::CancelamentoPedido());
  EXPECT_EQ(conexao->Executar("SELECT 3", {}, 30).linhas.at(0).at(0).ComoTexto(), "3");
  conexao.reset();
  dao::servidor::FecharConexoes();
  servidor.reset();
  teste::ApagarBaseServidor("espera_servidor");
}

// FreeTDS's sockets carry TCP keepalive, so that a server that died without
// closing the connection is found well within the statements' time-out.
TEST(EsperaDoServidor, ConexaoComKeepalive) {
  std::unique_ptr<teste::ServidorTDS> servidor = EndpointSobreTabelaT("keepalive_servidor");
  std::shared_ptr<dao::servidor::Conexao> conexao =
      dao::servidor::Conectar(std::string("ODBC;DRIVER=") + CONVERTE_DRIVER_FREETDS +
                              ";SERVER=127.0.0.1;PORT=" + std::to_string(servidor->Porta()) +
                              ";UID=sa;PWD=x;DATABASE=keepalive_servidor");
  int achados = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in par{};
    socklen_t n = sizeof par;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&par), &n) != 0 || par.sin_family != AF_INET ||
        ntohs(par.sin_port) != servidor->Porta())
      continue;
    ++achados;
    int ligado = 0, ocioso = 0, intervalo = 0, sondas = 0;
    socklen_t t = sizeof(int);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &ligado, &t);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &ocioso, &t);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalo, &t);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &sondas, &t);
    EXPECT_EQ(ligado, 1);
    // The run's statements wait at most 270 seconds.
    EXPECT_LT(ocioso + intervalo * sondas, 270) << ocioso << " " << intervalo << " " << sondas;
  }
  EXPECT_EQ(achados, 1);
  conexao.reset();
  dao::servidor::FecharConexoes();
  servidor.reset();
  teste::ApagarBaseServidor("keepalive_servidor");
}

}  // namespace
