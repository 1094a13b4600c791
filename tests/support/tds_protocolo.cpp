// The TDS encoding of the test server's endpoint (see tds_protocolo.h).
#include "tests/support/tds_protocolo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_decimal.h"

namespace teste::tds {

// Turns the test server's results into TDS tokens and RPC parameter bytes into dao::Valor. On the
// way out, FormaDe picks a wire form for a column; ColMetadata announces it and Linha works it out
// again for each value, so both must get the same column list or the client misreads the row. On
// the way in, LerParametro reads a parameter's type header and passes the raw value bytes to
// Numero or to the text converters. Both directions share the Wire codes, and Escritor and Leitor
// keep the byte order and position. Dates cross between a day serial from 30 December 1899 and the
// wire's own day counts.
const uint8_t kColacao[5] = {0x09, 0x04, 0xD0, 0x00, 0x00};

// Decodes one code point per pass and writes it as one or two little-endian units. U+1F600 less
// 0x10000 is 0xF600, which splits into D83D and DE00.
std::string Utf16(const std::string& s) {
  std::string r;
  r.reserve(s.size() * 2);
  auto par = [&](uint32_t u) {
    r.push_back(static_cast<char>(u & 0xFF));
    r.push_back(static_cast<char>(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if (c >= 0x80) {
      cp = 0xFFFD;  // a stray byte
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      par(0xD800 + (cp >> 10));
      par(0xDC00 + (cp & 0x3FF));
    } else {
      par(cp);
    }
  }
  return r;
}

// Joins a high surrogate with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = U+1F600. An odd last byte is ignored.
std::string DeUtf16(const std::string& b) {
  std::string r;
  r.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      uint32_t v =
          static_cast<unsigned char>(b[i + 2]) | (static_cast<unsigned char>(b[i + 3]) << 8);
      if (v >= 0xDC00 && v < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        i += 2;
      }
    }
    texto::AcrescentarUtf8(static_cast<char32_t>(u), r);
  }
  return r;
}

// ---- writing ---------------------------------------------------------------

void Escritor::U16(uint16_t v) {
  U8(v & 0xFF);
  U8(v >> 8);
}
void Escritor::U32(uint32_t v) {
  U16(v & 0xFFFF);
  U16(v >> 16);
}
void Escritor::U64(uint64_t v) {
  U32(v & 0xFFFFFFFFu);
  U32(v >> 32);
}

void Escritor::BVarchar(const std::string& s) {
  std::string u = Utf16(s);
  // The count is one byte of UTF-16 units, so 255 units (510 bytes) is the most it can state;
  // longer text is cut to keep count and bytes in agreement.
  if (u.size() > 510) u.resize(510);
  U8(static_cast<uint8_t>(u.size() / 2));
  Bytes(u);
}

void Escritor::USVarchar(const std::string& s) {
  std::string u = Utf16(s);
  // Same rule with a two-byte count: 65535 units are 131070 bytes.
  if (u.size() > 131070) u.resize(131070);
  U16(static_cast<uint16_t>(u.size() / 2));
  Bytes(u);
}

// Both bytes must already have been written; there is no bounds check here.
void Escritor::Remendar16(size_t pos, uint16_t v) {
  b_[pos] = static_cast<char>(v & 0xFF);
  b_[pos + 1] = static_cast<char>(v >> 8);
}

// ---- reading ---------------------------------------------------------------

uint8_t Leitor::U8() {
  if (p_ + 1 > b_.size()) throw ErroProtocolo("message too short");
  return static_cast<unsigned char>(b_[p_++]);
}
uint16_t Leitor::U16() {
  // The low byte is read in its own statement because C++ does not fix the order of two U8() calls
  // inside one expression. U32 and U64 do the same.
  uint16_t a = U8();
  return a | (U8() << 8);
}
uint32_t Leitor::U32() {
  uint32_t a = U16();
  return a | (static_cast<uint32_t>(U16()) << 16);
}
uint64_t Leitor::U64() {
  uint64_t a = U32();
  return a | (static_cast<uint64_t>(U32()) << 32);
}
std::string Leitor::Bytes(size_t n) {
  // Comparing with what is left, rather than adding n to p_, cannot overflow even for a huge
  // length taken from the message.
  if (n > Resta()) throw ErroProtocolo("message too short");
  std::string r = b_.substr(p_, n);
  p_ += n;
  return r;
}
// The length byte counts characters, so twice as many bytes are taken.
std::string Leitor::BVarchar() { return DeUtf16(Bytes(U8() * 2u)); }

// ---- tokens ----------------------------------------------------------------

namespace {

// Opens a token with a two-byte length; returns where the length goes.
size_t Abrir(Escritor& e, uint8_t token) {
  e.U8(token);
  size_t p = e.Tamanho();
  e.U16(0);
  return p;
}
// The length leaves out the token byte and the length field itself: with p = 1 and 10 bytes
// written, 10 - 1 - 2 = 7 is stored. Call it once the token's last field is in.
void Fechar(Escritor& e, size_t p) { e.Remendar16(p, static_cast<uint16_t>(e.Tamanho() - p - 2)); }

}  // namespace

void EnvChange(Escritor& e, uint8_t tipo, const std::string& novo, const std::string& velho) {
  size_t p = Abrir(e, kEnvChange);
  e.U8(tipo);
  e.BVarchar(novo);
  e.BVarchar(velho);
  Fechar(e, p);
}

// For values that are raw bytes and not text: no UTF-16 conversion, and each one-byte length
// counts bytes, so a value may have at most 255.
void EnvChangeBytes(Escritor& e, uint8_t tipo, const std::string& novo, const std::string& velho) {
  size_t p = Abrir(e, kEnvChange);
  e.U8(tipo);
  e.U8(static_cast<uint8_t>(novo.size()));
  e.Bytes(novo);
  e.U8(static_cast<uint8_t>(velho.size()));
  e.Bytes(velho);
  Fechar(e, p);
}

void Mensagem(Escritor& e, const MensagemTSQL& m, const std::string& servidor,
              const std::string& procedimento) {
  // Errors and informational messages share one layout; only the token byte tells the client which
  // it got.
  size_t p = Abrir(e, m.EhErro() ? kErro : kInfo);
  e.U32(static_cast<uint32_t>(m.numero));
  e.U8(m.estado);
  e.U8(m.classe);
  e.USVarchar(m.texto);
  e.BVarchar(servidor);
  e.BVarchar(procedimento);
  e.U32(static_cast<uint32_t>(m.linha));
  Fechar(e, p);
}

// Fixed size, 13 bytes with the token, so there is no length field to patch.
void Done(Escritor& e, uint8_t token, uint16_t estado, uint16_t comando, uint64_t linhas) {
  e.U8(token);
  e.U16(estado);
  e.U16(comando);
  e.U64(linhas);
}

void LoginAck(Escritor& e) {
  size_t p = Abrir(e, kLoginAck);
  e.U8(1);  // T-SQL
  // Written as a byte array because these go in the order shown; U32 would send them reversed.
  const uint8_t versao[4] = {0x74, 0x00, 0x00, 0x04};
  e.Bytes(versao, 4);
  e.BVarchar("Microsoft SQL Server");
  // The build number goes high byte first, 0x03E8 = 1000, unlike the little-endian integers that
  // U16 writes.
  const uint8_t programa[4] = {16, 0, 0x03, 0xE8};  // 16.0.1000
  e.Bytes(programa, 4);
  Fechar(e, p);
}

// Token and value only, with no length. A negative status goes as its two's complement.
void ReturnStatus(Escritor& e, int32_t valor) {
  e.U8(kReturnStatus);
  e.U32(static_cast<uint32_t>(valor));
}

void ReturnValueInt(Escritor& e, uint16_t ordinal, const std::string& nome, int32_t valor) {
  e.U8(kReturnValue);
  e.U16(ordinal);
  e.BVarchar(nome);
  e.U8(0x01);  // output parameter
  e.U32(0);    // user type
  // Flags: nullable, the same bit that ColMetadata sets.
  e.U16(0x0001);
  // Type INTN, then its declared size, then the size of this value; a zero in the last place would
  // mean null.
  e.U8(0x26);
  e.U8(4);
  e.U8(4);
  e.U32(static_cast<uint32_t>(valor));
}

namespace {

// The codes ending in N carry a length byte, where zero can stand for null. The plain numeric and
// date codes from kInt1 on have a size implied by the type and are only read from parameters;
// FormaDe does not produce them.
enum Wire : uint8_t {
  kIntN = 0x26,
  kBitN = 0x68,
  kFltN = 0x6D,
  kMoneyN = 0x6E,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kDateTimN = 0x6F,
  kDateN = 0x28,
  kTimeN = 0x29,
  kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B,
  kBigVarChr = 0xA7,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
  kText = 0x23,
  kNText = 0x63,
  kImage = 0x22,
  kBigVarBin = 0xA5,
  kBigBinary = 0xAD,
  kGuid = 0x24,
  kNull = 0x1F,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kInt4 = 0x38,
  kDateTim4 = 0x3A,
  kFlt4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFlt8 = 0x3E,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
};

// How a column goes on the wire.
struct Forma {
  uint8_t tipo;
  uint32_t tamanho = 0;  // the TYPE_INFO length (bytes); 0xFFFF for PLP
  uint8_t precisao = 0, escala = 0;
  bool plp = false;
  bool fixo = false;  // char/nchar: values padded to the length
};

// One sign byte plus 4, 8, 12 or 16 bytes of magnitude, by precision: decimal(18,4) takes 9 bytes.
uint8_t BytesDecimal(int precisao) {
  return precisao <= 9 ? 5 : precisao <= 19 ? 9 : precisao <= 28 ? 13 : 17;
}

// Maps a column's SQL type name to its wire form. It depends on the column alone, never on a
// value, which is what lets ColMetadata and Linha call it separately and agree.
Forma FormaDe(const ColunaTSQLResultado& c) {
  const std::string& t = c.tipo;
  if (t == "int") return {kIntN, 4};
  if (t == "smallint") return {kIntN, 2};
  if (t == "tinyint") return {kIntN, 1};
  if (t == "bigint") return {kIntN, 8};
  if (t == "bit") return {kBitN, 1};
  if (t == "float") return {kFltN, 8};
  if (t == "real") return {kFltN, 4};
  if (t == "money") return {kMoneyN, 8};
  if (t == "smallmoney") return {kMoneyN, 4};
  if (t == "decimal" || t == "numeric") {
    // A missing precision becomes 18 and a larger one is held at 38; the scale is then kept
    // between 0 and that precision.
    int p = c.precisao > 0 ? std::min(c.precisao, 38) : 18;
    int s = std::clamp(c.escala, 0, p);
    return {t == "decimal" ? kDecimalN : kNumericN, BytesDecimal(p), static_cast<uint8_t>(p),
            static_cast<uint8_t>(s)};
  }
  if (t == "datetime") return {kDateTimN, 8};
  if (t == "smalldatetime") return {kDateTimN, 4};
  if (t == "date") return {kDateN, 3};
  // Eight bytes at scale 7: five of time and three of date.
  if (t == "datetime2") return {kDateTime2N, 8, 0, 7};
  if (t == "text") return {kText, 0x7FFFFFFF};
  if (t == "ntext") return {kNText, 0x7FFFFFFE};
  if (t == "image") return {kImage, 0x7FFFFFFF};
  int32_t n = c.tamanho;
  if (t == "varchar" || t == "char") {
    // A negative length stands for (max), sent in chunks as PLP.
    if (n < 0) return {kBigVarChr, 0xFFFF, 0, 0, true};
    Forma f{t == "char" ? kBigChar : kBigVarChr, static_cast<uint32_t>(std::max(n, 1))};
    f.fixo = t == "char";
    return f;
  }
  if (t == "varbinary") {
    if (n < 0) return {kBigVarBin, 0xFFFF, 0, 0, true};
    return {kBigVarBin, static_cast<uint32_t>(std::max(n, 1))};
  }
  if (t == "uniqueidentifier") return {kGuid, 16};
  // nvarchar, nchar and anything without a known wire form.
  if (n < 0) return {kNVarChar, 0xFFFF, 0, 0, true};
  // An unknown length becomes the widest that is not (max). Lengths here are in characters, so the
  // next line doubles them: nvarchar(50) announces 100 bytes.
  if (n == 0) n = 4000;
  Forma f{t == "nchar" ? kNChar : kNVarChar, static_cast<uint32_t>(std::min(n, 4000) * 2)};
  f.fixo = t == "nchar";
  return f;
}

bool EhTextoCp1252(uint8_t t) { return t == kBigVarChr || t == kBigChar || t == kText; }
bool EhTextoUtf16(uint8_t t) { return t == kNVarChar || t == kNChar || t == kNText; }

// The fields after the type code differ by type and the client has no other way to find the next
// column, so each case must write exactly its own set.
void TipoInfo(Escritor& e, const Forma& f, const std::string& nomeTabela) {
  e.U8(f.tipo);
  switch (f.tipo) {
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid:
      e.U8(static_cast<uint8_t>(f.tamanho));
      break;
    case kDecimalN:
    case kNumericN:
      e.U8(static_cast<uint8_t>(f.tamanho));
      e.U8(f.precisao);
      e.U8(f.escala);
      break;
    // A date has neither length nor scale in its header.
    case kDateN:
      break;
    case kDateTime2N:
      e.U8(f.escala);
      break;
    case kText:
    case kNText:
    case kImage:
      e.U32(f.tamanho);
      // Only character types carry a collation; image holds bytes.
      if (f.tipo != kImage) e.Bytes(kColacao, 5);
      e.U8(1);  // one part of the table name
      e.USVarchar(nomeTabela);
      break;
    case kBigVarBin:
      e.U16(static_cast<uint16_t>(f.tamanho));
      break;
    default:  // character types
      e.U16(static_cast<uint16_t>(f.tamanho));
      e.Bytes(kColacao, 5);
      break;
  }
}

// Days since 30 December 1899 and the fraction of the day.
void Partes(double serial, int64_t& dias, double& fracao) {
  double d = std::floor(serial);
  dias = static_cast<int64_t>(d);
  fracao = serial - d;
}

// Text is parsed as a number and rounded with halves away from zero, so "12.5" gives 13; text with
// no leading number gives 0. A flag with any nonzero value becomes 1.
int64_t Inteiro(const dao::Valor& v) {
  if (v.Tipo() == dao::TipoValor::Texto) {
    std::string s = v.ComoTexto();
    return static_cast<int64_t>(std::llround(std::strtod(s.c_str(), nullptr)));
  }
  if (v.Tipo() == dao::TipoValor::Flag) return v.ComoInteiro() != 0 ? 1 : 0;
  if (v.Tipo() == dao::TipoValor::Inteiro) return v.ComoInteiro();
  return static_cast<int64_t>(std::llround(v.ComoDuplo()));
}

double Duplo(const dao::Valor& v) {
  if (v.Tipo() == dao::TipoValor::Texto) return std::strtod(v.ComoTexto().c_str(), nullptr);
  if (v.Tipo() == dao::TipoValor::Flag) return v.ComoInteiro() != 0 ? 1 : 0;
  return v.ComoDuplo();
}

// A money or decimal value at scale `escala`, from its decimal digits: the
// exact text the server keeps for a value a double cannot hold, a whole
// number, or a double's shortest text (so 0.1 goes as one tenth at any scale).
std::optional<teste::tsql::Decimal> Exato(const dao::Valor& v, int escala) {
  std::optional<teste::tsql::Decimal> x;
  if (v.Tipo() == dao::TipoValor::Texto)
    x = teste::tsql::Decimal::DeTexto(texto::Aparar(v.ComoTexto()));
  else if (v.Tipo() == dao::TipoValor::Inteiro || v.Tipo() == dao::TipoValor::Flag)
    x = teste::tsql::Decimal{Inteiro(v), 0};
  else
    x = teste::tsql::Decimal::DeDuplo(v.ComoDuplo());
  return x ? x->NaEscala(escala) : std::nullopt;
}

// The text of a value for a character column (the server keeps texts as text).
std::string Texto(const dao::Valor& v) {
  switch (v.Tipo()) {
    case dao::TipoValor::Texto:
      return v.ComoTexto();
    case dao::TipoValor::Inteiro:
    case dao::TipoValor::Flag:
      return std::to_string(v.ComoInteiro());
    default: {
      char b[40];
      // Fifteen digits keep binary noise out of the text: 0.1 prints as 0.1.
      std::snprintf(b, sizeof b, "%.15g", v.ComoDuplo());
      return b;
    }
  }
}

void Plp(Escritor& e, const std::string& dados) {
  e.U64(dados.size());
  // An empty value must write no chunk, because a chunk of length zero is already the terminator
  // written below.
  if (!dados.empty()) {
    e.U32(static_cast<uint32_t>(dados.size()));
    e.Bytes(dados);
  }
  e.U32(0);
}

// Writes one value with the length prefix its form calls for. `f` must be the form announced for
// the column.
void Valor(Escritor& e, const Forma& f, const dao::Valor& v) {
  if (v.EhNulo()) {
    // Each family marks null its own way: all ones for a PLP total, a zero pointer length for text
    // types, 0xFFFF for the two-byte lengths, and zero for the one-byte lengths.
    if (f.plp) {
      e.U64(~0ull);
    } else if (f.tipo == kText || f.tipo == kNText || f.tipo == kImage) {
      e.U8(0);
    } else if (f.tipo == kBigVarChr || f.tipo == kBigChar || f.tipo == kNVarChar ||
               f.tipo == kNChar || f.tipo == kBigVarBin) {
      e.U16(0xFFFF);
    } else {
      e.U8(0);
    }
    return;
  }
  switch (f.tipo) {
    case kIntN: {
      int64_t i = Inteiro(v);
      e.U8(static_cast<uint8_t>(f.tamanho));
      // Low byte first, at the column's width: -2 in a smallint goes as FE FF.
      for (uint32_t k = 0; k < f.tamanho; ++k) e.U8(static_cast<uint8_t>(i >> (8 * k)));
      return;
    }
    case kBitN:
      e.U8(1);
      e.U8(Inteiro(v) != 0 ? 1 : 0);
      return;
    case kFltN: {
      double d = Duplo(v);
      e.U8(static_cast<uint8_t>(f.tamanho));
      if (f.tamanho == 4) {
        float x = static_cast<float>(d);
        uint32_t u;
        std::memcpy(&u, &x, 4);
        e.U32(u);
      } else {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        e.U64(u);
      }
      return;
    }
    case kMoneyN: {
      // Money travels as whole ten-thousandths: 12.34 becomes 123400.
      std::optional<teste::tsql::Decimal> x = Exato(v, 4);
      const __int128 limite = static_cast<__int128>(1) << 63;
      if (x && (x->unidades < -limite || x->unidades >= limite)) x.reset();
      int64_t m = x ? static_cast<int64_t>(x->unidades) : std::llround(Duplo(v) * 10000.0);
      e.U8(static_cast<uint8_t>(f.tamanho));
      if (f.tamanho == 4) {
        e.U32(static_cast<uint32_t>(m));
      } else {
        // Eight-byte money sends its high half first, each half little-endian, so one unit goes as
        // 00 00 00 00 01 00 00 00. Numero puts the halves back the same way.
        e.U32(static_cast<uint32_t>(static_cast<uint64_t>(m) >> 32));
        e.U32(static_cast<uint32_t>(m & 0xFFFFFFFF));
      }
      return;
    }
    case kDecimalN:
    case kNumericN: {
      bool negativo;
      unsigned __int128 n;
      if (std::optional<teste::tsql::Decimal> x = Exato(v, f.escala)) {
        negativo = x->unidades < 0;
        // Converted to unsigned before negating, so even the lowest signed value has a defined
        // magnitude.
        n = negativo ? -static_cast<unsigned __int128>(x->unidades) : x->unidades;
      } else {
        long double d = static_cast<long double>(Duplo(v)) * std::pow(10.0L, f.escala);
        negativo = d < 0;
        n = static_cast<unsigned __int128>(std::roundl(std::fabs(d)));
      }
      e.U8(static_cast<uint8_t>(f.tamanho));
      // The sign byte is 1 for positive and 0 for negative. In a decimal(5,2), -1.5 is 150 units:
      // length 5, sign 00, then 96 00 00 00.
      e.U8(negativo ? 0 : 1);
      for (uint32_t k = 0; k + 1 < f.tamanho; ++k) e.U8(static_cast<uint8_t>(n >> (8 * k)));
      return;
    }
    case kDateTimN: {
      int64_t dias;
      double fr;
      Partes(v.ComoDuplo(), dias, fr);
      if (f.tamanho == 4) {
        int64_t min = std::llround(fr * 1440.0);
        // Rounding can reach the full day: fraction 0.9999 is 1439.86 minutes, rounded to 1440,
        // which must become minute 0 of the next day.
        if (min >= 1440) ++dias, min = 0;
        e.U8(4);
        // The wire counts days from 1 January 1900, which is serial 2.
        e.U16(static_cast<uint16_t>(dias - 2));
        e.U16(static_cast<uint16_t>(min));
      } else {
        // Time goes in 1/300 second, 25920000 to the day. Serial 2.5 becomes day 0 and 12960000
        // ticks.
        int64_t tiques = std::llround(fr * 86400.0 * 300.0);
        if (tiques >= 25920000) ++dias, tiques = 0;
        e.U8(8);
        e.U32(static_cast<uint32_t>(static_cast<int32_t>(dias - 2)));
        e.U32(static_cast<uint32_t>(tiques));
      }
      return;
    }
    case kDateN:
    case kDateTime2N: {
      int64_t dias;
      double fr;
      Partes(v.ComoDuplo(), dias, fr);
      // Units of 100 nanoseconds, as scale 7 requires; a whole day still fits in the five bytes
      // written below.
      uint64_t tiques = static_cast<uint64_t>(std::llround(fr * 864000000000.0));
      if (tiques >= 864000000000ull) ++dias, tiques = 0;
      // These types count days from 1 January of year 1, so serial 2 (1 January 1900) becomes
      // 693595.
      uint32_t d = static_cast<uint32_t>(dias + 693593);
      if (f.tipo == kDateN) {
        e.U8(3);
      } else {
        e.U8(8);
        for (int k = 0; k < 5; ++k) e.U8(static_cast<uint8_t>(tiques >> (8 * k)));
      }
      e.U8(d & 0xFF);
      e.U8((d >> 8) & 0xFF);
      e.U8((d >> 16) & 0xFF);
      return;
    }
    case kGuid: {
      // "6F9619FF-8B86-D011-B42D-00C04FC964FF": the first three groups go
      // little-endian, the last two as written.
      std::string h;
      // Keeps the hex digits only, so hyphens and braces may be present or not.
      for (char c : Texto(v))
        if (std::isxdigit(static_cast<unsigned char>(c))) h += c;
      // Text that is not 32 hex digits goes as null.
      if (h.size() != 32) {
        e.U8(0);
        return;
      }
      uint8_t b[16];
      for (int k = 0; k < 16; ++k)
        b[k] = static_cast<uint8_t>(std::stoi(h.substr(2 * k, 2), nullptr, 16));
      // Each entry says which byte of the text goes next, so 6F9619FF goes out as FF 19 96 6F.
      const int ordem[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      e.U8(16);
      for (int k : ordem) e.U8(b[k]);
      return;
    }
    default:
      break;
  }
  std::string dados = Texto(v);
  if (EhTextoCp1252(f.tipo)) dados = texto::ParaWindows1252(dados);
  if (EhTextoUtf16(f.tipo)) dados = Utf16(dados);
  // Padding comes after encoding because the form's length is in bytes: "a" in an nchar(3) becomes
  // 61 00 20 00 20 00.
  if (f.fixo) {
    // char(n) and nchar(n) keep their values padded with blanks.
    if (f.tipo == kNChar)
      while (dados.size() < f.tamanho) dados += std::string(" \0", 2);
    else
      dados.resize(std::max<size_t>(dados.size(), f.tamanho), ' ');
  }
  if (f.plp) {
    Plp(e, dados);
    return;
  }
  if (f.tipo == kText || f.tipo == kNText || f.tipo == kImage) {
    // The pointer's length also marks the value as present; a null writes 0 in this place.
    e.U8(16);
    e.Bytes(std::string(16, '\x01'));  // text pointer
    e.Bytes(std::string(8, '\0'));     // timestamp
    e.U32(static_cast<uint32_t>(dados.size()));
    e.Bytes(dados);
    return;
  }
  // The value must not exceed the size announced in the metadata. For UTF-16 columns that size is
  // even, so the cut never halves a unit.
  if (dados.size() > f.tamanho) dados.resize(f.tamanho);
  e.U16(static_cast<uint16_t>(dados.size()));
  e.Bytes(dados);
}

}  // namespace

void ColMetadata(Escritor& e, const std::vector<ColunaTSQLResultado>& colunas) {
  e.U8(kColMetadata);
  e.U16(static_cast<uint16_t>(colunas.size()));
  for (const ColunaTSQLResultado& c : colunas) {
    e.U32(0);                 // user type
    uint16_t flags = 0x0008;  // updatable: unknown
    // The flags add up: a nullable identity column goes as 0x0019.
    if (c.anulavel) flags |= 0x0001;
    if (c.identidade) flags |= 0x0010;
    e.U16(flags);
    TipoInfo(e, FormaDe(c), "");
    e.BVarchar(c.nome);
  }
}

void Linha(Escritor& e, const std::vector<ColunaTSQLResultado>& colunas,
           const std::vector<dao::Valor>& valores) {
  // A row with fewer values than columns counts the missing ones as null.
  auto nulo = [&](size_t i) { return i >= valores.size() || valores[i].EhNulo(); };
  size_t nulos = 0;
  for (size_t i = 0; i < colunas.size(); ++i) nulos += nulo(i) ? 1 : 0;
  // A row with as many nulls as its bitmap has bytes goes shorter as NBCROW:
  // one bit per column (1 = null), the null values left out.
  size_t bytesMapa = (colunas.size() + 7) / 8;
  // With 10 columns the bitmap has 2 bytes, so one null still goes as ROW and two go as NBCROW.
  // The test for more than zero keeps a row of no columns on ROW.
  bool nbc = nulos > 0 && nulos >= bytesMapa;
  e.U8(nbc ? kNbcRow : kRow);
  if (nbc)
    for (size_t b = 0; b < bytesMapa; ++b) {
      uint8_t bits = 0;
      // Column 9, counting from 0, is bit 1 of byte 1. Unused bits of the last byte stay 0.
      for (size_t k = 0; k < 8 && b * 8 + k < colunas.size(); ++k)
        if (nulo(b * 8 + k)) bits |= static_cast<uint8_t>(1u << k);
      e.U8(bits);
    }
  for (size_t i = 0; i < colunas.size(); ++i) {
    if (nbc && nulo(i)) continue;
    Valor(e, FormaDe(colunas[i]), nulo(i) ? dao::Valor() : valores[i]);
  }
}

// ---- parameters ------------------------------------------------------------

double SerialDeDias1900(int32_t dias, double fracaoDia) { return dias + 2 + fracaoDia; }

namespace {

// A number as the server keeps it: a double when one holds it exactly,
// otherwise its exact text (a decimal(18,4) of 18 digits, the ends of money).
dao::Valor ValorExato(const teste::tsql::Decimal& x, bool moeda) {
  const double d = x.Duplo();
  std::optional<teste::tsql::Decimal> volta = teste::tsql::Decimal::DeDuplo(d);
  if (volta) volta = volta->NaEscala(x.escala);
  // The double is kept only if converting it back gives the same units at the same scale;
  // otherwise the text preserves every digit.
  if (volta && volta->unidades == x.unidades) return moeda ? dao::Valor::Moeda(d) : dao::Valor(d);
  return dao::Valor(x.Texto());
}

dao::Valor Decimal(const std::string& b, int escala) {
  if (b.empty()) throw ErroProtocolo("decimal without sign");
  bool positivo = b[0] != 0;
  unsigned __int128 u = 0;
  // A sign byte and 16 bytes of magnitude are the most the 128-bit integer can hold.
  bool cabe = b.size() <= 17;
  // Runs from the last byte, the highest, down to index 1, leaving out the sign. 01 96 00 00 00 at
  // scale 2 gives 150 units, or 1.50.
  for (size_t k = b.size(); cabe && k-- > 1;) u = (u << 8) | static_cast<unsigned char>(b[k]);
  const unsigned __int128 limite = static_cast<unsigned __int128>(1) << 126;
  if (cabe && u < limite && escala <= 38) {
    const __int128 n = static_cast<__int128>(u);
    return ValorExato(teste::tsql::Decimal{positivo ? n : -n, escala}, false);
  }
  // Magnitudes or scales outside the exact range become the nearest double instead.
  long double n = 0;
  for (size_t k = b.size(); k-- > 1;) n = n * 256 + static_cast<unsigned char>(b[k]);
  n /= std::pow(10.0L, escala);
  return dao::Valor(static_cast<double>(positivo ? n : -n));
}

int64_t InteiroLE(const std::string& b, bool comSinal = true) {
  uint64_t u = 0;
  for (size_t k = b.size(); k-- > 0;) u = (u << 8) | static_cast<unsigned char>(b[k]);
  // Extends the sign of a short value: FE FF reads as 0xFFFE and becomes -2. Eight bytes are left
  // out because they are already full and a shift by 64 is undefined.
  if (comSinal && b.size() < 8 && !b.empty() && (static_cast<unsigned char>(b.back()) & 0x80))
    u |= ~0ull << (8 * b.size());
  return static_cast<int64_t>(u);
}

dao::Valor Numero(uint8_t tipo, const std::string& b, int escala) {
  switch (tipo) {
    case kIntN:
    case kInt1:
    case kInt2:
    case kInt4:
    case kInt8:
      // A one-byte integer is a tinyint, which has no sign: FF is 255.
      return dao::Valor(InteiroLE(b, b.size() != 1));
    case kBitN:
    case kBit:
      return dao::Valor(static_cast<int64_t>(b[0] != 0 ? 1 : 0));
    case kFltN:
    case kFlt4:
    case kFlt8:
      if (b.size() == 4) {
        float f;
        std::memcpy(&f, b.data(), 4);
        return dao::Valor(static_cast<double>(f));
      } else {
        double d;
        std::memcpy(&d, b.data(), 8);
        return dao::Valor(d);
      }
    case kMoneyN:
    case kMoney:
    case kMoney4: {
      int64_t m;
      if (b.size() == 4) {
        m = InteiroLE(b);
      } else {
        // High half first, as Valor writes it; the halves are joined without a sign and only the
        // whole is read as signed.
        uint64_t alto = static_cast<uint32_t>(InteiroLE(b.substr(0, 4), false));
        uint64_t baixo = static_cast<uint32_t>(InteiroLE(b.substr(4, 4), false));
        m = static_cast<int64_t>((alto << 32) | baixo);
      }
      return ValorExato(teste::tsql::Decimal{m, 4}, true);
    }
    case kDateTimN:
    case kDateTime:
    case kDateTim4:
      // The four-byte form holds unsigned days and minutes of two bytes each: day 0 and minute 720
      // give serial 2.5.
      if (b.size() == 4)
        return dao::Valor::Data(
            SerialDeDias1900(static_cast<int32_t>(InteiroLE(b.substr(0, 2), false)),
                             static_cast<double>(InteiroLE(b.substr(2, 2), false)) / 1440.0));
      // Here the days are signed, to reach dates before 1900, and the ticks are not.
      return dao::Valor::Data(
          SerialDeDias1900(static_cast<int32_t>(InteiroLE(b.substr(0, 4))),
                           static_cast<double>(InteiroLE(b.substr(4, 4), false)) / 25920000.0));
    case kDecimalN:
    case kNumericN:
    case 0x37:
    case 0x3F:
      return Decimal(b, escala);
    case kDateN:
    case kDateTime2N:
    case kDateTimeOffsetN:
    case kTimeN: {
      // The time part takes 3, 4 or 5 bytes by scale and comes before the three date bytes; a date
      // has none.
      size_t nt = tipo == kDateN ? 0 : escala <= 2 ? 3 : escala <= 4 ? 4 : 5;
      double fr = 0;
      if (nt) {
        double tiques = static_cast<double>(InteiroLE(b.substr(0, nt), false));
        // Ticks over a power of ten are seconds, and over 86400 a part of the day: 43200000 at
        // scale 3 is 43200 seconds, or 0.5.
        fr = tiques / std::pow(10.0, escala) / 86400.0;
      }
      if (tipo == kTimeN) return dao::Valor::Data(fr);
      int64_t dias = InteiroLE(b.substr(nt, 3), false);
      return dao::Valor::Data(static_cast<double>(dias - 693593) + fr);
    }
    case kGuid: {
      if (b.size() != 16) throw ErroProtocolo("uniqueidentifier of a wrong size");
      auto h = [&](int k) {
        char x[3];
        std::snprintf(x, sizeof x, "%02X", static_cast<unsigned char>(b[k]));
        return std::string(x);
      };
      // Undoes the byte order that Valor uses for its first three groups.
      std::string s = h(3) + h(2) + h(1) + h(0) + "-" + h(5) + h(4) + "-" + h(7) + h(6) + "-" +
                      h(8) + h(9) + "-";
      for (int k = 10; k < 16; ++k) s += h(k);
      return dao::Valor(s);
    }
    default:
      throw ErroProtocolo("parameter of an unknown type");
  }
}

std::string LerPlp(Leitor& l, bool& nulo) {
  uint64_t total = l.U64();
  // A null has neither chunks nor terminator, so reading must stop here. Otherwise the chunk
  // lengths alone drive the loop, up to and including the zero that ends them.
  nulo = total == ~0ull;
  std::string r;
  if (nulo) return r;
  for (;;) {
    uint32_t n = l.U32();
    if (n == 0) break;
    r += l.Bytes(n);
  }
  return r;
}

}  // namespace

// Must consume exactly one parameter's bytes, since the next one starts where the reader stops.
// Header fields of no use here are still read for that reason. A null returns early with `valor`
// as constructed.
Parametro LerParametro(Leitor& l) {
  Parametro p;
  p.nome = l.BVarchar();
  p.estado = l.U8();
  uint8_t tipo = l.U8();
  int escala = 0;
  switch (tipo) {
    case kNull:
      return p;
    // Fixed types have no length byte; the type alone gives the size.
    case kInt1:
    case kBit:
      p.valor = Numero(tipo, l.Bytes(1), 0);
      return p;
    case kInt2:
      p.valor = Numero(tipo, l.Bytes(2), 0);
      return p;
    case kInt4:
    case kFlt4:
    case kDateTim4:
    case kMoney4:
      p.valor = Numero(tipo, l.Bytes(4), 0);
      return p;
    case kInt8:
    case kFlt8:
    case kMoney:
    case kDateTime:
      p.valor = Numero(tipo, l.Bytes(8), 0);
      return p;
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid: {
      // The declared maximum is skipped; the next byte is this value's size, and zero means null.
      l.U8();
      uint8_t n = l.U8();
      if (n) p.valor = Numero(tipo, l.Bytes(n), 0);
      return p;
    }
    case kDecimalN:
    case kNumericN:
    case 0x37:
    case 0x3F: {
      // Maximum size and precision are skipped, but the scale is needed to place the decimal
      // point.
      l.U8();
      l.U8();
      escala = l.U8();
      uint8_t n = l.U8();
      if (n) p.valor = Numero(tipo, l.Bytes(n), escala);
      return p;
    }
    case kDateN: {
      uint8_t n = l.U8();
      if (n) p.valor = Numero(tipo, l.Bytes(n), 0);
      return p;
    }
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN: {
      escala = l.U8();
      uint8_t n = l.U8();
      if (n) p.valor = Numero(tipo, l.Bytes(n), escala);
      return p;
    }
    case kBigVarChr:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBin:
    case kBigBinary: {
      uint16_t max = l.U16();
      // Character types have a five-byte collation here, binary ones do not.
      if (tipo != kBigVarBin && tipo != kBigBinary) l.Bytes(5);
      std::string dados;
      bool nulo = false;
      // A declared size of 0xFFFF announces PLP chunks in place of a two-byte length.
      if (max == 0xFFFF) {
        dados = LerPlp(l, nulo);
      } else {
        uint16_t n = l.U16();
        // Null is 0xFFFF, so a length of 0 remains an empty value and not a null.
        nulo = n == 0xFFFF;
        if (!nulo) dados = l.Bytes(n);
      }
      if (nulo) return p;
      if (tipo == kNVarChar || tipo == kNChar)
        p.valor = dao::Valor(DeUtf16(dados));
      else if (tipo == kBigVarChr || tipo == kBigChar)
        p.valor = dao::Valor(texto::DeWindows1252(dados));
      else
        p.valor = dao::Valor(dados);
      return p;
    }
    case kText:
    case kNText:
    case kImage: {
      l.U32();
      if (tipo != kImage) l.Bytes(5);
      uint32_t n = l.U32();
      // All ones is null in this four-byte length.
      if (n == 0xFFFFFFFF) return p;
      std::string dados = l.Bytes(n);
      p.valor = dao::Valor(tipo == kNText  ? DeUtf16(dados)
                           : tipo == kText ? texto::DeWindows1252(dados)
                                           : dados);
      return p;
    }
    default:
      throw ErroProtocolo("parameter of an unknown type");
  }
}

}  // namespace teste::tds
