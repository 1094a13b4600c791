// Malformed and hostile messages on a raw socket: the endpoint answers with an
// error or closes that connection, and keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

constexpr const char* kSenha = "s3nh@Hostil";

std::string U16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Ucs2(const std::string& ascii) {
  std::string r;
  for (char c : ascii) r += std::string{c, '\0'};
  return r;
}

// A raw TDS client: whole messages out, whole replies in.
class Cru {
 public:
  explicit Cru(uint16_t porta) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(porta);
    ligado_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Cru() { close(fd_); }

  bool Ligado() const { return ligado_; }

  void Enviar(uint8_t tipo, const std::string& corpo, uint16_t tamanho = 0) {
    std::string p{static_cast<char>(tipo), 1};
    uint16_t n = tamanho ? tamanho : static_cast<uint16_t>(corpo.size() + 8);
    p += static_cast<char>(n >> 8);
    p += static_cast<char>(n & 0xFF);
    p += std::string("\0\0\1\0", 4);
    p += corpo;
    ssize_t k = send(fd_, p.data(), p.size(), MSG_NOSIGNAL);
    (void)k;
  }

  // The next reply; empty when the server closed the connection (or said
  // nothing within two seconds).
  std::string Resposta() {
    std::string r;
    for (;;) {
      unsigned char h[8];
      if (!Ler(h, 8)) return "";
      size_t n = (h[2] << 8) | h[3];
      std::string d(n - 8, '\0');
      if (n > 8 && !Ler(d.data(), n - 8)) return "";
      r += d;
      if (h[1] & 1) return r;
    }
  }

  void Login(const std::string& usuario, const std::string& senha) {
    std::string u = Ucs2(usuario), s = Ucs2(senha);
    for (char& c : s) {
      uint8_t b = static_cast<uint8_t>(c);
      c = static_cast<char>((((b & 0x0F) << 4) | (b >> 4)) ^ 0xA5);
    }
    std::string cab = U32(0) + U32(0x74000004) + U32(4096) + U32(0) + U32(0) + U32(0) +
                      std::string(4, '\0') + U32(0) + U32(0);
    uint16_t pos = 94;
    std::string pares;
    auto par = [&](const std::string& dados) {
      pares += U16(pos) + U16(static_cast<uint16_t>(dados.size() / 2));
      pos = static_cast<uint16_t>(pos + dados.size());
    };
    par("");
    par(u);
    par(s);
    for (int k = 0; k < 6; ++k) par("");
    std::string corpo = cab + pares + std::string(6, '\0') + U32(0) + U32(0) + U32(0) + U32(0);
    corpo += u + s;
    corpo.replace(0, 4, U32(static_cast<uint32_t>(corpo.size())));
    Enviar(0x10, corpo);
  }

  // "SELECT 1" as a batch; true when its row comes back.
  bool Responde() {
    Enviar(0x01, U32(22) + U32(18) + U16(2) + std::string(8, '\0') + U32(1) + Ucs2("SELECT 1"));
    std::string r = Resposta();
    return r.find('\xD1') != std::string::npos;
  }

 private:
  bool Ler(void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n) {
      pollfd f{fd_, POLLIN, 0};
      if (poll(&f, 1, 2000) <= 0) return false;
      ssize_t k = recv(fd_, c, n, 0);
      if (k <= 0) return false;
      c += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  int fd_ = -1;
  bool ligado_ = false;
};

class TdsHostil : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::OpcoesTDS o;
    o.senha = kSenha;
    o.banco = "tds_hostil";
    servidor_ = std::make_unique<teste::ServidorTDS>(o);
  }
  void TearDown() override {
    servidor_.reset();
    teste::ApagarBaseServidor("tds_hostil");
  }
  std::unique_ptr<teste::ServidorTDS> servidor_;
};

TEST_F(TdsHostil, ABrokenLoginClosesOnlyThatConnection) {
  struct Caso {
    const char* nome;
    uint8_t tipo;
    std::string corpo;
    uint16_t tamanho;
  } casos[] = {
      {"login of ten bytes", 0x10, std::string(10, 'x'), 0},
      {"offsets past the end", 0x10,
       U32(94) + U32(0x74000004) + std::string(32, '\0') + U16(60000) + U16(200) + U16(60000) +
           U16(900) + std::string(50, '\0'),
       0},
      {"packet shorter than its header", 0x10, "", 4},
      {"a request before any login", 0x01, Ucs2("SELECT 1"), 0},
  };
  for (const Caso& c : casos) {
    Cru cru(servidor_->Porta());
    ASSERT_TRUE(cru.Ligado()) << c.nome;
    cru.Enviar(c.tipo, c.corpo, c.tamanho);
    EXPECT_EQ(cru.Resposta(), "") << c.nome;
  }
  Cru bom(servidor_->Porta());
  bom.Login("sa", kSenha);
  EXPECT_NE(bom.Resposta().find('\xAD'), std::string::npos);  // LOGINACK
  EXPECT_TRUE(bom.Responde());
}

TEST_F(TdsHostil, PedidoQuebradoRecebeErroEASessaoContinua) {
  std::string cabecalhos = U32(22) + U32(18) + U16(2) + std::string(8, '\0') + U32(1);
  struct Caso {
    const char* nome;
    uint8_t tipo;
    std::string corpo;
  } casos[] = {
      {"a parameter of an unknown type", 0x03,
       cabecalhos + U16(0xFFFF) + U16(10) + U16(0) + std::string("\0\0\x99", 3)},
      {"a procedure name longer than the message", 0x03, cabecalhos + U16(5000) + "ab"},
      {"a text parameter longer than the message", 0x03,
       cabecalhos + U16(0xFFFF) + U16(10) + U16(0) + std::string("\0\0\xE7\x40\x00", 5) +
           std::string(5, '\0') + U16(3000) + "xy"},
      {"an unknown request type", 0x05, "abc"},
      {"a transaction request of an unknown kind", 0x0E, cabecalhos + U16(99)},
      {"an unknown procedure", 0x03, cabecalhos + U16(4) + Ucs2("nada") + U16(0)},
      {"a batch of an odd number of bytes", 0x01, cabecalhos + "S\0E\0L"},
  };
  Cru cru(servidor_->Porta());
  cru.Login("sa", kSenha);
  ASSERT_NE(cru.Resposta().find('\xAD'), std::string::npos);
  for (const Caso& c : casos) {
    cru.Enviar(c.tipo, c.corpo);
    std::string r = cru.Resposta();
    EXPECT_NE(r.find('\xAA'), std::string::npos) << c.nome;  // ERROR
    EXPECT_TRUE(cru.Responde()) << c.nome;
  }
}

}  // namespace
