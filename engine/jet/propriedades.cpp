// The properties of a table and its columns, kept in MSysObjects' LvProp.
//
//   "MR2\0"
//   blocks: u32 length (itself included), u16 kind
//     kind 0x80: the names, each u16 byte length and UCS-2
//     kind 0x00 (the table) or 0x01 (a column): u32 header length, u16 byte
//       length and UCS-2 name of the object (empty for the table), then
//       properties: u16 length (itself included), u8 DDL flag, u8 type
//       (the column types' codes), u16 index into the names, u16 value
//       length, the value
//
// A block or property that does not fit is left out: the properties are
// the designer's, and a file is read without them.
#include <cstring>

#include "engine/jet/formato.h"
#include "engine/jet/interno.h"
#include "engine/objetos.h"

namespace jet {

const Propriedade* Coluna::ProcurarPropriedade(const std::string& n) const {
  for (const Propriedade& p : propriedades)
    if (dao::MesmoNome(p.nome, n)) return &p;
  return nullptr;
}

}  // namespace jet

namespace jet::interno {

namespace {

std::string Ucs2(const uint8_t* p, size_t n) {
  std::u16string s;
  for (size_t k = 0; k + 1 < n; k += 2) s += static_cast<char16_t>(U16(p + k));
  return Utf8DeUtf16(s);
}

Valor ValorDaPropriedade(uint8_t tipo, const uint8_t* p, size_t n) {
  auto bytes = [&] { return std::string(reinterpret_cast<const char*>(p), n); };
  switch (tipo) {
    case kJetBooleano:
      return Valor::Booleano(n > 0 && p[0] != 0);
    case kJetByte:
      if (n >= 1) return Valor::Inteiro(p[0]);
      break;
    case kJetInteger:
      if (n >= 2) return Valor::Inteiro(static_cast<int16_t>(U16(p)));
      break;
    case kJetLong:
      if (n >= 4) return Valor::Inteiro(static_cast<int32_t>(U32(p)));
      break;
    case kJetMoeda:
      if (n >= 8) {
        int64_t v;
        std::memcpy(&v, p, 8);
        return Valor::Moeda(v);
      }
      break;
    case kJetSingle:
      if (n >= 4) {
        float v;
        std::memcpy(&v, p, 4);
        return Valor::Duplo(v);
      }
      break;
    case kJetDouble:
    case kJetData:
      if (n >= 8) {
        double v;
        std::memcpy(&v, p, 8);
        return tipo == kJetData ? Valor::Data(v) : Valor::Duplo(v);
      }
      break;
    case kJetTexto:
    case kJetMemo:
      return Valor::Texto(Ucs2(p, n));
    default:
      return Valor::Binario(bytes());
  }
  return Valor::Binario(bytes());
}

}  // namespace

void LerPropriedades(const std::string& bytes, std::vector<Propriedade>* tabela,
                     std::vector<std::pair<std::string, std::vector<Propriedade>>>* colunas) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t tam = bytes.size();
  if (tam < 4 || std::memcmp(d, "MR2\0", 4) != 0) return;
  std::vector<std::string> nomes;
  for (size_t pos = 4; pos + 6 <= tam;) {
    const uint32_t comp = U32(d + pos);
    const uint16_t tipo = U16(d + pos + 4);
    if (comp < 6 || comp > tam - pos) return;
    const uint8_t* b = d + pos + 6;
    const size_t n = comp - 6;
    if (tipo == 0x80) {
      for (size_t q = 0; q + 2 <= n;) {
        const uint16_t l = U16(b + q);
        if (q + 2 + l > n) break;
        nomes.push_back(Ucs2(b + q + 2, l));
        q += 2 + size_t(l);
      }
    } else if ((tipo == 0x00 || tipo == 0x01) && n >= 6) {
      const uint32_t cab = U32(b);
      const uint16_t nl = U16(b + 4);
      if (cab >= 6 + size_t(nl) && cab <= n) {
        const std::string objeto = Ucs2(b + 6, nl);
        std::vector<Propriedade> ps;
        for (size_t q = cab; q + 8 <= n;) {
          const uint16_t l = U16(b + q);
          const uint8_t t = b[q + 3];
          const uint16_t nome = U16(b + q + 4);
          const uint16_t vl = U16(b + q + 6);
          if (l < 8 || q + l > n || 8 + size_t(vl) > l) break;
          if (nome < nomes.size())
            ps.push_back({nomes[nome], t, ValorDaPropriedade(t, b + q + 8, vl)});
          q += l;
        }
        if (objeto.empty() && tipo == 0x00)
          *tabela = std::move(ps);
        else
          colunas->emplace_back(objeto, std::move(ps));
      }
    }
    pos += comp;
  }
}

}  // namespace jet::interno
