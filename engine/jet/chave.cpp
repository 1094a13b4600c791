/*
 * Turns column values into the bytes of Jet index keys. ChaveDoIndice walks an index's columns and
 * concatenates one piece per column from ChaveDaColuna, which writes a leading flag byte and then
 * an encoding chosen by column type. Text goes through ChaveTextoGeral, which looks up each UTF-16
 * unit in a table built once, on first use, from a generated byte stream. ChaveSuportada tells
 * callers beforehand whether a column can be encoded and supplies the message for the exceptions
 * thrown here. IndiceTemEntrada decides separately whether a row gets an entry at all.
 */
#include "engine/jet/chave.h"

#include <array>
#include <cstring>
#include <memory>

namespace jet {

extern const uint8_t kCodigosOrdemGeral[];
extern const std::size_t kTamanhoCodigosOrdemGeral;

namespace {

// What the General order does with one UTF-16 code unit.
enum ClasseCodigo : uint8_t {
  kIgnorado,        // adds nothing
  kSimples,         // inline codes only
  kInternacional,   // inline codes and an extra code
  kNaoImprimivel,   // no inline code; an entry in the unprintable group
  kModificador,     // no inline code; modifies the last extra code
  kInternacionalZ,  // inline codes, maybe an extra code, and a flag
  kSurrogado,       // computed from the unit (below)
};

// The defaults describe an ignored unit, so a table slot that no record reaches adds nothing to a
// key. For kNaoImprimivel, codigo holds the bytes of the unprintable entry, not an inline code.
struct Codigo {
  ClasseCodigo classe = kIgnorado;
  uint8_t n_codigo = 0;
  uint8_t n_extra = 0;
  uint8_t flag = 0;  // kInternacionalZ: 2 or 3; kModificador: the modifier
  std::array<uint8_t, 8> codigo{};
  std::array<uint8_t, 4> extra{};
};

using TabelaCodigos = std::array<Codigo, 0x10000>;

// Builds the table from the generated stream (tools/gerar-codigos-indice.py
// describes its records).
std::unique_ptr<TabelaCodigos> MontarTabela() {
  auto tabela = std::make_unique<TabelaCodigos>();
  const uint8_t* p = kCodigosOrdemGeral;
  const uint8_t* fim = p + kTamanhoCodigosOrdemGeral;
  uint32_t unidade = 0;
  // Hands out the next unit's slot and advances. The stream has no records for surrogates: after
  // U+D7FF the next slot is U+E000.
  auto proxima = [&]() -> Codigo& {
    if (unidade == 0xD800) unidade = 0xE000;
    return (*tabela)[unidade++];
  };
  // Reads a length byte and then that many bytes, leaving p at the next field.
  auto copiar = [&](auto& destino, uint8_t& n) {
    n = *p++;
    std::memcpy(destino.data(), p, n);
    p += n;
  };
  // Last simple code, kept across records. Only records 0x01 and 0x02 change it, so a run may
  // continue after other kinds of record.
  Codigo anterior;
  while (p < fim && unidade < 0x10000) {
    uint8_t registro = *p++;
    switch (registro) {
      case 0x00:
        for (uint8_t n = *p++; n > 0; --n) proxima() = Codigo{};
        break;
      case 0x01: {
        Codigo& c = proxima();
        c.classe = kSimples;
        copiar(c.codigo, c.n_codigo);
        anterior = c;
        break;
      }
      case 0x02:
        for (uint8_t n = *p++; n > 0; --n) {
          // Adds one to the code as a big-endian number, carrying leftwards: 0E FF becomes 0F 00.
          // The increment comes before the store, so the run starts one past the previous code.
          for (int i = anterior.n_codigo - 1; i >= 0 && ++anterior.codigo[i] == 0; --i) {
          }
          proxima() = anterior;
        }
        break;
      case 0x03: {
        Codigo& c = proxima();
        c.classe = kInternacional;
        copiar(c.codigo, c.n_codigo);
        copiar(c.extra, c.n_extra);
        break;
      }
      case 0x04: {
        Codigo& c = proxima();
        c.classe = kNaoImprimivel;
        copiar(c.codigo, c.n_codigo);
        break;
      }
      case 0x05: {
        Codigo& c = proxima();
        c.classe = kModificador;
        c.flag = *p++;
        break;
      }
      case 0x06: {
        Codigo& c = proxima();
        c.classe = kInternacionalZ;
        copiar(c.codigo, c.n_codigo);
        copiar(c.extra, c.n_extra);
        c.flag = *p++;
        break;
      }
      default:
        // An unknown record has no known length, so reading stops here and the remaining units
        // stay ignored.
        p = fim;
    }
  }
  for (uint32_t u = 0xD800; u < 0xE000; ++u) (*tabela)[u].classe = kSurrogado;
  return tabela;
}

const TabelaCodigos& Tabela() {
  // The table takes about 1 MiB, hence the heap. Initialization of a local static runs once even
  // when several threads arrive together.
  static const std::unique_ptr<TabelaCodigos> tabela = MontarTabela();
  return *tabela;
}

// The inline code of a surrogate unit: a two-byte value computed from the
// unit, with 0x3F as its extra code.
uint16_t CodigoSurrogado(char16_t u) {
  // High surrogates map linearly: 0xD800 gives 0xB002.
  if (u < 0xDC00) return static_cast<uint16_t>(u - 10238);
  unsigned deslocamento = (u - 0xDC00) % 1024;
  // Each step lowers the base by two, so low surrogates skip codes whose low byte is 00 or 01.
  // Offset 7 gives 0xB4FF, and offset 8 gives 0xB502.
  unsigned base = deslocamento < 8     ? 9992
                  : deslocamento < 262 ? 9990
                  : deslocamento < 516 ? 9988
                  : deslocamento < 770 ? 9986
                                       : 9984;
  return static_cast<uint16_t>(u - base);
}

void Inverter(std::string& s, std::size_t desde = 0) {
  for (std::size_t i = desde; i < s.size(); ++i) s[i] = static_cast<char>(~s[i]);
}

std::string Invertido(std::string s) {
  Inverter(s);
  return s;
}

// Binary and GUID keys: groups of 8 bytes, each followed by 0x09 when more
// follow; the last padded with zeros and followed by its length.
std::string ChaveBinaria(std::string_view v, bool asc) {
  std::string out;
  std::size_t pos = 0;
  // Strictly greater, so a value of exactly 8 bytes is the last group and carries its length. Ten
  // bytes become 8 bytes, 09, 2 bytes, six zeros, 02. The 09 stays as it is in descending keys,
  // where it sorts below the complemented lengths, F7 to FE, and so puts the longer value first.
  while (v.size() - pos > 8) {
    std::string grupo(v.substr(pos, 8));
    out += asc ? grupo : Invertido(grupo);
    out.push_back('\x09');
    pos += 8;
  }
  std::size_t resto = v.size() - pos;
  if (resto > 0) {
    std::string grupo(v.substr(pos));
    grupo.append(8 - resto, '\0');
    grupo.push_back(static_cast<char>(resto));
    out += asc ? grupo : Invertido(grupo);
  }
  return out;
}

// Callers index fixed positions right after this check, so it must run before any byte is read.
void ExigirTamanho(const ColunaJet& c, const ValorJet& v, std::size_t tamanho) {
  if (v.bytes.size() != tamanho) {
    throw EstruturaDanificada("valor de " + std::to_string(v.bytes.size()) + " bytes na coluna '" +
                              c.nome + "'");
  }
}

}  // namespace

std::string ChaveTextoGeral(std::u16string_view texto, bool asc) {
  const TabelaCodigos& tabela = Tabela();
  // The cut to 255 units comes before the trimming of spaces; spaces that end up last because of
  // the cut are dropped too.
  std::u16string_view s = texto.substr(0, 255);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);

  std::string out;
  std::string extra;
  bool tem_extra = false;
  // How many inline characters the extra section already covers. It trails posicao until a later
  // extra code or modifier forces the gap to be filled.
  std::size_t caracteres_no_extra = 0;
  std::size_t prefixo_modificador = 0;
  std::string nao_imprimiveis;
  bool tem_nao_imprimiveis = false;
  std::string flags_z;
  bool tem_flags_z = false;
  std::size_t posicao = 0;  // characters with an inline code so far

  for (char16_t u : s) {
    const Codigo& c = tabela[u];
    std::size_t atual = posicao;
    const uint8_t* codigo = c.codigo.data();
    std::size_t n_codigo = c.n_codigo;
    // Declared outside the block below because codigo still points to it when the inline code is
    // appended.
    uint8_t surrogado[2];
    const uint8_t* cod_extra = c.extra.data();
    std::size_t n_extra = c.n_extra;
    static const uint8_t kExtraSurrogado = 0x3F;
    if (c.classe == kSurrogado) {
      uint16_t v = CodigoSurrogado(u);
      surrogado[0] = static_cast<uint8_t>(v >> 8);
      surrogado[1] = static_cast<uint8_t>(v);
      codigo = surrogado;
      n_codigo = 2;
      cod_extra = &kExtraSurrogado;
      n_extra = 1;
    }
    switch (c.classe) {
      case kIgnorado:
        continue;
      case kNaoImprimivel:
      case kModificador:
        break;
      default:
        out.append(reinterpret_cast<const char*>(codigo), n_codigo);
        ++posicao;
    }
    if (c.classe == kSimples) continue;

    bool com_extra = (c.classe == kInternacional || c.classe == kSurrogado ||
                      (c.classe == kInternacionalZ && n_extra > 0));
    bool modifica = c.classe == kModificador && c.flag != 0;
    if (com_extra || modifica) {
      tem_extra = true;
      // Extra codes are matched to characters by position, so earlier characters without one get a
      // 02 placeholder. Two simple characters followed by an international one give 02 02 and then
      // its extra code.
      if (caracteres_no_extra < atual) {
        extra.append(atual - caracteres_no_extra, '\x02');
        caracteres_no_extra = atual;
      }
      if (com_extra) {
        extra.append(reinterpret_cast<const char*>(cod_extra), n_extra);
        ++caracteres_no_extra;
      } else if (!extra.empty()) {
        // A modifier takes no position of its own: it adds its flag to the last extra byte, which
        // may be a placeholder just written. After one simple character, flag 5 turns 02 into 07.
        extra.back() = static_cast<char>(static_cast<uint8_t>(extra.back()) + c.flag);
      } else {
        // With no character before it, the modifier's flag becomes a byte of its own.
        // prefixo_modificador keeps that byte out of the unprintable offsets.
        extra.push_back(static_cast<char>(c.flag));
        prefixo_modificador = 1;
      }
    }
    if (c.classe == kNaoImprimivel) {
      tem_nao_imprimiveis = true;
      // The offset counts extra bytes, not characters, once an extra section exists, plus the
      // placeholders still pending. Offset 3 gives 7 + 12 = 0x13, stored as 80 13, then 06 and the
      // unit's code.
      std::size_t deslocamento = atual;
      if (tem_extra)
        deslocamento = extra.size() + (atual - caracteres_no_extra) - prefixo_modificador;
      unsigned o = (7 + 4 * static_cast<unsigned>(deslocamento)) | 0x8000;
      nao_imprimiveis.push_back(static_cast<char>((o >> 8) & 0xFF));
      nao_imprimiveis.push_back(static_cast<char>(o & 0xFF));
      nao_imprimiveis.push_back('\x06');
      nao_imprimiveis.append(reinterpret_cast<const char*>(c.codigo.data()), c.n_codigo);
    }
    if (c.classe == kInternacionalZ) {
      tem_flags_z = true;
      flags_z.push_back(static_cast<char>(c.flag));
    }
  }

  out.push_back('\x01');
  while (!extra.empty() && static_cast<uint8_t>(extra.back()) <= 0x02) extra.pop_back();
  // Trailing bytes up to 02 have been trimmed by now. The unprintable offsets were computed
  // earlier and still count them.
  if (!extra.empty()) out += extra;
  if (tem_flags_z || tem_nao_imprimiveis) {
    out += "\x01\x01";
    if (tem_flags_z) {
      while (!flags_z.empty() && flags_z.back() == 3) flags_z.pop_back();
      // Three flags of two bits a byte, below a 0x80 mark.
      uint8_t byte = 0x80;
      int k = 0;
      for (char f : flags_z) {
        // The first flag goes in the highest pair: flags 2, 3, 2 give 80 | 20 | 0C | 02 = AE.
        // Trailing 3s were dropped, so a lone 2 gives A0.
        byte |= static_cast<uint8_t>(static_cast<uint8_t>(f) << ((2 - k) * 2));
        if (++k == 3) {
          out.push_back(static_cast<char>(byte));
          byte = 0x80;
          k = 0;
        }
      }
      if (k) out.push_back(static_cast<char>(byte));
      out += "\xFF\x02\x80\xFF\x80";
      if (tem_nao_imprimiveis) out.push_back('\xFF');
    }
    if (tem_nao_imprimiveis) {
      out.push_back('\x01');
      out += nao_imprimiveis;
    }
  }
  // The descending form complements a terminator as well and then adds a plain one. Empty text
  // gives 01 00 ascending and FE FF 00 descending.
  if (!asc) {
    out.push_back('\0');
    Inverter(out);
  }
  out.push_back('\0');
  return out;
}

bool ChaveSuportada(const ColunaJet& c, std::string* motivo) {
  auto recusar = [&](const std::string& m) {
    // motivo may be null, and is written only on refusal.
    if (motivo) *motivo = m;
    return false;
  };
  switch (c.tipo) {
    case kColunaBooleano:
    case kColunaByte:
    case kColunaInteiro:
    case kColunaLongo:
    case kColunaMoeda:
    case kColunaSimples:
    case kColunaDuplo:
    case kColunaData:
    case kColunaBinario:
    case kColunaGuid:
    case kColunaNumerico:
      return true;
    case kColunaTexto:
      if ((c.ordem == kOrdemGeral || c.ordem == 0) && c.versao_ordem == 0) return true;
      return recusar("a coluna '" + c.nome + "' usa a ordem de classificação " +
                     std::to_string(c.ordem) + ", não a Geral (1033)");
    case kColunaMemorando:
    case kColunaOle:
      return recusar("a coluna '" + c.nome + "' é um campo Memorando ou OLE");
    default:
      return recusar("a coluna '" + c.nome + "' tem um tipo desconhecido (" +
                     std::to_string(c.tipo) + ")");
  }
}

std::string ChaveDaColuna(const ColunaJet& c, bool asc, const ValorJet& v) {
  const char flag = asc ? '\x7F' : '\x80';
  if (c.tipo == kColunaBooleano) {
    // A null Boolean counts as false and never gets the null byte. Ascending, true is 00 and false
    // is FF, so true sorts first.
    bool sim = !v.nulo && !v.bytes.empty() && v.bytes[0] != 0;
    char b = (sim == asc) ? '\x00' : '\xFF';
    return std::string{flag, b};
  }
  // Nulls sort first ascending and last descending. This return precedes the type and length
  // checks, so a null never throws.
  if (v.nulo) return std::string(1, asc ? '\x00' : '\xFF');
  std::string out(1, flag);
  std::string b;
  switch (c.tipo) {
    case kColunaByte:
      ExigirTamanho(c, v, 1);
      b = v.bytes;
      if (!asc) Inverter(b);
      break;
    case kColunaInteiro:
    case kColunaLongo:
    case kColunaMoeda:
      ExigirTamanho(c, v, c.tipo == kColunaInteiro ? 2 : c.tipo == kColunaLongo ? 4 : 8);
      // Stored little-endian, so the bytes are reversed to compare from the most significant one.
      // Flipping the sign bit puts negatives below positives: as 16-bit values, -2 becomes 7F FE
      // and 1 becomes 80 01.
      b.assign(v.bytes.rbegin(), v.bytes.rend());
      b[0] = static_cast<char>(b[0] ^ 0x80);
      if (!asc) Inverter(b);
      break;
    case kColunaSimples:
    case kColunaDuplo:
    case kColunaData: {
      ExigirTamanho(c, v, c.tipo == kColunaSimples ? 4 : 8);
      b.assign(v.bytes.rbegin(), v.bytes.rend());
      bool negativo = (static_cast<uint8_t>(b[0]) & 0x80) != 0;
      // Positives get the top bit set; negatives are complemented when ascending, since a larger
      // magnitude must sort lower. In single precision, 1.0 gives BF 80 00 00 and -1.0 gives 40 7F
      // FF FF. Descending complements the positives instead.
      if (!negativo) b[0] = static_cast<char>(b[0] ^ 0x80);
      if (negativo == asc) Inverter(b);
      break;
    }
    case kColunaNumerico: {
      ExigirTamanho(c, v, 17);
      bool negativo = (static_cast<uint8_t>(v.bytes[0]) & 0x80) != 0;
      b.push_back(negativo ? '\x80' : '\0');
      for (int palavra = 3; palavra >= 0; --palavra) {
        for (int i = 3; i >= 0; --i) b.push_back(v.bytes[1 + 4 * palavra + i]);
      }
      if (negativo == asc) Inverter(b);
      b[0] = negativo ? '\0' : '\xFF';
      break;
    }
    case kColunaGuid: {
      ExigirTamanho(c, v, 16);
      const std::string& g = v.bytes;
      // The first three GUID fields (4, 2 and 2 bytes) are stored little-endian and are swapped
      // here; the last 8 bytes keep their order.
      std::string canonico{g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6]};
      canonico += g.substr(8, 8);
      b = ChaveBinaria(canonico, asc);
      break;
    }
    case kColunaBinario:
      b = ChaveBinaria(v.bytes, asc);
      break;
    case kColunaTexto: {
      std::string motivo;
      if (!ChaveSuportada(c, &motivo)) throw EstruturaDanificada(motivo);
      const auto* d = reinterpret_cast<const uint8_t*>(v.bytes.data());
      b = ChaveTextoGeral(DecodificarTextoJet(d, v.bytes.size()), asc);
      break;
    }
    default: {
      std::string motivo;
      // Called for its message: the types that reach this point are the ones it refuses.
      ChaveSuportada(c, &motivo);
      throw EstruturaDanificada(motivo);
    }
  }
  out += b;
  return out;
}

std::string ChaveDoIndice(const DefinicaoIndices& def, const IndiceReal& indice,
                          const std::vector<ValorJet>& valores) {
  std::string chave;
  for (const ColunaDeIndice& ci : indice.colunas) {
    for (std::size_t i = 0; i < def.colunas.size(); ++i) {
      // Index columns refer to table columns by numero, not by position. valores runs parallel to
      // def.colunas, and a value missing at its end counts as null.
      if (def.colunas[i].numero != ci.numero) continue;
      chave += ChaveDaColuna(def.colunas[i], ci.ascendente,
                             i < valores.size() ? valores[i] : ValorJet::Nulo());
      break;
    }
  }
  return chave;
}

bool IndiceTemEntrada(const DefinicaoIndices& def, const IndiceReal& indice,
                      const std::vector<ValorJet>& valores) {
  if (!indice.IgnoraNulos()) return true;
  for (const ColunaDeIndice& ci : indice.colunas) {
    for (std::size_t i = 0; i < def.colunas.size(); ++i) {
      if (def.colunas[i].numero != ci.numero) continue;
      // A Boolean always counts as filled, in line with ChaveDaColuna, which encodes its null as
      // false. Otherwise one non-null column is enough for an entry.
      if (def.colunas[i].tipo == kColunaBooleano) return true;
      if (i < valores.size() && !valores[i].nulo) return true;
    }
  }
  return false;
}

}  // namespace jet
