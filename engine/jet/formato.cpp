// Page 0 and RC4; see formato.h.
#include "engine/jet/formato.h"

#include <cstring>

#include "platform/texto.h"

namespace jet {

namespace {

constexpr uint8_t kChaveCabecalho[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr size_t kInicioMascara = 0x18;
constexpr size_t kTamMascaraJet4 = 128;
constexpr size_t kSenha = 0x42;
constexpr size_t kTamSenha = 40;

void Desmascarar(uint8_t* area) { Rc4(kChaveCabecalho, 4, area, kTamMascaraJet4); }

// The 4 bytes that mask the password: the creation date truncated to int32.
void MascaraSenha(const uint8_t* desmascarado, uint8_t out[4]) {
  double data;
  std::memcpy(&data, desmascarado + (0x72 - kInicioMascara), 8);
  const int32_t n = static_cast<int32_t>(data);
  const uint32_t u = static_cast<uint32_t>(n);
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(u >> (8 * k));
}

}  // namespace

void Rc4(const uint8_t* chave, size_t tamChave, uint8_t* dados, size_t tam) {
  uint8_t s[256];
  for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
  for (int k = 0, j = 0; k < 256; ++k) {
    j = (j + s[k] + chave[k % tamChave]) & 0xFF;
    std::swap(s[k], s[j]);
  }
  for (size_t n = 0, i = 0, j = 0; n < tam; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    dados[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

void CifrarPagina(uint32_t chave, uint32_t numero, uint8_t* pagina, size_t tam) {
  const uint32_t k = chave ^ numero;
  const uint8_t b[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                        static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
  Rc4(b, 4, pagina, tam);
}

Cabecalho LerCabecalho(const uint8_t* p, size_t tam) {
  Cabecalho c;
  if (tam < kInicioMascara + kTamMascaraJet4) return c;
  static const char kJet[] = "Standard Jet DB";
  static const char kAce[] = "Standard ACE DB";
  if (!(p[0] == 0 && p[1] == 1 && p[2] == 0 && p[3] == 0)) return c;
  const bool jet = std::memcmp(p + 4, kJet, 16) == 0;
  const bool ace = std::memcmp(p + 4, kAce, 16) == 0;
  if (!jet && !ace) return c;
  c.versao = p[0x14];
  if (ace || c.versao >= 2) {
    c.formato = Formato::Ace;
    return c;
  }
  if (c.versao == 0) {
    c.formato = Formato::Jet3;
    return c;
  }
  c.formato = Formato::Jet4;
  uint8_t area[kTamMascaraJet4];
  std::memcpy(area, p + kInicioMascara, sizeof area);
  Desmascarar(area);
  auto u16 = [&](size_t off) { return static_cast<uint16_t>(area[off] | area[off + 1] << 8); };
  auto u32 = [&](size_t off) {
    return static_cast<uint32_t>(u16(off)) | static_cast<uint32_t>(u16(off + 2)) << 16;
  };
  c.chavePaginas = u32(0x3E - kInicioMascara);
  c.ordenacao = u16(0x6E - kInicioMascara);
  std::memcpy(&c.dataCriacao, area + (0x72 - kInicioMascara), 8);
  uint8_t m[4];
  MascaraSenha(area, m);
  for (size_t k = 0; k < kTamSenha; k += 2) {
    const size_t o = kSenha - kInicioMascara + k;
    const char16_t ch =
        static_cast<char16_t>((area[o] ^ m[k % 4]) | (area[o + 1] ^ m[(k + 1) % 4]) << 8);
    if (ch == 0) break;
    c.senha += ch;
  }
  return c;
}

void GravarSenha(uint8_t* p, const std::u16string& senha) {
  uint8_t area[kTamMascaraJet4];
  std::memcpy(area, p + kInicioMascara, sizeof area);
  Desmascarar(area);
  uint8_t m[4];
  MascaraSenha(area, m);
  for (size_t k = 0; k < kTamSenha; ++k) {
    const size_t u = k / 2;
    const char16_t ch = u < senha.size() ? senha[u] : 0;
    const uint8_t b = static_cast<uint8_t>(k % 2 ? ch >> 8 : ch & 0xFF);
    area[kSenha - kInicioMascara + k] = b ^ m[k % 4];
  }
  Desmascarar(area);  // RC4 again masks it
  std::memcpy(p + kInicioMascara, area, sizeof area);
}

std::u16string Utf16DeUtf8(const std::string& s) {
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      r += u'\uFFFD';
      ++i;
      continue;
    }
    if (i + n > s.size()) {
      r += u'\uFFFD';
      break;
    }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = cp << 6 | (d & 0x3F);
    }
    i += ok ? n : 1;
    if (!ok) {
      r += u'\uFFFD';
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
  }
  return r;
}

std::string Utf8DeUtf16(const std::u16string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    texto::AcrescentarUtf8(static_cast<char32_t>(cp), r);
  }
  return r;
}

std::string NomeFormato(const Cabecalho& c) {
  switch (c.formato) {
    case Formato::Jet3:
      return "Jet 3 (Access 97)";
    case Formato::Jet4:
      return "Jet 4 (Access 2000-2003)";
    case Formato::Ace: {
      static const char* const kNomes[] = {"",
                                           "",
                                           "ACE 12 (Access 2007, .accdb)",
                                           "ACE 14 (Access 2010, .accdb)",
                                           "ACE 15 (Access 2013, .accdb)",
                                           "ACE 16 (Access 2016, .accdb)",
                                           "ACE 17 (Access 2019, .accdb)"};
      if (c.versao >= 2 && c.versao <= 6) return kNomes[c.versao];
      return "ACE (Access 2007 ou posterior, .accdb)";
    }
    case Formato::NaoEhJet:
      break;
  }
  return "desconhecido";
}

}  // namespace jet
