// The TDS 7.4 encoding used by the test server's network endpoint: packets,
// the token stream it writes, and the values it reads from RPC requests.
//
// Packet (all messages):
//   offset size  field
//   0      1     type: 0x01 SQL batch, 0x03 RPC, 0x04 reply, 0x06 attention,
//                0x0E transaction manager, 0x10 LOGIN7, 0x12 pre-login
//   1      1     status: 0x01 end of message
//   2      2     length of the packet, header included (big-endian)
//   4      2     server process id (big-endian)
//   6      1     packet number, from 1
//   7      1     window (0)
// A message longer than the negotiated packet size goes in several packets.
//
// Integers inside a message are little-endian. Text is UTF-16LE except the
// values of varchar, char and text columns, which are Windows-1252 (the
// collation Latin1_General_CI_AS, LCID 0x0409).
//
// A row goes as ROW, or as NBCROW (a bitmap of its nulls first, the nulls
// left out) when it holds at least as many nulls as the bitmap has bytes.
//
// Result columns go as these wire types (all of the nullable kind):
//   int smallint tinyint bigint   INTN 0x26, 4/2/1/8 bytes
//   bit                           BITN 0x68
//   float / real                  FLTN 0x6D, 8/4 bytes
//   money / smallmoney            MONEYN 0x6E, 8/4 bytes
//   decimal / numeric             DECIMALN 0x6A / NUMERICN 0x6C
//   datetime / smalldatetime      DATETIMN 0x6F, 8/4 bytes
//   date / datetime2              DATEN 0x28 / DATETIME2N 0x2A (scale 7)
//   varchar(n) char(n)            BIGVARCHR 0xA7 / BIGCHAR 0xAF; varchar(max) as PLP
//   nvarchar(n) nchar(n)          NVARCHAR 0xE7 / NCHAR 0xEF; nvarchar(max) as PLP
//   text / ntext / image          TEXT 0x23 / NTEXT 0x63 / IMAGE 0x22
//   varbinary(n)                  BIGVARBIN 0xA5; varbinary(max) as PLP
//   uniqueidentifier              GUID 0x24 (the server keeps it as text)
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/valor.h"
#include "tests/support/servidor_tsql_sessao.h"

namespace teste::tds {

enum TipoPacote : uint8_t {
  kLoteSQL = 0x01,
  kRPC = 0x03,
  kResposta = 0x04,
  kAtencao = 0x06,
  kTransacao = 0x0E,
  kLogin7 = 0x10,
  kPreLogin = 0x12,
};

enum Token : uint8_t {
  kColMetadata = 0x81,
  kRow = 0xD1,
  kNbcRow = 0xD2,
  kDone = 0xFD,
  kDoneProc = 0xFE,
  kDoneInProc = 0xFF,
  kErro = 0xAA,
  kInfo = 0xAB,
  kEnvChange = 0xE3,
  kLoginAck = 0xAD,
  kReturnStatus = 0x79,
  kReturnValue = 0xAC,
};

// Status bits of DONE, DONEPROC and DONEINPROC.
enum : uint16_t {
  kDoneFinal = 0x00,
  kDoneMais = 0x01,
  kDoneErro = 0x02,
  kDoneContagem = 0x10,
  kDoneAtencao = 0x20,
};

// A message that cannot be read (too short, an unknown type).
struct ErroProtocolo : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// UTF-8 <-> UTF-16LE bytes.
std::string Utf16(const std::string& utf8);
std::string DeUtf16(const std::string& utf16le);

// The collation Latin1_General_CI_AS as five bytes.
extern const uint8_t kColacao[5];

// Writes a message's bytes.
class Escritor {
 public:
  void U8(uint8_t v) { b_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const std::string& s) { b_ += s; }
  void Bytes(const uint8_t* p, size_t n) { b_.append(reinterpret_cast<const char*>(p), n); }
  // A text with its length in characters in one byte (B_VARCHAR) or two (US_VARCHAR).
  void BVarchar(const std::string& utf8);
  void USVarchar(const std::string& utf8);
  // Overwrites two bytes at `pos` with `v` (a token's length, known at its end).
  void Remendar16(size_t pos, uint16_t v);
  size_t Tamanho() const { return b_.size(); }
  const std::string& Dados() const { return b_; }
  std::string& Dados() { return b_; }

 private:
  std::string b_;
};

// Reads a message's bytes; running past the end raises ErroProtocolo.
class Leitor {
 public:
  explicit Leitor(const std::string& b, size_t pos = 0) : b_(b), p_(pos) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::string Bytes(size_t n);
  std::string BVarchar();  // UTF-8
  size_t Posicao() const { return p_; }
  void Ir(size_t p) { p_ = p; }
  bool Fim() const { return p_ >= b_.size(); }
  size_t Resta() const { return p_ < b_.size() ? b_.size() - p_ : 0; }

 private:
  const std::string& b_;
  size_t p_;
};

// Tokens.
void EnvChange(Escritor& e, uint8_t tipo, const std::string& novo, const std::string& velho);
void EnvChangeBytes(Escritor& e, uint8_t tipo, const std::string& novo, const std::string& velho);
void Mensagem(Escritor& e, const MensagemTSQL& m, const std::string& servidor,
              const std::string& procedimento = "");
void Done(Escritor& e, uint8_t token, uint16_t estado, uint16_t comando, uint64_t linhas);
void LoginAck(Escritor& e);
void ReturnStatus(Escritor& e, int32_t valor);
void ColMetadata(Escritor& e, const std::vector<ColunaTSQLResultado>& colunas);
void Linha(Escritor& e, const std::vector<ColunaTSQLResultado>& colunas,
           const std::vector<dao::Valor>& valores);
// An output parameter of type int.
void ReturnValueInt(Escritor& e, uint16_t ordinal, const std::string& nome, int32_t valor);

// A parameter of an RPC request.
struct Parametro {
  std::string nome;  // with its "@", or empty
  uint8_t estado = 0;
  dao::Valor valor;
};
// Reads one parameter (name, status, TYPE_INFO, value).
Parametro LerParametro(Leitor& l);

// Day serial (days since 30 December 1899) <-> the wire's date parts.
double SerialDeDias1900(int32_t dias, double fracaoDia);

}  // namespace teste::tds
