// Table definitions and usage maps.
//
// A table definition (page type 0x02) may go on over further pages (u32 at
// 4); their bytes after the 8-byte page header continue it. Offsets below are
// into the whole definition, the first page's header included.
//
//   offset  size  field
//   16      4     row count
//   40      1     table type (0x4E user, 0x53 system)
//   41      2     max columns a row may have (deleted ones counted)
//   43      2     variable columns
//   45      2     columns
//   47      4     logical indexes
//   51      4     physical indexes
//   55      4     row pointer of the owned-pages map
//   59      4     row pointer of the free-space map
//   63      12 per physical index (row counts)
//   ...     25 per column: type, -, number (u16 at 5), variable slot (7),
//           -, precision/scale or sort order (11, 12), sort version (14),
//           flags (15), extra flags (16), -, fixed offset (21), length (23)
//   ...     column names: u16 length in bytes, UCS-2
//   ...     52 per physical index: 4, 10 x (column u16, order u8; 0xFFFF
//           none), usage map u32, first page u32, 4, flags u8 (0x01 unique,
//           0x02 ignore nulls, 0x08 required), 5
//   ...     28 per logical index: 4, number u32, physical u32, 1, 4, 4,
//           1, 1, type u8 (1 primary key, 2 foreign key), 4
//   ...     logical index names: u16 length, UCS-2
//
// A usage map row: type 0, a first page (u32) and a bitmap from there;
// type 1, u32 pointers to map pages (type 0x05) each holding a bitmap of
// 4092 * 8 pages after its 4-byte header.
#include <algorithm>
#include <set>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/formato.h"
#include "engine/jet/interno.h"

namespace jet::interno {

namespace {

constexpr size_t kPaginasPorMapa = (kTamanhoPagina - 4) * 8;

struct Leitor {
  const std::vector<uint8_t>& d;
  size_t pos;
  const std::string& caminho;
  uint32_t pagina;
  void Exigir(size_t n) const {
    if (pos + n > d.size())
      Danificado(caminho, "A definição de tabela da página " + std::to_string(pagina) +
                              " termina antes do que declara.");
  }
  std::string Nome() {
    Exigir(2);
    const uint16_t n = U16(&d[pos]);
    pos += 2;
    Exigir(n);
    std::u16string s;
    for (size_t k = 0; k + 1 < n; k += 2) s += static_cast<char16_t>(U16(&d[pos + k]));
    pos += n;
    return Utf8DeUtf16(s);
  }
};

}  // namespace

void Danificado(const std::string& caminho, const std::string& detalhe) {
  dao::LevantarErroMotorComDetalhe(dao::kErroBancoDanificado, detalhe, {caminho});
}

bool LimitesDaLinha(const uint8_t* p, unsigned linha, size_t* ini, size_t* fim) {
  const unsigned n = U16(p + 12);
  if (linha >= n || kCabecalhoDados + 2 * n > kTamanhoPagina) return false;
  const size_t a = U16(p + kCabecalhoDados + 2 * linha) & kMascaraDeslocamento;
  size_t b = kTamanhoPagina;
  for (unsigned k = 0; k < n; ++k) {
    const size_t o = U16(p + kCabecalhoDados + 2 * k) & kMascaraDeslocamento;
    if (o > a && o < b) b = o;
  }
  if (a < kCabecalhoDados + 2 * n || a > b) return false;
  *ini = a;
  *fim = b;
  return true;
}

Tabela LerDefinicao(FontePaginas& f, uint32_t pagina, const std::string& caminho) {
  std::vector<uint8_t> d;
  std::set<uint32_t> vistas;
  for (uint32_t p = pagina; p != 0;) {
    if (!vistas.insert(p).second || vistas.size() > 256)
      Danificado(caminho, "A definição de tabela da página " + std::to_string(pagina) +
                              " continua em ciclo.");
    const uint8_t* b = f.Ler(p);
    if (b[0] != 0x02)
      Danificado(caminho, "A página " + std::to_string(p) + " devia ser uma definição de tabela.");
    if (d.empty())
      d.assign(b, b + kTamanhoPagina);
    else
      d.insert(d.end(), b + 8, b + kTamanhoPagina);
    p = U32(b + 4);
  }
  Tabela t;
  t.paginaDefinicao = pagina;
  Leitor l{d, 0, caminho, pagina};
  l.Exigir(63);
  t.linhas = U32(&d[16]);
  t.sistema = d[40] == 0x53;
  t.maxColunas = U16(&d[41]);
  t.colunasVariaveis = U16(&d[43]);
  const uint16_t colunas = U16(&d[45]);
  const uint32_t logicos = U32(&d[47]);
  const uint32_t reais = U32(&d[51]);
  if (logicos > 1000 || reais > 1000)
    Danificado(caminho, "A definição de tabela da página " + std::to_string(pagina) +
                            " declara índices demais.");
  t.mapaUsadas = U32(&d[55]);
  t.mapaLivres = U32(&d[59]);
  l.pos = 63 + 12 * size_t(reais);
  l.Exigir(25 * size_t(colunas));
  for (uint16_t k = 0; k < colunas; ++k) {
    const uint8_t* c = &d[l.pos + 25 * size_t(k)];
    Coluna col;
    col.tipo = c[0];
    col.numero = U16(c + 5);
    col.indiceVariavel = U16(c + 7);
    if (col.tipo == kJetDecimal) {
      col.precisao = c[11];
      col.escala = c[12];
    } else {
      col.ordenacao = U16(c + 11);
      col.versaoOrdenacao = c[14];
    }
    col.flags = c[15];
    col.flagsExtras = c[16];
    col.deslocamentoFixo = U16(c + 21);
    col.tamanho = U16(c + 23);
    t.colunas.push_back(col);
  }
  l.pos += 25 * size_t(colunas);
  for (auto& c : t.colunas) c.nome = l.Nome();

  struct Real {
    std::vector<ColunaIndice> colunas;
    uint32_t mapa = 0, primeira = 0;
    uint8_t flags = 0;
  };
  std::vector<Real> fisicos(reais);
  l.Exigir(52 * size_t(reais));
  for (uint32_t k = 0; k < reais; ++k) {
    const uint8_t* r = &d[l.pos + 52 * size_t(k)];
    for (int c = 0; c < 10; ++c) {
      const uint16_t n = U16(r + 4 + 3 * c);
      if (n != 0xFFFF) fisicos[k].colunas.push_back({n, r[4 + 3 * c + 2] == 0x01});
    }
    fisicos[k].mapa = U32(r + 34);
    fisicos[k].primeira = U32(r + 38);
    fisicos[k].flags = r[46];
  }
  l.pos += 52 * size_t(reais);
  l.Exigir(28 * size_t(logicos));
  for (uint32_t k = 0; k < logicos; ++k) {
    const uint8_t* r = &d[l.pos + 28 * size_t(k)];
    Indice i;
    i.numero = static_cast<int32_t>(U32(r + 4));
    i.real = static_cast<int32_t>(U32(r + 8));
    i.tipo = r[23];
    if (i.real >= 0 && static_cast<uint32_t>(i.real) < reais) {
      const Real& f = fisicos[static_cast<size_t>(i.real)];
      i.colunas = f.colunas;
      i.flags = f.flags;
      i.paginaRaiz = f.primeira;
      i.mapaPaginas = f.mapa;
    }
    t.indices.push_back(i);
  }
  l.pos += 28 * size_t(logicos);
  for (auto& i : t.indices) i.nome = l.Nome();
  std::stable_sort(t.colunas.begin(), t.colunas.end(),
                   [](const Coluna& a, const Coluna& b) { return a.numero < b.numero; });
  return t;
}

namespace {

// The usage map row's bytes, and where they are.
bool LinhaDoMapa(FontePaginas& f, uint32_t ponteiro, uint32_t* pagina, size_t* ini, size_t* fim) {
  const Endereco e = DePonteiro(ponteiro);
  if (e.pagina == 0 || e.pagina >= f.NumeroPaginas()) return false;
  const uint8_t* p = f.Ler(e.pagina);
  if (p[0] != 0x01 || !LimitesDaLinha(p, e.linha, ini, fim) || *fim - *ini < 5) return false;
  *pagina = e.pagina;
  return true;
}

}  // namespace

std::vector<uint32_t> PaginasDoMapa(FontePaginas& f, uint32_t ponteiro,
                                    const std::string& caminho) {
  uint32_t pag;
  size_t ini, fim;
  if (!LinhaDoMapa(f, ponteiro, &pag, &ini, &fim))
    Danificado(caminho, "O mapa de páginas " + std::to_string(ponteiro) + " não pôde ser lido.");
  std::vector<uint8_t> m;
  {
    const uint8_t* p = f.Ler(pag);
    m.assign(p + ini, p + fim);
  }
  std::vector<uint32_t> r;
  const uint32_t total = f.NumeroPaginas();
  if (m[0] == 0x00) {
    const uint32_t inicio = U32(&m[1]);
    for (size_t k = 5; k < m.size(); ++k)
      for (int b = 0; b < 8; ++b)
        if (m[k] >> b & 1) {
          const uint64_t n = inicio + (k - 5) * 8 + b;
          if (n < total) r.push_back(static_cast<uint32_t>(n));
        }
  } else if (m[0] == 0x01) {
    for (size_t k = 1; k + 4 <= m.size(); k += 4) {
      const uint32_t mp = U32(&m[k]);
      if (mp == 0) continue;
      std::vector<uint8_t> bits;
      {
        const uint8_t* p = f.Ler(mp);
        if (p[0] != 0x05)
          Danificado(caminho, "A página " + std::to_string(mp) + " devia ser um mapa de páginas.");
        bits.assign(p + 4, p + kTamanhoPagina);
      }
      const uint64_t base = uint64_t((k - 1) / 4) * kPaginasPorMapa;
      for (size_t i = 0; i < bits.size(); ++i)
        for (int b = 0; b < 8; ++b)
          if (bits[i] >> b & 1) {
            const uint64_t n = base + i * 8 + b;
            if (n < total) r.push_back(static_cast<uint32_t>(n));
          }
    }
  } else {
    Danificado(caminho, "O mapa de páginas " + std::to_string(ponteiro) + " tem um tipo inválido.");
  }
  return r;
}

bool MarcarNoMapa(FontePaginas& f, uint32_t ponteiro, uint32_t pagina, bool marcada) {
  uint32_t pag;
  size_t ini, fim;
  if (!LinhaDoMapa(f, ponteiro, &pag, &ini, &fim)) return false;
  uint8_t p[kTamanhoPagina];
  std::memcpy(p, f.Ler(pag), kTamanhoPagina);
  uint32_t alvo = pag;
  size_t byte;
  uint8_t* pb = p;
  uint8_t mp_bytes[kTamanhoPagina];
  if (p[ini] == 0x00) {
    const uint32_t inicio = U32(p + ini + 1);
    if (pagina < inicio) return false;
    const uint64_t bit = pagina - inicio;
    byte = ini + 5 + bit / 8;
    if (byte >= fim) return false;
    const uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
    p[byte] = marcada ? p[byte] | m : p[byte] & ~m;
  } else if (p[ini] == 0x01) {
    const size_t k = pagina / kPaginasPorMapa;
    if (ini + 1 + 4 * k + 4 > fim) return false;
    const uint32_t mp = U32(p + ini + 1 + 4 * k);
    if (mp == 0) return false;
    std::memcpy(mp_bytes, f.Ler(mp), kTamanhoPagina);
    if (mp_bytes[0] != 0x05) return false;
    const uint32_t bit = pagina % kPaginasPorMapa;
    byte = 4 + bit / 8;
    const uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
    mp_bytes[byte] = marcada ? mp_bytes[byte] | m : mp_bytes[byte] & ~m;
    alvo = mp;
    pb = mp_bytes;
  } else {
    return false;
  }
  f.Escrever(alvo, pb);
  return true;
}

}  // namespace jet::interno
