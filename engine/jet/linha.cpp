// Rows and cells.
//
// A row (Jet 4), from its first byte:
//
//   u16     columns the row was written with (deleted ones counted)
//   ...     fixed columns, each at 2 + its fixed offset (deleted columns
//           leave gaps)
//   ...     variable columns' data, one after another
//   u16     eod: end of the variable data          } only when the table has
//   u16 x n start of each variable column, last    } variable columns
//           first                                   }
//   u16     n, the variable columns of the row     }
//   ...     null mask, (columns + 7) / 8 bytes; bit k (column number k)
//           set = not null; a Yes/No column's value is its bit
//
// A long value (Memo, OLE) in the variable part: u32 length with flags in
// the top bits (0x80000000 data inline after the 12 bytes, 0x40000000 in one
// long-value row, neither: a chain of rows each starting with the next row's
// pointer), u32 row pointer, 4 bytes.
//
// Text: UCS-2, or, when it starts FF FE, runs of one-byte characters (the
// high byte 0) and UCS-2 characters, each 00 byte switching between them.
#include <cmath>
#include <cstdio>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/formato.h"
#include "engine/jet/interno.h"
#include "engine/objetos.h"
#include "platform/texto.h"

namespace jet {

int TipoDao(uint8_t t) {
  switch (t) {
    case kJetBooleano:
      return dao::dbBoolean;
    case kJetByte:
      return dao::dbByte;
    case kJetInteger:
      return dao::dbInteger;
    case kJetLong:
      return dao::dbLong;
    case kJetMoeda:
      return dao::dbCurrency;
    case kJetSingle:
      return dao::dbSingle;
    case kJetDouble:
      return dao::dbDouble;
    case kJetData:
      return dao::dbDate;
    case kJetBinario:
      return dao::dbBinary;
    case kJetTexto:
      return dao::dbText;
    case kJetOle:
      return dao::dbLongBinary;
    case kJetMemo:
      return dao::dbMemo;
    case kJetGuid:
      return dao::dbGUID;
    case kJetDecimal:
      return dao::dbDecimal;
  }
  return 0;
}

bool Valor::operator==(const Valor& o) const {
  if (tipo != o.tipo) return false;
  switch (tipo) {
    case Tipo::Nulo:
      return true;
    case Tipo::Booleano:
    case Tipo::Inteiro:
    case Tipo::Moeda:
      return i == o.i;
    case Tipo::Duplo:
    case Tipo::Data:
      return d == o.d || (std::isnan(d) && std::isnan(o.d));
    default:
      return s == o.s;
  }
}

int Tabela::ProcurarColuna(const std::string& n) const {
  for (size_t k = 0; k < colunas.size(); ++k) {
    if (dao::MesmoNome(colunas[k].nome, n)) return static_cast<int>(k);
  }
  return -1;
}

dao::Valor ParaDao(const Valor& v) {
  switch (v.tipo) {
    case Valor::Tipo::Nulo:
      return dao::Valor();
    case Valor::Tipo::Booleano:
      return dao::Valor::Flag(v.i != 0);
    case Valor::Tipo::Inteiro:
      return dao::Valor(v.i);
    case Valor::Tipo::Duplo:
      return dao::Valor(v.d);
    case Valor::Tipo::Moeda:
      return dao::Valor::Moeda(static_cast<double>(v.i) / 10000.0);
    case Valor::Tipo::Data:
      return dao::Valor::Data(v.d);
    default:
      return dao::Valor(v.s);
  }
}

Valor DeDao(const dao::Valor& v, uint8_t tipo) {
  if (v.EhNulo()) return Valor::Nulo();
  switch (tipo) {
    case kJetBooleano:
      return Valor::Booleano(v.ComoFlag() != 0);
    case kJetByte:
    case kJetInteger:
    case kJetLong:
      return Valor::Inteiro(v.ComoInteiro());
    case kJetMoeda:
      return Valor::Moeda(std::llround(v.ComoDuplo() * 10000.0));
    case kJetSingle:
    case kJetDouble:
      return Valor::Duplo(v.ComoDuplo());
    case kJetData:
      return Valor::Data(v.ComoDuplo());
    case kJetTexto:
    case kJetMemo:
      return Valor::Texto(v.ComoTexto());
    case kJetBinario:
    case kJetOle:
      return Valor::Binario(v.ComoTexto());
    case kJetGuid:
      return {Valor::Tipo::Guid, 0, 0, v.ComoTexto()};
    case kJetDecimal:
      return {Valor::Tipo::Decimal, 0, 0, v.ComoTexto()};
  }
  dao::LevantarErroMotor(dao::kErroConversaoDeTipo);
}

}  // namespace jet

namespace jet::interno {

size_t TamanhoFixo(const Coluna& c) {
  switch (c.tipo) {
    case kJetBooleano:
      return 0;
    case kJetByte:
      return 1;
    case kJetInteger:
      return 2;
    case kJetLong:
    case kJetSingle:
      return 4;
    case kJetMoeda:
    case kJetDouble:
    case kJetData:
      return 8;
    case kJetGuid:
      return 16;
    case kJetDecimal:
      return 17;
  }
  return c.tamanho;
}

bool AnalisarLinha(const Tabela& t, const uint8_t* r, size_t n, Layout* l) {
  if (n < 3) return false;
  l->colunas = U16(r);
  const size_t mascara = (size_t(l->colunas) + 7) / 8;
  if (2 + mascara > n) return false;
  l->mascara = n - mascara;
  l->temVariaveis = t.colunasVariaveis > 0;
  l->inicioVariavel.clear();
  if (!l->temVariaveis) {
    l->variaveis = 0;
    l->fimFixas = l->mascara;
    l->fimDados = static_cast<uint16_t>(l->mascara);
    return true;
  }
  if (l->mascara < 2 + 4) return false;
  size_t p = l->mascara - 2;
  l->variaveis = U16(r + p);
  if (size_t(l->variaveis) * 2 + 2 + 2 > p) return false;
  l->inicioVariavel.resize(l->variaveis);
  for (size_t k = 0; k < l->variaveis; ++k) l->inicioVariavel[k] = U16(r + p - 2 * (k + 1));
  l->fimDados = U16(r + p - 2 * (size_t(l->variaveis) + 1));
  const size_t limite = p - 2 * (size_t(l->variaveis) + 1);
  if (l->fimDados > limite || l->fimDados < 2) return false;
  l->fimFixas = l->variaveis ? l->inicioVariavel[0] : l->fimDados;
  uint16_t anterior = static_cast<uint16_t>(l->fimFixas);
  if (l->fimFixas < 2) return false;
  for (uint16_t o : l->inicioVariavel) {
    if (o < anterior || o > l->fimDados) return false;
    anterior = o;
  }
  return true;
}

namespace {

// UTF-16 units to UTF-8, pairing surrogates as Utf8DeUtf16 does (a lone
// one is written as its own three bytes).
class Utf8DeUnidades {
 public:
  explicit Utf8DeUnidades(std::string& saida) : saida_(saida) {}
  ~Utf8DeUnidades() { Soltar(); }
  void operator()(char16_t u) {
    if (alta_) {
      if (u >= 0xDC00 && u < 0xE000) {
        texto::AcrescentarUtf8(0x10000 + ((char32_t(alta_) - 0xD800) << 10) + (u - 0xDC00), saida_);
        alta_ = 0;
        return;
      }
      Soltar();
    }
    if (u >= 0xD800 && u < 0xDC00) {
      alta_ = u;
    } else if (u < 0x80) {
      saida_ += static_cast<char>(u);
    } else {
      texto::AcrescentarUtf8(u, saida_);
    }
  }

 private:
  void Soltar() {
    if (alta_) texto::AcrescentarUtf8(alta_, saida_);
    alta_ = 0;
  }
  std::string& saida_;
  char16_t alta_ = 0;
};

}  // namespace

namespace {

// Gives `unidade` each UTF-16 unit of a text cell's bytes in the
// compressed form (after FF FE: runs of one-byte units and of two-byte
// ones, a zero byte switching between them); false, having given none,
// when the bytes are not in that form.
template <class F>
bool UnidadesComprimidas(const uint8_t* p, size_t n, F&& unidade) {
  if (n < 2 || p[0] != 0xFF || p[1] != 0xFE) return false;
  bool comprimido = true;
  for (size_t k = 2; k < n;) {
    if (p[k] == 0) {
      comprimido = !comprimido;
      ++k;
    } else if (comprimido) {
      unidade(static_cast<char16_t>(p[k++]));
    } else {
      if (k + 1 >= n) break;
      unidade(static_cast<char16_t>(U16(p + k)));
      k += 2;
    }
  }
  return true;
}

}  // namespace

void AcrescentarTexto(const uint8_t* p, size_t n, std::string& saida) {
  Utf8DeUnidades u(saida);
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) saida.reserve(saida.size() + n);
  if (UnidadesComprimidas(p, n, u)) return;
  saida.reserve(saida.size() + n / 2);
  size_t k = 0;
  // Plain ASCII, the common case, a unit at a time without the general path.
  while (k + 1 < n && p[k + 1] == 0 && p[k] < 0x80) {
    saida += static_cast<char>(p[k]);
    k += 2;
  }
  for (; k + 1 < n; k += 2) u(static_cast<char16_t>(U16(p + k)));
}

std::u16string TextoDeBytes(const uint8_t* p, size_t n) {
  std::u16string s;
  if (UnidadesComprimidas(p, n, [&s](char16_t c) { s += c; })) return s;
  s.reserve(n / 2);
  for (size_t k = 0; k + 1 < n; k += 2) s += static_cast<char16_t>(U16(p + k));
  return s;
}

void BytesDeTexto(const std::u16string& s, bool comprimivel, std::vector<uint8_t>* r) {
  bool curto = comprimivel && s.size() > 2;
  for (char16_t c : s)
    if (c == 0 || c > 0xFF) curto = false;
  r->clear();
  if (curto) {
    r->reserve(s.size() + 2);
    r->push_back(0xFF);
    r->push_back(0xFE);
    for (char16_t c : s) r->push_back(static_cast<uint8_t>(c));
    return;
  }
  r->reserve(2 * s.size());
  for (char16_t c : s) {
    r->push_back(static_cast<uint8_t>(c));
    r->push_back(static_cast<uint8_t>(c >> 8));
  }
}

std::vector<uint8_t> BytesDeTexto(const std::u16string& s, bool comprimivel) {
  std::vector<uint8_t> r;
  BytesDeTexto(s, comprimivel, &r);
  return r;
}

namespace {

std::string Hexa(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    s += d[p[k] >> 4];
    s += d[p[k] & 15];
  }
  return s;
}

std::string TextoGuid(const uint8_t* p) {
  char b[40];
  std::snprintf(b, sizeof b, "{%08X-%04X-%04X-%s-%s}", U32(p), U16(p + 4), U16(p + 6),
                Hexa(p + 8, 2).c_str(), Hexa(p + 10, 6).c_str());
  return b;
}

// 17 bytes: the sign (0x80 negative), then the 128-bit magnitude as four
// u32, the most significant first, each little-endian.
std::string TextoDecimal(const uint8_t* p, uint8_t escala) {
  uint32_t w[4];
  for (int k = 0; k < 4; ++k) w[k] = U32(p + 1 + 4 * k);
  std::string digitos;
  for (;;) {
    bool zero = true;
    uint64_t resto = 0;
    for (int k = 0; k < 4; ++k) {
      const uint64_t cur = resto << 32 | w[k];
      w[k] = static_cast<uint32_t>(cur / 10);
      resto = cur % 10;
      if (w[k]) zero = false;
    }
    digitos.insert(digitos.begin(), static_cast<char>('0' + resto));
    if (zero) break;
  }
  while (digitos.size() <= escala) digitos.insert(digitos.begin(), '0');
  if (escala) digitos.insert(digitos.end() - escala, '.');
  const bool negativo = (p[0] & 0x80) && digitos.find_first_not_of("0.") != std::string::npos;
  return negativo ? "-" + digitos : digitos;
}

// Appends the bytes of the long value whose 12-byte header is at `h` (kept
// on long-value pages) to `r`.
void LerLongo(const uint8_t* h, FontePaginas& f, const std::string& caminho, std::string& r) {
  const uint32_t bruto = U32(h);
  const uint32_t tam = bruto & 0x3FFFFFFF;
  if (bruto & 0x80000000u) return;  // handled by the caller (inline)
  const bool umaLinha = bruto & 0x40000000u;
  const size_t inicio = r.size();
  Endereco e = DePonteiro(U32(h + 4));
  for (int saltos = 0; r.size() - inicio < tam; ++saltos) {
    if (e.pagina == 0 || saltos > 1 << 20)
      Danificado(caminho, "Um valor longo termina antes do seu tamanho.");
    const uint8_t* p = f.Ler(e.pagina);
    size_t ini, fim;
    if (p[0] != 0x01 || std::memcmp(p + 4, "LVAL", 4) != 0 ||
        !LimitesDaLinha(p, e.linha, &ini, &fim))
      Danificado(caminho,
                 "O valor longo da página " + std::to_string(e.pagina) + " não pôde ser lido.");
    if (umaLinha) {
      r.append(reinterpret_cast<const char*>(p + ini), std::min<size_t>(tam, fim - ini));
      break;
    }
    if (fim - ini < 4) Danificado(caminho, "Um valor longo está truncado.");
    const Endereco prox = DePonteiro(U32(p + ini));
    r.append(reinterpret_cast<const char*>(p + ini + 4),
             std::min<size_t>(tam - (r.size() - inicio), fim - ini - 4));
    e = prox;
  }
}

void Bytes(Valor* v, Valor::Tipo tipo, const uint8_t* p, size_t n) {
  v->tipo = tipo;
  v->s.assign(reinterpret_cast<const char*>(p), n);
}

}  // namespace

void DecodificarCelula(const Tabela& t, const Coluna& c, const uint8_t* r, size_t n,
                       const Layout& l, FontePaginas& f, const std::string& caminho, Valor* v) {
  (void)t;
  (void)n;
  const bool presente = c.numero < l.colunas;
  const bool bit = presente && (r[l.mascara + c.numero / 8] >> (c.numero % 8) & 1);
  v->i = 0;
  v->d = 0;
  v->tipo = Valor::Tipo::Nulo;
  if (c.tipo == kJetBooleano) {
    v->tipo = Valor::Tipo::Booleano;
    v->i = bit;
    return;
  }
  if (!bit) return;
  const uint8_t* p;
  size_t tam;
  if (c.Fixa()) {
    tam = TamanhoFixo(c);
    const size_t ini = 2 + size_t(c.deslocamentoFixo);
    if (ini + tam > l.fimFixas) return;
    p = r + ini;
  } else {
    if (c.indiceVariavel >= l.variaveis) return;
    const size_t ini = l.inicioVariavel[c.indiceVariavel];
    const size_t fim = size_t(c.indiceVariavel) + 1 < l.variaveis
                           ? l.inicioVariavel[c.indiceVariavel + 1]
                           : l.fimDados;
    p = r + ini;
    tam = fim - ini;
  }
  switch (c.tipo) {
    case kJetByte:
      v->tipo = Valor::Tipo::Inteiro;
      v->i = p[0];
      return;
    case kJetInteger:
      v->tipo = Valor::Tipo::Inteiro;
      v->i = static_cast<int16_t>(U16(p));
      return;
    case kJetLong:
      v->tipo = Valor::Tipo::Inteiro;
      v->i = static_cast<int32_t>(U32(p));
      return;
    case kJetMoeda:
      v->tipo = Valor::Tipo::Moeda;
      std::memcpy(&v->i, p, 8);
      return;
    case kJetSingle: {
      float x;
      std::memcpy(&x, p, 4);
      v->tipo = Valor::Tipo::Duplo;
      v->d = x;
      return;
    }
    case kJetDouble:
    case kJetData:
      v->tipo = c.tipo == kJetData ? Valor::Tipo::Data : Valor::Tipo::Duplo;
      std::memcpy(&v->d, p, 8);
      return;
    case kJetGuid:
      v->tipo = Valor::Tipo::Guid;
      v->s = TextoGuid(p);
      return;
    case kJetDecimal:
      v->tipo = Valor::Tipo::Decimal;
      v->s = TextoDecimal(p, c.escala);
      return;
    case kJetTexto:
      v->tipo = Valor::Tipo::Texto;
      v->s.clear();
      AcrescentarTexto(p, tam, v->s);
      return;
    case kJetBinario:
      Bytes(v, Valor::Tipo::Binario, p, tam);
      return;
    case kJetMemo:
    case kJetOle: {
      if (tam < 12) return;
      const uint32_t bruto = U32(p);
      const bool dentro = bruto & 0x80000000u;
      const size_t tamDentro = dentro ? std::min<size_t>(bruto & 0x3FFFFFFF, tam - 12) : 0;
      if (c.tipo == kJetOle) {
        v->tipo = Valor::Tipo::Binario;
        v->s.clear();
        if (dentro)
          v->s.assign(reinterpret_cast<const char*>(p + 12), tamDentro);
        else
          LerLongo(p, f, caminho, v->s);
        return;
      }
      if (dentro) {
        v->tipo = Valor::Tipo::Texto;
        v->s.clear();
        AcrescentarTexto(p + 12, tamDentro, v->s);
        return;
      }
      std::string bytes;
      LerLongo(p, f, caminho, bytes);
      v->tipo = Valor::Tipo::Texto;
      v->s.clear();
      AcrescentarTexto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v->s);
      return;
    }
  }
  Bytes(v, Valor::Tipo::Binario, p, tam);
}

Valor DecodificarCelula(const Tabela& t, const Coluna& c, const uint8_t* r, size_t n,
                        const Layout& l, FontePaginas& f, const std::string& caminho) {
  Valor v;
  DecodificarCelula(t, c, r, n, l, f, caminho, &v);
  return v;
}

}  // namespace jet::interno
