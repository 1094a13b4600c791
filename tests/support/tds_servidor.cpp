// The TDS endpoint of the T-SQL test server: sockets, threads, the login and
// the requests (see tds_servidor.h).
//
// A connection goes through three states:
//   1. pre-login   the client's options; the answer offers no encryption
//   2. LOGIN7      user and password checked; the session starts in the
//                  database and language the login names
//   3. requests    one at a time; each answer is one reply message
// While a request runs, the batch looks at the socket now and then without
// reading it (between statements and from SQLite's progress callback): an
// attention message there stops the batch. The attention is then read and
// the answer is only DONE with its attention flag, which is all a client that
// sent one waits for.
#include "tests/support/tds_servidor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_interno.h"
#include "tests/support/servidor_tsql_lexico.h"
#include "tests/support/servidor_tsql_sessao.h"
#include "tests/support/tds_interno.h"
#include "tests/support/tds_protocolo.h"

namespace teste {

using tds::Escritor;
using tds::Leitor;
using tds::Parametro;

// State shared by the acceptor thread, the connection threads and the owning ServidorTDS. What
// crosses threads is atomic or guarded by `trava`. The threads hold plain references to it, so
// Parar joins them before it can go away.
struct ServidorTDS::Estado {
  OpcoesTDS opcoes;
  int ouvinte = -1;
  int acordar = -1;    // eventfd that wakes the acceptor to stop
  int navegador = -1;  // UDP socket of the Browser, with an instance
  // In host order and read back after bind, so an option of port 0 ends here as the port the
  // system picked.
  uint16_t porta = 0;
  in_addr_t endereco = htonl(INADDR_LOOPBACK);
  std::thread aceitador;
  std::atomic<bool> parando{false};

  std::atomic<int> falha{static_cast<int>(FalhaTDS::Nenhuma)};
  std::atomic<int> restantes{0};   // requests left before CairAposLotes trips
  std::atomic<bool> caido{false};  // tripped: every connection is closed at once
  std::atomic<int64_t> requisicoes{0};
  std::atomic<int> atrasoMs{0};
  SSL_CTX* tls = nullptr;  // with a certificate
  std::atomic<int64_t> cifrados{0};

  // The thread keeps a reference to its own element, so these live in a std::list: adding, erasing
  // and splicing leave the address of the other elements, and of a spliced one, unchanged.
  struct Ligacao {
    // Set to -1 under `trava` when closed, so that DerrubarTodas cannot shut down a number the
    // system has since given to something else.
    int fd = -1;
    std::thread fio;
    std::atomic<bool> terminou{false};
  };
  // Guards `ligacoes` and the `fd` of its elements. It is not recursive: do not call
  // DerrubarTodas, Recolher or ConexoesAbertas while holding it.
  mutable std::mutex trava;
  std::list<Ligacao> ligacoes;

  void Aceitar();
  // One SQL Server Browser request (CLNT_UCAST_INST) answered with SVR_RESP.
  void ResponderNavegador();
  void Atender(Ligacao& l);
  void DerrubarTodas();
  void Recolher();  // joins the threads of ended connections
};

namespace {

constexpr const char* kNomeServidor = "TSQLTESTE";

void Registrar(const std::string& linha) {
  std::fprintf(stderr, "servidor-tsql-teste: %s\n", linha.c_str());
}

// One client connection: reading and writing messages, and its session.
class Cliente {
 public:
  // The socket is borrowed: Atender closes it after this object is gone.
  Cliente(ServidorTDS::Estado& e, int fd) : e_(e), fd_(fd) {}
  ~Cliente() {
    // SSL_free also frees entrada_ and saida_, whose ownership SSL_set_bio passed to ssl_.
    if (ssl_) SSL_free(ssl_);
  }

  void Rodar();

 private:
  bool Ler(uint8_t& tipo, std::string& dados);
  bool LerTudo(void* p, size_t n);
  // TLS: the handshake inside pre-login packets; then the session's bytes
  // go through ssl_ (memory BIOs), `claro_` holding what was read and
  // decrypted but not yet taken.
  bool Aperto(const std::string& ola);
  // Set by PreLogin. It lets Rodar take a second pre-login message as the start of a TLS
  // handshake.
  bool cifraAcordada_ = false;
  void EnviarBruto(const std::string& bytes);
  bool LerCifrado(bool esperar);
  void Despejar();
  SSL* ssl_ = nullptr;
  // Bytes from the client go into entrada_ for TLS to read; what TLS wants sent is collected from
  // saida_. TLS itself does not touch the socket.
  BIO* entrada_ = nullptr;
  BIO* saida_ = nullptr;
  // Turned on when the handshake is complete. Until then Ler and Enviar work in the clear, which
  // is how the handshake bytes travel inside pre-login packets.
  bool cifrada_ = false;
  std::string claro_;
  void Enviar(uint8_t tipo, const std::string& dados);
  void EnviarResposta(Escritor& e) { Enviar(tds::kResposta, e.Dados()); }

  bool PreLogin(const std::string& dados);
  bool Login(const std::string& dados);
  void Requisicao(uint8_t tipo, const std::string& dados);

  void LoteSQL(const std::string& dados, Escritor& e);
  void Rpc(const std::string& dados, Escritor& e);
  void Transacao(const std::string& dados, Escritor& e);

  // Runs `lote` (with `parametros`) and writes its answer: DONE tokens when
  // `emProcedimento` is false, DONEINPROC otherwise.
  void Lote(Escritor& e, const std::string& lote, const std::vector<dao::Valor>& parametros,
            bool emProcedimento);
  void Passos(Escritor& e, const std::vector<PassoTSQL>& passos, bool emProcedimento, bool ultimo);
  // A procedure call, from RPC or from an EXEC batch: its answer ends with
  // RETURNSTATUS, the output parameters and DONEPROC; an unknown name is 2812.
  void Procedimento(Escritor& e, const std::string& nome, std::vector<Parametro> args,
                    bool maisDepois);
  void Executar(Escritor& e, const std::string& stmt, const std::string& definicoes,
                const std::vector<Parametro>& valores);
  // ENVCHANGE of a transaction begun or ended by the batch just run.
  void MudancasDeTransacao(Escritor& e, bool antes);

  size_t TamanhoAllHeaders(const std::string& dados);

  ServidorTDS::Estado& e_;
  int fd_;
  // Size of a packet with its 8-byte header. Login changes it after its own answer is sent.
  int tamanhoPacote_ = 4096;
  std::string usuario_;
  std::unique_ptr<SessaoTSQL> sessao_;
  std::string baseAnunciada_;  // the database the client was last told of
  // The texts given to sp_prepare or sp_prepexec. Nothing is compiled: Executar tokenizes both
  // again at every execution.
  struct Preparada {
    std::string stmt;
    std::string definicoes;
  };
  std::map<int32_t, Preparada> preparadas_;
  int32_t proximaPreparada_ = 1;
  // True once an attention (or the end of the connection) waits in the
  // socket; looked for without reading it, at most every millisecond unless
  // `agora`.
  bool Cancelada(bool agora);
  // Stays true for the rest of the request once set; Requisicao clears it for the next one.
  bool cancelar_ = false;
  // Tells the two reasons for `cancelar_` apart: true when an attention still has to be read,
  // false when the connection ended.
  bool atencaoPendente_ = false;
  std::chrono::steady_clock::time_point ultimaOlhada_;
  uint8_t numeroPacote_ = 1;
};

// send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the whole test process. A failure is not reported to
// the caller.
void Cliente::EnviarBruto(const std::string& bytes) {
  const char* p = bytes.data();
  size_t resta = bytes.size();
  while (resta) {
    ssize_t k = send(fd_, p, resta, MSG_NOSIGNAL);
    if (k <= 0) return;
    p += k;
    resta -= static_cast<size_t>(k);
  }
}

// What TLS has to send, sent as it stands (after the handshake).
void Cliente::Despejar() {
  char b[16384];
  std::string bytes;
  for (int n; (n = BIO_read(saida_, b, sizeof b)) > 0;) bytes.append(b, static_cast<size_t>(n));
  EnviarBruto(bytes);
}

// Reads TLS records off the socket into claro_; false at the end of the
// connection (or, without `esperar`, when nothing is there now).
bool Cliente::LerCifrado(bool esperar) {
  // SSL_read is tried before the socket, because entrada_ may already hold a whole record from an
  // earlier recv; waiting on the socket first could block with data at hand.
  for (;;) {
    char b[16384];
    const int n = SSL_read(ssl_, b, sizeof b);
    if (n > 0) {
      claro_.append(b, static_cast<size_t>(n));
      return true;
    }
    const int erro = SSL_get_error(ssl_, n);
    // WANT_READ means that entrada_ ran dry before a record was complete. Other results, such as
    // the peer's TLS close, end the reading.
    if (erro != SSL_ERROR_WANT_READ) return false;
    const ssize_t k = recv(fd_, b, sizeof b, esperar ? 0 : MSG_DONTWAIT);
    if (k <= 0) return false;
    BIO_write(entrada_, b, static_cast<int>(k));
  }
}

// Server side of the handshake. `ola` is the payload of the pre-login message Rodar has already
// read; each further round sends what TLS produced and reads one more pre-login message.
bool Cliente::Aperto(const std::string& ola) {
  ssl_ = SSL_new(e_.tls);
  entrada_ = BIO_new(BIO_s_mem());
  saida_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_, entrada_, saida_);
  SSL_set_accept_state(ssl_);
  BIO_write(entrada_, ola.data(), static_cast<int>(ola.size()));
  for (;;) {
    const int r = SSL_do_handshake(ssl_);
    std::string bytes;
    char b[16384];
    for (int n; (n = BIO_read(saida_, b, sizeof b)) > 0;) bytes.append(b, static_cast<size_t>(n));
    // Sent before looking at `r`: the call that completes the handshake may also produce the
    // server's last bytes, and a failed one may leave an alert. The client needs either of them.
    if (!bytes.empty()) Enviar(tds::kPreLogin, bytes);
    if (r == 1) break;
    if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ) {
      Registrar("TLS handshake failed");
      return false;
    }
    uint8_t tipo;
    std::string dados;
    if (!Ler(tipo, dados) || tipo != tds::kPreLogin) return false;
    BIO_write(entrada_, dados.data(), static_cast<int>(dados.size()));
  }
  // From here on LerTudo and Enviar go through ssl_. Setting it any earlier would encrypt the
  // handshake's own packets.
  cifrada_ = true;
  return true;
}

// Reads exactly `n` bytes or fails. With TLS a record may bring more than was asked for; the
// surplus stays in claro_ for the next call.
bool Cliente::LerTudo(void* p, size_t n) {
  char* c = static_cast<char*>(p);
  if (cifrada_) {
    while (claro_.size() < n)
      if (!LerCifrado(true)) return false;
    std::memcpy(c, claro_.data(), n);
    claro_.erase(0, n);
    return true;
  }
  while (n) {
    ssize_t k = recv(fd_, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Joins the packets of one message. Header byte 0 is the type, byte 1 the status, bytes 2 and 3
// the big-endian length with the header: 0x00 0x1A is 26, so 18 bytes of data follow. False means
// that the connection is to end.
bool Cliente::Ler(uint8_t& tipo, std::string& dados) {
  dados.clear();
  for (;;) {
    unsigned char h[8];
    if (!LerTudo(h, 8)) return false;
    size_t tamanho = (h[2] << 8) | h[3];
    // The length counts the header itself; a smaller one would make `tamanho - 8` wrap around.
    if (tamanho < 8) return false;
    tipo = h[0];
    size_t antes = dados.size();
    dados.resize(antes + tamanho - 8);
    if (tamanho > 8 && !LerTudo(&dados[antes], tamanho - 8)) return false;
    // Status bit 0x01 marks the last packet of the message.
    if (h[1] & 0x01) return true;
    if (dados.size() > (64u << 20)) return false;  // no message of ours is that large
  }
}

// Cuts `dados` into packets. With a size of 4096, 5000 bytes go as 4088 and 912, with total
// lengths of 4096 and 920 (0x03 0x98), and the second one carries the end flag.
void Cliente::Enviar(uint8_t tipo, const std::string& dados) {
  size_t max = static_cast<size_t>(tamanhoPacote_) - 8;
  size_t pos = 0;
  std::string saida;
  // A do-while, so that an empty message still goes out as one packet of just a header with the
  // end flag.
  do {
    size_t n = std::min(max, dados.size() - pos);
    bool fim = pos + n == dados.size();
    size_t total = n + 8;
    saida.push_back(static_cast<char>(tipo));
    saida.push_back(fim ? 0x01 : 0x00);
    saida.push_back(static_cast<char>(total >> 8));
    saida.push_back(static_cast<char>(total & 0xFF));
    saida.push_back(0);
    saida.push_back(52);  // the session's process id
    // Numbering starts at 1 in every message and, being one byte, goes from 255 to 0.
    saida.push_back(static_cast<char>(numeroPacote_++));
    saida.push_back(0);
    saida.append(dados, pos, n);
    pos += n;
  } while (pos < dados.size());
  numeroPacote_ = 1;
  if (cifrada_) {
    SSL_write(ssl_, saida.data(), static_cast<int>(saida.size()));
    // SSL_write only puts the records into saida_; without this call nothing would reach the
    // client.
    Despejar();
    return;
  }
  EnviarBruto(saida);
}

// Drives the connection through its states. Returning from any point ends it: Atender then closes
// the socket.
void Cliente::Rodar() {
  FalhaTDS falha = static_cast<FalhaTDS>(e_.falha.load());
  if (falha == FalhaTDS::FecharAoAceitar || e_.caido) return;
  uint8_t tipo;
  std::string dados;
  // Reading on and throwing the messages away keeps the client waiting, yet lets this thread
  // notice when the client gives up.
  if (falha == FalhaTDS::NuncaResponder) {
    while (Ler(tipo, dados)) {
    }
    return;
  }
  if (!Ler(tipo, dados)) return;
  // The pre-login is optional: a client whose first message is LOGIN7 goes straight to Login.
  if (tipo == tds::kPreLogin) {
    if (!PreLogin(dados)) return;
    if (!Ler(tipo, dados)) return;
    // A TLS handshake in pre-login packets, after an answer that agreed to it.
    if (tipo == tds::kPreLogin && e_.tls && cifraAcordada_) {
      if (!Aperto(dados)) return;
      if (!Ler(tipo, dados)) return;
    }
  }
  if (tipo != tds::kLogin7) {
    if (tipo == tds::kPreLogin)
      Registrar("the client began an encrypted session, which this server does not offer");
    return;
  }
  if (!Login(dados)) return;
  // `parando` is looked at between messages. A thread blocked inside Ler is woken by the shutdown
  // in DerrubarTodas.
  while (!e_.parando && Ler(tipo, dados)) {
    if (static_cast<FalhaTDS>(e_.falha.load()) == FalhaTDS::NuncaResponder) continue;
    // An attention that arrives with no request running, for instance just after the answer went
    // out, is still acknowledged. It is handled ahead of the fault counter, so it does not use up
    // a request.
    if (tipo == tds::kAtencao) {
      Escritor e;
      tds::Done(e, tds::kDone, tds::kDoneAtencao, 0, 0);
      EnviarResposta(e);
      continue;
    }
    if (e_.caido) return;
    // fetch_sub gives the value before the subtraction: with 2 requests left, two are answered and
    // the third, which finds 0, trips. The counter is shared by the connections, and the `&&`
    // keeps it untouched in other modes.
    if (static_cast<FalhaTDS>(e_.falha.load()) == FalhaTDS::CairAposLotes &&
        e_.restantes.fetch_sub(1) <= 0) {
      // Set before the connections are dropped, so that a client reconnecting at once is turned
      // away as well.
      e_.caido = true;
      e_.DerrubarTodas();
      return;
    }
    if (static_cast<FalhaTDS>(e_.falha.load()) == FalhaTDS::Lixo) {
      // The length is spelled out because the third byte is zero and would end the string early.
      // The packet around it is well formed, so the client gets as far as reading the contents.
      Enviar(tds::kResposta, std::string("\x07\x3F\x00\x12 isto nao e TDS \xFF\xFE", 22));
      continue;
    }
    Requisicao(tipo, dados);
  }
}

// ---- pre-login and login -------------------------------------------------

bool Cliente::PreLogin(const std::string& dados) {
  // Options: token, offset (big-endian), length (big-endian); 0xFF ends.
  int cifra = 0;  // ENCRYPT_OFF
  // The bound keeps the five bytes of an option entry inside the message.
  for (size_t i = 0; i + 4 < dados.size() && static_cast<uint8_t>(dados[i]) != 0xFF; i += 5) {
    uint8_t token = static_cast<uint8_t>(dados[i]);
    size_t pos = (static_cast<uint8_t>(dados[i + 1]) << 8) | static_cast<uint8_t>(dados[i + 2]);
    size_t n = (static_cast<uint8_t>(dados[i + 3]) << 8) | static_cast<uint8_t>(dados[i + 4]);
    // Only the encryption option is used. One whose offset falls outside the message is ignored,
    // which leaves the value at ENCRYPT_OFF.
    if (token == 0x01 && n >= 1 && pos < dados.size()) cifra = static_cast<uint8_t>(dados[pos]);
  }
  // ENCRYPT_OFF 0, ENCRYPT_ON 1, ENCRYPT_NOT_SUP 2, ENCRYPT_REQ 3. With a
  // certificate: a client that asks gets encryption (ON); one that would go
  // on in the clear does unless the server forces it (REQ).
  uint8_t resposta = 0x02;
  if (e_.tls) {
    if (cifra == 0x01 || cifra == 0x03)
      resposta = 0x01;
    else if (e_.opcoes.forcarCifra)
      resposta = 0x03;
  }
  // A handshake will follow if the answer is ON, or if it is REQ and the client did not say that
  // it cannot encrypt. Rodar relies on this to tell a handshake from a stray pre-login.
  cifraAcordada_ = resposta == 0x01 || (resposta == 0x03 && cifra != 0x02);
  // 0x03E8 is 1000: version 16.0.1000, in line with what ResponderNavegador announces.
  const uint8_t versao[6] = {16, 0, 0x03, 0xE8, 0, 0};
  struct Opcao {
    uint8_t token;
    std::string valor;
  };
  std::vector<Opcao> opcoes = {
      {0x00, std::string(reinterpret_cast<const char*>(versao), 6)},
      {0x01, std::string(1, static_cast<char>(resposta))},
      {0x02, std::string(1, '\0')},
      {0x03, std::string()},
      {0x04, std::string(1, '\0')},
  };
  std::string cabeca, corpo;
  // Offsets count from the start of the message, so the values begin after the table: 5 options of
  // 5 bytes and the 0xFF give 26. The version is then at 26, the encryption answer at 32 and the
  // next value at 33.
  size_t base = opcoes.size() * 5 + 1;
  for (const Opcao& o : opcoes) {
    size_t pos = base + corpo.size();
    cabeca.push_back(static_cast<char>(o.token));
    cabeca.push_back(static_cast<char>(pos >> 8));
    cabeca.push_back(static_cast<char>(pos & 0xFF));
    cabeca.push_back(static_cast<char>(o.valor.size() >> 8));
    cabeca.push_back(static_cast<char>(o.valor.size() & 0xFF));
    corpo += o.valor;
  }
  cabeca.push_back(static_cast<char>(0xFF));
  Enviar(tds::kResposta, cabeca + corpo);
  // ENCRYPT_ON and ENCRYPT_REQ: the client will not go on in the clear and
  // ends the connection on the answer ENCRYPT_NOT_SUP, with an error of its
  // own; the reason is told here.
  if (!e_.tls && (cifra == 0x01 || cifra == 0x03))
    Registrar(
        "connection refused: the client requires encryption, which this server does not offer");
  // Checked after the answer has gone out, so that the client sees ENCRYPT_REQ before the
  // connection ends.
  if (resposta == 0x03 && cifra == 0x02) {
    Registrar("connection refused: this server requires encryption, which the client cannot do");
    return false;
  }
  return true;
}

// Reads LOGIN7, checks user, password and database, opens the session and sends the login answer.
// False ends the connection: without an answer if the message is malformed, after an error message
// if the login is refused.
bool Cliente::Login(const std::string& dados) {
  std::string usuario, senha, idioma, banco, estacao, aplicativo;
  uint32_t pacote = 4096;
  try {
    Leitor l(dados);
    l.U32();  // length
    l.U32();  // TDS version
    pacote = l.U32();
    // Each text is described in the fixed part by a position and a length at `offsetPos`. The
    // length counts UTF-16 units, hence twice as many bytes.
    auto campo = [&](size_t offsetPos, bool cifrado) {
      Leitor c(dados, offsetPos);
      uint16_t pos = c.U16();
      uint16_t n = c.U16();
      Leitor v(dados, pos);
      std::string b = v.Bytes(static_cast<size_t>(n) * 2);
      if (cifrado)
        for (char& x : b) {
          // Undoes the client's scrambling of the password, which swaps the halves of each byte
          // and then XORs with 0xA5. For 'a' (0x61) the client sends 0xB3; the XOR gives 0x16 and
          // the swap 0x61 again.
          uint8_t y = static_cast<uint8_t>(x) ^ 0xA5;
          x = static_cast<char>(((y & 0x0F) << 4) | (y >> 4));
        }
      return tds::DeUtf16(b);
    };
    estacao = campo(36, false);
    aplicativo = campo(48, false);
    usuario = campo(40, false);
    senha = campo(44, true);
    idioma = campo(64, false);
    banco = campo(68, false);
  } catch (const tds::ErroProtocolo&) {
    return false;
  }
  Escritor e;
  // The user name is compared without regard to case, the password exactly.
  bool aceito = texto::IguaisSemCaixa(usuario, e_.opcoes.usuario) && senha == e_.opcoes.senha;
  if (!aceito) {
    MensagemTSQL m;
    m.numero = 18456;
    m.classe = 14;
    m.texto = "Login failed for user '" + usuario + "'.";
    tds::Mensagem(e, m, kNomeServidor);
    tds::Done(e, tds::kDone, tds::kDoneErro, 0, 0);
    EnviarResposta(e);
    return false;
  }
  usuario_ = usuario;
  // Counted as soon as the password is accepted, so an encrypted login refused below for its
  // database counts too.
  if (cifrada_) ++e_.cifrados;
  if (banco.empty()) banco = e_.opcoes.banco;
  // SQL Server 4060: a login that names a database the server does not have
  // fails, and is followed by the login's own failure (18456).
  if (!tsql::BaseExiste(banco)) {
    MensagemTSQL m;
    m.numero = 4060;
    m.classe = 11;
    m.texto = "Cannot open database \"" + banco + "\" requested by the login. The login failed.";
    tds::Mensagem(e, m, kNomeServidor);
    m.numero = 18456;
    m.classe = 14;
    m.texto = "Login failed for user '" + usuario + "'.";
    tds::Mensagem(e, m, kNomeServidor);
    tds::Done(e, tds::kDone, tds::kDoneErro, 0, 0);
    EnviarResposta(e);
    Registrar("login refused: database '" + banco + "' does not exist");
    return false;
  }
  sessao_ = std::make_unique<SessaoTSQL>(banco);
  if (!idioma.empty()) sessao_->DefinirIdioma(idioma);
  sessao_->DefinirCliente(aplicativo, estacao);
  // A requested size outside 512 to 32767, zero included, falls back to 4096.
  if (pacote < 512 || pacote > 32767) pacote = 4096;

  tds::EnvChange(e, 1, sessao_->Base(), "master");
  // Kept as the "old" value for the ENVCHANGE that Passos sends at the next change of database.
  baseAnunciada_ = sessao_->Base();
  MensagemTSQL m;
  m.classe = 0;
  m.estado = 1;
  m.numero = 5701;
  m.texto = "Changed database context to '" + sessao_->Base() + "'.";
  tds::Mensagem(e, m, kNomeServidor);
  tds::EnvChangeBytes(e, 7, std::string(reinterpret_cast<const char*>(tds::kColacao), 5), "");
  tds::EnvChange(e, 2, sessao_->Idioma(), "");
  m.numero = 5703;
  m.texto = "Changed language setting to " + sessao_->Idioma() + ".";
  tds::Mensagem(e, m, kNomeServidor);
  tds::LoginAck(e);
  // Type 4 tells the client the packet size, new and old, from which both sides take the size of
  // later messages.
  tds::EnvChange(e, 4, std::to_string(pacote), std::to_string(tamanhoPacote_));
  tds::Done(e, tds::kDone, tds::kDoneFinal, 0, 0);
  EnviarResposta(e);
  // Assigned after the answer is sent: the login answer itself must still go in packets of the old
  // size.
  tamanhoPacote_ = static_cast<int>(pacote);
  return true;
}

// ---- requests ------------------------------------------------------------

size_t Cliente::TamanhoAllHeaders(const std::string& dados) {
  // TDS 7.2 and later: the request begins with ALL_HEADERS, its total length
  // first; a length that cannot be one means there are none.
  if (dados.size() < 4) return 0;
  Leitor l(dados);
  // Without headers these four bytes are text: a batch starting with "SE" reads as 0x00450053,
  // over four million, normally far more than the message holds, so 0 is returned.
  uint32_t total = l.U32();
  if (total < 4 || total > dados.size()) return 0;
  if (total >= 8) {
    uint32_t primeiro = l.U32();
    // A second test of plausibility: the first header has to fit in what the total leaves. A usual
    // block has a total of 22 and one header of 18, which passes because 18 is not above 22 - 4.
    if (primeiro > total - 4) return 0;
  }
  return total;
}

// Runs one request and sends its one reply. Nothing is sent while it runs: the tokens gather in
// `e`, so that an error or an attention can still replace the whole answer.
void Cliente::Requisicao(uint8_t tipo, const std::string& dados) {
  ++e_.requisicoes;
  // Reset for each request; otherwise an attention that stopped an earlier one would stop this one
  // too.
  cancelar_ = false;
  atencaoPendente_ = false;
  ultimaOlhada_ = std::chrono::steady_clock::now();
  Escritor e;
  try {
    // The delay is slept in slices of 10 ms, so that an attention cuts it short: 25 ms take three
    // slices.
    for (int esperado = 0; esperado < e_.atrasoMs && !Cancelada(true); esperado += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Cancelada(true)) {
      if (tipo == tds::kLoteSQL)
        LoteSQL(dados, e);
      else if (tipo == tds::kRPC)
        Rpc(dados, e);
      else if (tipo == tds::kTransacao)
        Transacao(dados, e);
      else
        throw tds::ErroProtocolo("unknown request type " + std::to_string(tipo));
    }
  } catch (const tds::ErroProtocolo& x) {
    // Drops tokens written before the failure, so that the client gets one complete answer of a
    // message and a DONE with the error flag.
    e = Escritor();
    MensagemTSQL m;
    m.numero = 4002;
    m.classe = 16;
    m.texto = std::string("The incoming tabular data stream (TDS) protocol stream is incorrect. ") +
              x.what();
    tds::Mensagem(e, m, kNomeServidor);
    tds::Done(e, tds::kDone, tds::kDoneErro, 0, 0);
  } catch (const std::exception& x) {
    e = Escritor();
    MensagemTSQL m;
    m.numero = 50000;
    m.texto = x.what();
    tds::Mensagem(e, m, kNomeServidor);
    tds::Done(e, tds::kDone, tds::kDoneErro, 0, 0);
  } catch (...) {
    e = Escritor();
    MensagemTSQL m;
    m.numero = 50000;
    m.texto = "The request failed.";
    tds::Mensagem(e, m, kNomeServidor);
    tds::Done(e, tds::kDone, tds::kDoneErro, 0, 0);
  }
  if (cancelar_) {
    if (!atencaoPendente_) return;  // the client went away
    uint8_t t;
    std::string d;
    // Cancelada only looked at the attention. It is taken off the connection here; left there,
    // Rodar would read it as the next message and acknowledge it a second time.
    if (!Ler(t, d)) return;
    atencaoPendente_ = false;
    // Whatever the batch produced up to the attention is thrown away.
    e = Escritor();
    tds::Done(e, tds::kDone, tds::kDoneAtencao, 0, 0);
  }
  EnviarResposta(e);
}

bool Cliente::Cancelada(bool agora) {
  if (cancelar_) return true;
  auto t = std::chrono::steady_clock::now();
  // The batch may ask very often, so the clock is checked first and the system calls are made at
  // most once per millisecond.
  if (!agora && t - ultimaOlhada_ < std::chrono::milliseconds(1)) return false;
  ultimaOlhada_ = t;
  if (cifrada_) {
    // The next message's header is in the decrypted bytes, once read.
    if (claro_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout of 0 makes poll return at once: nothing waiting means that the request goes on.
      if (poll(&p, 1, 0) <= 0) return false;
      if (!LerCifrado(false) && claro_.empty()) {
        cancelar_ = true;  // the end of the connection
        return true;
      }
      if (claro_.empty()) return false;
    }
    // Ler takes whole packets, so claro_ begins at a packet boundary and its first byte is the
    // type of the next message.
    if (static_cast<uint8_t>(claro_[0]) != tds::kAtencao) return false;
    atencaoPendente_ = true;
    cancelar_ = true;
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  unsigned char h[8];
  // MSG_PEEK leaves the bytes in the socket for Ler, whether they are an attention or the next
  // request.
  ssize_t n = recv(fd_, h, sizeof h, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  // Another request sent ahead waits its turn; only an attention or the
  // end of the connection stops this one.
  if (n > 0 && h[0] != tds::kAtencao) return false;
  // `n` is 0 when the client closed and negative on an error. Both stop the batch with nothing to
  // acknowledge.
  atencaoPendente_ = n > 0;
  cancelar_ = true;
  return true;
}

// Compares the state before and after the batch, so it reports the net change: a batch that begins
// and commits its own transaction sends nothing.
void Cliente::MudancasDeTransacao(Escritor& e, bool transacaoAntes) {
  bool agora = sessao_->EmTransacao();
  // The length is given because of the zero bytes. The same descriptor serves each transaction,
  // since a session has at most one open as seen here.
  static const std::string descritor("\x01\0\0\0\0\0\0\0", 8);
  if (agora && !transacaoAntes) tds::EnvChangeBytes(e, 8, descritor, "");
  if (!agora && transacaoAntes) tds::EnvChangeBytes(e, 9, "", descritor);
}

// Writes the steps of a batch already run. Each step gives its messages, then its result set if it
// has one, then its own DONE or DONEINPROC.
void Cliente::Passos(Escritor& e, const std::vector<PassoTSQL>& passos, bool emProcedimento,
                     bool ultimo) {
  for (size_t i = 0; i < passos.size(); ++i) {
    const PassoTSQL& p = passos[i];
    for (const MensagemTSQL& m : p.mensagens) {
      // A change of database is told twice, as an ENVCHANGE for the driver and as the message for
      // the user. "Changed database context to 'vendas'." gives vendas.
      if (m.numero == 5701) {
        // The new name is the one between the quotes of the message.
        size_t a = m.texto.find('\''), b = m.texto.rfind('\'');
        std::string nova = m.texto.substr(a + 1, b - a - 1);
        tds::EnvChange(e, 1, nova, baseAnunciada_);
        baseAnunciada_ = nova;
      }
      if (m.numero == 5703) tds::EnvChange(e, 2, sessao_->Idioma(), "");
      tds::Mensagem(e, m, kNomeServidor);
    }
    // The column description must come before the rows. It is sent for a result without rows too,
    // so that the client learns the columns.
    if (p.temConjunto) {
      tds::ColMetadata(e, p.colunas);
      for (const std::vector<dao::Valor>& linha : p.linhas) tds::Linha(e, p.colunas, linha);
    }
    uint16_t estado = 0;
    if (p.erro) estado |= tds::kDoneErro;
    // A negative count means that the step has none: the flag stays off and 0 is sent in its
    // place.
    if (p.contagem >= 0) estado |= tds::kDoneContagem;
    // The client reads on while this flag is set. In a plain batch of two steps the first has it
    // and the second does not; inside a procedure both do, because DONEPROC is still to come.
    if (emProcedimento || !ultimo || i + 1 < passos.size()) estado |= tds::kDoneMais;
    tds::Done(e, emProcedimento ? tds::kDoneInProc : tds::kDone, estado, p.comando,
              p.contagem >= 0 ? static_cast<uint64_t>(p.contagem) : 0);
  }
}

void Cliente::Lote(Escritor& e, const std::string& lote, const std::vector<dao::Valor>& parametros,
                   bool emProcedimento) {
  bool transacaoAntes = sessao_->EmTransacao();
  // The batch runs to its end, or until the callback reports a cancellation, before any of its
  // tokens are written.
  RespostaTSQL r = sessao_->Executar(lote, parametros, [this] { return Cancelada(false); });
  MudancasDeTransacao(e, transacaoAntes);
  Passos(e, r.passos, emProcedimento, true);
  // A batch without steps, such as an empty one, still owes the client a DONE. In a procedure
  // DONEPROC takes that role.
  if (r.passos.empty() && !emProcedimento) tds::Done(e, tds::kDone, tds::kDoneFinal, 0, 0);
}

// An EXEC batch of one procedure call: "EXEC name args", "name args", with
// args "value" or "@name = value", values literals, NULL or DEFAULT.
bool LerChamada(const std::string& lote, std::string& nome, std::vector<Parametro>& args) {
  std::vector<tsql::Token> t;
  try {
    // Text that cannot be tokenized is not taken as a call; it goes to Lote, which is where errors
    // in a batch are reported.
    t = tsql::Tokenizar(lote);
  } catch (...) {
    return false;
  }
  // The indexing below depends on the token list ending with a Fim token.
  size_t i = 0;
  if (t[i].EhPalavra("EXEC") || t[i].EhPalavra("EXECUTE")) ++i;
  if (!t[i].EhNome()) return false;
  nome = t[i].texto;
  ++i;
  // Just the last part of a qualified name is kept: "master.dbo.sp_x" gives "sp_x".
  while (t[i].EhSimbolo(".") && t[i + 1].EhNome()) {  // master.dbo.sp_x
    nome = t[i + 1].texto;
    i += 2;
  }
  // The catalog is asked without arguments merely to learn whether it knows the name. Calls to
  // other names are left to Lote.
  if (!tds::Catalogo(nome, {}, "").has_value() && texto::Minusculas(nome) != "sp_executesql")
    return false;
  while (t[i].tipo != tsql::TipoToken::Fim) {
    Parametro p;
    if (t[i].tipo == tsql::TipoToken::Variavel && t[i + 1].EhSimbolo("=")) {
      p.nome = t[i].texto;
      i += 2;
    }
    const tsql::Token& v = t[i];
    if (v.tipo == tsql::TipoToken::Texto) {
      p.valor = dao::Valor(v.texto);
    } else if (v.tipo == tsql::TipoToken::Numero) {
      p.valor = dao::Valor(static_cast<int64_t>(std::stoll(v.texto)));
    } else if (v.EhPalavra("NULL") || v.EhPalavra("DEFAULT")) {
    } else {
      return false;
    }
    args.push_back(p);
    ++i;
    if (t[i].EhSimbolo(",")) {
      ++i;
    } else if (t[i].EhSimbolo(";")) {
      ++i;
      // A semicolon is accepted as the very last token. With another statement after it, the text
      // is a batch of several and not a single call.
      if (t[i].tipo != tsql::TipoToken::Fim) return false;
    } else if (t[i].tipo != tsql::TipoToken::Fim) {
      return false;
    }
  }
  return true;
}

void Cliente::LoteSQL(const std::string& dados, Escritor& e) {
  size_t inicio = TamanhoAllHeaders(dados);
  // The text is UTF-16, so an odd number of bytes after the headers cannot be right; Requisicao
  // turns this into message 4002.
  if ((dados.size() - inicio) % 2) throw tds::ErroProtocolo("a batch of an odd number of bytes");
  std::string lote = tds::DeUtf16(dados.substr(inicio));
  std::string nome;
  std::vector<Parametro> args;
  // When this fails, `nome` and `args` may be partly filled; they are dropped and the batch runs
  // from its original text.
  if (LerChamada(lote, nome, args)) {
    Procedimento(e, nome, args, false);
    tds::Done(e, tds::kDone, tds::kDoneFinal, 0, 0);
    return;
  }
  Lote(e, lote, {}, false);
}

// A request may hold several calls one after the other; each is run and answered in turn into the
// same reply.
void Cliente::Rpc(const std::string& dados, Escritor& e) {
  Leitor l(dados, TamanhoAllHeaders(dados));
  while (!l.Fim()) {
    std::string nome;
    uint16_t n = l.U16();
    // 0xFFFF in place of the name's length means that a procedure number follows: 10 is
    // sp_executesql, 13 sp_prepexec.
    if (n == 0xFFFF) {
      static const char* porNumero[] = {"",
                                        "sp_cursor",
                                        "sp_cursoropen",
                                        "sp_cursorprepare",
                                        "sp_cursorexecute",
                                        "sp_cursorprepexec",
                                        "sp_cursorunprepare",
                                        "sp_cursorfetch",
                                        "sp_cursoroption",
                                        "sp_cursorclose",
                                        "sp_executesql",
                                        "sp_prepare",
                                        "sp_execute",
                                        "sp_prepexec",
                                        "sp_prepexecrpc",
                                        "sp_unprepare"};
      uint16_t id = l.U16();
      // The test keeps a number above 15 from reading past the table.
      nome = id < 16 ? porNumero[id] : "";
    } else {
      nome = tds::DeUtf16(l.Bytes(static_cast<size_t>(n) * 2));
    }
    l.U16();  // option flags
    std::vector<Parametro> args;
    while (!l.Fim()) {
      // Looked at without being consumed. A parameter starts with the length of its name, and a
      // separator of calls stands in that same place, so the byte must be checked before
      // LerParametro takes it.
      uint8_t proximo = static_cast<uint8_t>(dados[l.Posicao()]);
      if (proximo == 0x80 || proximo == 0xFF) {  // the next call of the same request
        l.U8();
        break;
      }
      args.push_back(tds::LerParametro(l));
    }
    // The last argument tells the client through DONEPROC that the answer of another call follows.
    Procedimento(e, nome, std::move(args), !l.Fim());
  }
}

// The names of the parameters declared in "@P1 int, @P2 nvarchar(10) OUTPUT".
std::vector<std::string> NomesDeclarados(const std::string& definicoes) {
  std::vector<std::string> r;
  try {
    std::vector<tsql::Token> t = tsql::Tokenizar(definicoes);
    // Depth of parentheses, so that the comma in "@P1 decimal(10,2), @P2 int" does not count as
    // the start of a parameter.
    int nivel = 0;
    bool esperaNome = true;
    for (const tsql::Token& k : t) {
      if (k.EhSimbolo("(")) ++nivel;
      if (k.EhSimbolo(")")) --nivel;
      if (nivel == 0 && k.EhSimbolo(",")) esperaNome = true;
      // One variable is taken after each top-level comma; the rest of the declaration, type and
      // options, is skipped.
      if (esperaNome && k.tipo == tsql::TipoToken::Variavel) {
        r.push_back(tsql::Chave(k.texto));
        esperaNome = false;
      }
    }
  } catch (...) {
  }
  return r;
}

// Runs a parameterized statement inside a procedure call. Values are matched to declared names,
// then the uses of those names are replaced by markers for Lote.
void Cliente::Executar(Escritor& e, const std::string& stmt, const std::string& definicoes,
                       const std::vector<Parametro>& valores) {
  std::vector<std::string> nomes = NomesDeclarados(definicoes);
  std::map<std::string, dao::Valor> porNome;
  for (size_t k = 0; k < valores.size(); ++k) {
    // A value without a name belongs to the declaration at the same position; one beyond the
    // declarations is ignored. If a name comes twice, the later value stays.
    std::string n = valores[k].nome.empty() ? (k < nomes.size() ? nomes[k] : std::string())
                                            : tsql::Chave(valores[k].nome);
    if (!n.empty()) porNome[n] = valores[k].valor;
  }
  // Each use of a declared parameter becomes a "?" marker bound to its value.
  std::string lote;
  // One entry per marker, in order of appearance: "SELECT @a + @b + @a" becomes "SELECT ? + ? + ?"
  // with the values of a, b and a.
  std::vector<dao::Valor> ligados;
  try {
    std::vector<tsql::Token> t = tsql::Tokenizar(stmt);
    size_t copiado = 0;
    for (const tsql::Token& k : t) {
      // Working on tokens and not on the raw text leaves an "@" inside a string literal alone.
      if (k.tipo != tsql::TipoToken::Variavel) continue;
      auto p = porNome.find(tsql::Chave(k.texto));
      if (p == porNome.end()) {
        bool declarado = false;
        for (const std::string& n : nomes) declarado = declarado || n == tsql::Chave(k.texto);
        // A variable that is neither supplied nor declared as a parameter stays in the text, as
        // one the statement declares for itself must.
        if (!declarado) continue;
        MensagemTSQL m;
        m.numero = 8178;
        m.texto = "The parameterized query '(" + definicoes + ")" + stmt.substr(0, 40) +
                  "' expects the parameter '" + k.texto + "', which was not supplied.";
        tds::Mensagem(e, m, kNomeServidor, "");
        // The statement is not run. The "more" flag is set because Procedimento still writes
        // RETURNSTATUS and DONEPROC after this.
        tds::Done(e, tds::kDoneInProc, tds::kDoneErro | tds::kDoneMais, 0, 0);
        return;
      }
      // Copies the text since the previous parameter and puts the marker in its place; `bruto` is
      // the token as written, so its size is what has to be skipped.
      lote += stmt.substr(copiado, k.posicao - copiado) + "?";
      copiado = k.posicao + k.bruto.size();
      ligados.push_back(p->second);
    }
    lote += stmt.substr(copiado);
  } catch (...) {
    lote = stmt;  // let the batch report its own error
    // The original text has no markers of ours, so the values collected so far must not go with
    // it.
    ligados.clear();
  }
  Lote(e, lote, ligados, true);
}

// Answers one call, whatever its outcome: an error is written as a message and the closing tokens
// follow all the same. `nome` is in lower case for the comparisons, while most messages use the
// name as the client wrote it.
void Cliente::Procedimento(Escritor& e, const std::string& nomeChamado, std::vector<Parametro> args,
                           bool maisDepois) {
  std::string nome = texto::Minusculas(nomeChamado);
  auto texto = [&](size_t k) {
    return k < args.size() && !args[k].valor.EhNulo() ? args[k].valor.ComoTexto() : std::string();
  };
  // A missing or null argument reads as 0, which is no valid handle because they start at 1;
  // sp_execute then reports 8179.
  auto inteiro = [&](size_t k) -> int32_t {
    return k < args.size() && !args[k].valor.EhNulo()
               ? static_cast<int32_t>(args[k].valor.ComoInteiro())
               : 0;
  };
  // Arguments from `de` on; the test avoids forming an iterator past the end when fewer were sent.
  auto resto = [&](size_t de) {
    return de < args.size() ? std::vector<Parametro>(args.begin() + de, args.end())
                            : std::vector<Parametro>();
  };
  int32_t estado = 0;
  bool saidaHandle = false;
  int32_t handle = 0;
  // Writes the error and sets a nonzero status, which also puts the error flag on DONEPROC.
  auto falhar = [&](int32_t numero, const std::string& t) {
    MensagemTSQL m;
    m.numero = numero;
    m.texto = t;
    tds::Mensagem(e, m, kNomeServidor, nomeChamado);
    estado = -6;
  };
  if (nome == "sp_executesql") {
    if (args.empty()) {
      falhar(201,
             "Procedure or function 'sp_executesql' expects parameter '@statement', which "
             "was not supplied.");
    } else {
      Executar(e, texto(0), texto(1), resto(2));
    }
  } else if (nome == "sp_prepare" || nome == "sp_prepexec") {
    if (args.size() < 3) {
      falhar(201, "Procedure or function '" + nome +
                      "' expects parameter '@stmt', which was not "
                      "supplied.");
    } else {
      // The arguments are the handle to return, the declarations and the statement. The counter
      // only goes up, so a released handle is not given out again on this connection.
      handle = proximaPreparada_++;
      preparadas_[handle] = Preparada{texto(2), texto(1)};
      saidaHandle = true;
      if (nome == "sp_prepexec") Executar(e, texto(2), texto(1), resto(3));
    }
  } else if (nome == "sp_execute") {
    auto p = preparadas_.find(inteiro(0));
    if (p == preparadas_.end())
      falhar(8179,
             "Could not find prepared statement with handle " + std::to_string(inteiro(0)) + ".");
    else
      Executar(e, p->second.stmt, p->second.definicoes, resto(1));
  } else if (nome == "sp_unprepare") {
    // Releasing an unknown handle is not an error: erase then does nothing.
    preparadas_.erase(inteiro(0));
  } else if (std::optional<PassoTSQL> p = tds::Catalogo(nome, args, sessao_->Base())) {
    Passos(e, {*p}, true, true);
    if (p->erro) estado = -6;
  } else {
    falhar(2812, "Could not find stored procedure '" + nomeChamado + "'.");
  }
  tds::ReturnStatus(e, estado);
  // Returned under the name the client gave its first argument. That argument exists, because
  // `saidaHandle` is set only after at least three were counted.
  if (saidaHandle) tds::ReturnValueInt(e, 0, args[0].nome, handle);
  tds::Done(e, tds::kDoneProc, (maisDepois ? tds::kDoneMais : 0) | (estado ? tds::kDoneErro : 0),
            0xE0, 0);
}

// Transaction requests are run as the equivalent T-SQL, so the session keeps a single notion of
// the open transaction. Other kinds of request end as message 4002.
void Cliente::Transacao(const std::string& dados, Escritor& e) {
  Leitor l(dados, TamanhoAllHeaders(dados));
  uint16_t pedido = l.U16();
  const char* lote = pedido == 5   ? "BEGIN TRANSACTION"
                     : pedido == 7 ? "COMMIT TRANSACTION"
                     : pedido == 8 ? "ROLLBACK TRANSACTION"
                                   : nullptr;
  if (!lote) throw tds::ErroProtocolo("transaction request " + std::to_string(pedido));
  bool antes = sessao_->EmTransacao();
  RespostaTSQL r = sessao_->Executar(lote);
  bool agora = sessao_->EmTransacao();
  static const std::string descritor("\x01\0\0\0\0\0\0\0", 8);
  if (agora && !antes) tds::EnvChangeBytes(e, 8, descritor, "");
  // Here the request says how the transaction ended: ENVCHANGE 10 for a rollback, 9 for a commit.
  if (!agora && antes) tds::EnvChangeBytes(e, pedido == 8 ? 10 : 9, "", descritor);
  // The steps share a single DONE, so an error in any of their messages marks it.
  bool erro = false;
  for (const PassoTSQL& p : r.passos)
    for (const MensagemTSQL& m : p.mensagens) {
      tds::Mensagem(e, m, kNomeServidor);
      erro = erro || m.EhErro();
    }
  tds::Done(e, tds::kDone, erro ? tds::kDoneErro : 0, 0, 0);
}

}  // namespace

// ---- the listener --------------------------------------------------------

void ServidorTDS::Estado::Aceitar() {
  for (;;) {
    // The Browser socket comes last, so that poll can leave it out by being given a count of 2
    // when there is no instance.
    pollfd p[3] = {{ouvinte, POLLIN, 0}, {acordar, POLLIN, 0}, {navegador, POLLIN, 0}};
    if (poll(p, navegador >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (parando || (p[1].revents & POLLIN)) return;
    if (navegador >= 0 && (p[2].revents & POLLIN)) ResponderNavegador();
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept(ouvinte, nullptr, nullptr);
    if (fd < 0) continue;
    // Ended threads are joined here, at each new connection, so they do not pile up; those left
    // over are joined by Parar.
    Recolher();
    if (static_cast<FalhaTDS>(falha.load()) == FalhaTDS::FecharAoAceitar || caido) {
      close(fd);
      continue;
    }
    int um = 1;
    // Sends small replies at once instead of holding them back to be joined with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    // Held until the thread is stored in the element. Otherwise a very short connection could be
    // marked as ended, or be counted, while its entry is still being filled in.
    std::lock_guard<std::mutex> g(trava);
    ligacoes.emplace_back();
    Ligacao& l = ligacoes.back();
    l.fd = fd;
    l.fio = std::thread([this, &l] { Atender(l); });
  }
}

void ServidorTDS::Estado::ResponderNavegador() {
  char buf[1024];
  sockaddr_in de{};
  socklen_t n = sizeof de;
  const ssize_t lidos =
      recvfrom(navegador, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&de), &n);
  // A request is the byte 0x04 followed by the instance name, which may end in a zero byte.
  if (lidos < 2 || buf[0] != '\x04') return;
  std::string nome(buf + 1, static_cast<size_t>(lidos) - 1);
  if (!nome.empty() && nome.back() == '\0') nome.pop_back();
  if (!texto::IguaisSemCaixa(nome, opcoes.instancia)) return;  // as SQL Server: silence
  const std::string texto = std::string("ServerName;") + kNomeServidor + ";InstanceName;" +
                            opcoes.instancia + ";IsClustered;No;Version;16.0.1000.6;tcp;" +
                            std::to_string(porta) + ";;";
  std::string resposta(1, '\x05');
  // The length goes low byte first: a text of 100 bytes gives 0x64 0x00.
  resposta += static_cast<char>(texto.size() & 0xFF);
  resposta += static_cast<char>(texto.size() >> 8);
  resposta += texto;
  sendto(navegador, resposta.data(), resposta.size(), 0, reinterpret_cast<sockaddr*>(&de), n);
}

void ServidorTDS::Estado::Atender(Ligacao& l) {
  // An exception leaving a thread's function would end the whole process, so whatever a connection
  // throws stops here.
  try {
    Cliente c(*this, l.fd);
    c.Rodar();
  } catch (const std::exception& x) {
    Registrar(std::string("connection ended: ") + x.what());
  } catch (...) {
    Registrar("connection ended by an unknown failure");
  }
  // Cliente, and its TLS state with it, is already gone at this point. Closing and marking happen
  // under one lock, so others see either an open socket or an ended connection.
  std::lock_guard<std::mutex> g(trava);
  shutdown(l.fd, SHUT_RDWR);
  close(l.fd);
  l.fd = -1;
  l.terminou = true;
}

// Shuts down without closing: the threads blocked in recv wake up, and each closes its own socket
// in Atender.
void ServidorTDS::Estado::DerrubarTodas() {
  std::lock_guard<std::mutex> g(trava);
  for (Ligacao& l : ligacoes)
    if (l.fd >= 0) shutdown(l.fd, SHUT_RDWR);
}

void ServidorTDS::Estado::Recolher() {
  std::list<Ligacao> fim;
  {
    std::lock_guard<std::mutex> g(trava);
    for (auto i = ligacoes.begin(); i != ligacoes.end();) {
      // Taken before the splice, because afterwards `i` belongs to the other list and its next
      // element is no longer one of `ligacoes`.
      auto j = std::next(i);
      if (i->terminou) fim.splice(fim.end(), ligacoes, i);
      i = j;
    }
  }
  // Joined outside the lock, so that other connections can end or be counted meanwhile.
  for (Ligacao& l : fim) l.fio.join();
}

// Sets up the certificate, the Browser socket and the listener, and starts the acceptor last, when
// everything it reads is in place. A failure is thrown as runtime_error.
ServidorTDS::ServidorTDS(OpcoesTDS opcoes) : e_(std::make_shared<Estado>()) {
  e_->opcoes = std::move(opcoes);
  // The default database is there from the start, as master is on a server.
  tsql::ABaseServidor(e_->opcoes.banco);
  if (!e_->opcoes.certificado.empty()) {
    e_->tls = SSL_CTX_new(TLS_server_method());
    // TDS 7.x carries TLS up to 1.2 in its pre-login packets.
    SSL_CTX_set_max_proto_version(e_->tls, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(e_->tls, e_->opcoes.certificado.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(e_->tls, e_->opcoes.chave.c_str(), SSL_FILETYPE_PEM) != 1) {
      // A constructor that throws is not followed by the destructor, so Parar would not free this.
      SSL_CTX_free(e_->tls);
      throw std::runtime_error("the certificate or its key cannot be read");
    }
  }
  if (!e_->opcoes.instancia.empty()) {
    // An address of its own, so that endpoints of tests running side by side
    // each have their own UDP port 1434.
    e_->navegador = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::random_device aleatorio;
    for (int tentativa = 0; tentativa < 50 && e_->navegador >= 0; ++tentativa) {
      // Both numbers lie between 2 and 251: 5 and 17 give 127.0.5.17. An address already in use on
      // port 1434 costs one of the 50 tries.
      const uint32_t x = 2 + aleatorio() % 250, y = 2 + aleatorio() % 250;
      e_->endereco = htonl((127u << 24) | (x << 8) | y);
      sockaddr_in u{};
      u.sin_family = AF_INET;
      u.sin_addr.s_addr = e_->endereco;
      u.sin_port = htons(1434);
      if (bind(e_->navegador, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) break;
      if (tentativa == 49) {
        close(e_->navegador);
        throw std::runtime_error("no loopback address with UDP port 1434 free");
      }
    }
  }
  e_->ouvinte = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (e_->ouvinte < 0) throw std::runtime_error("socket: cannot be created");
  int um = 1;
  // Lets a fixed port be bound again soon after an earlier run, while old connections are still in
  // TIME_WAIT.
  setsockopt(e_->ouvinte, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The same address as the Browser's, since its answer gives a port but no address.
  a.sin_addr.s_addr = e_->endereco;
  a.sin_port = htons(e_->opcoes.porta);
  if (bind(e_->ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(e_->ouvinte, 64) != 0) {
    close(e_->ouvinte);
    throw std::runtime_error("port " + std::to_string(e_->opcoes.porta) +
                             " of 127.0.0.1 cannot be listened on");
  }
  socklen_t n = sizeof a;
  getsockname(e_->ouvinte, reinterpret_cast<sockaddr*>(&a), &n);
  e_->porta = ntohs(a.sin_port);
  // Created before the thread starts, because Aceitar polls it from its first turn.
  e_->acordar = eventfd(0, EFD_CLOEXEC);
  Estado* e = e_.get();
  e_->aceitador = std::thread([e] { e->Aceitar(); });
}

ServidorTDS::~ServidorTDS() { Parar(); }

// The order matters: the acceptor is joined first, so no connection can be added; the open ones
// are then shut down, which wakes their threads, and those are joined last. A second call, such as
// the destructor's after an explicit stop, returns at once.
void ServidorTDS::Parar() {
  if (e_->parando.exchange(true)) return;
  uint64_t um = 1;
  if (write(e_->acordar, &um, sizeof um) < 0) {
  }
  e_->aceitador.join();
  close(e_->ouvinte);
  close(e_->acordar);
  if (e_->navegador >= 0) close(e_->navegador);
  if (e_->tls) SSL_CTX_free(e_->tls);
  e_->tls = nullptr;
  e_->DerrubarTodas();
  std::list<Estado::Ligacao> todas;
  {
    std::lock_guard<std::mutex> g(e_->trava);
    // The list is emptied under the lock and joined without it: each thread needs `trava` to
    // finish in Atender, so joining while holding it would never end.
    todas.splice(todas.end(), e_->ligacoes);
  }
  for (Estado::Ligacao& l : todas) l.fio.join();
}

uint16_t ServidorTDS::Porta() const { return e_->porta; }

std::string ServidorTDS::ConexaoODBC(const std::string& driver, const std::string& base) const {
  // Gives the real port, so the driver can connect without asking the Browser.
  return "ODBC;DRIVER={" + driver + "};SERVER=" + Endereco() +
         ";PORT=" + std::to_string(e_->porta) + ";DATABASE=" + base + ";UID=" + e_->opcoes.usuario +
         ";PWD=" + e_->opcoes.senha + ";TDS_Version=7.4;ClientCharset=UTF-8";
}

std::string ServidorTDS::Endereco() const {
  char b[INET_ADDRSTRLEN];
  in_addr x{};
  x.s_addr = e_->endereco;
  return inet_ntop(AF_INET, &x, b, sizeof b) ? b : "127.0.0.1";
}

// The mode is set last: a connection that sees it must already find the new counter. Clearing
// `caido` lets connections in again after an earlier trip.
void ServidorTDS::Falha(FalhaTDS falha, int n) {
  e_->restantes = n;
  e_->caido = false;
  e_->falha = static_cast<int>(falha);
}

// Counts what reached Requisicao, failed and cancelled requests included, but not attentions or
// messages consumed by a simulated fault.
int64_t ServidorTDS::Requisicoes() const { return e_->requisicoes; }
int64_t ServidorTDS::LoginsCifrados() const { return e_->cifrados; }

int ServidorTDS::ConexoesAbertas() const {
  std::lock_guard<std::mutex> g(e_->trava);
  int n = 0;
  // Ended connections may still be in the list, waiting to be joined, and are left out of the
  // count.
  for (const Estado::Ligacao& l : e_->ligacoes) n += l.terminou ? 0 : 1;
  return n;
}

// Also affects a delay already running, since Requisicao reads the value again at every slice.
void ServidorTDS::Atraso(int ms) { e_->atrasoMs = ms; }

}  // namespace teste
