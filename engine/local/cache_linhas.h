// The rows a query recordset has visited, packed into one buffer.
// Private to engine/local.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/local/banco.h"

namespace dao::local {

// The visited rows of a query recordset, packed: per value a tag byte (0 null,
// 1 integer, 2 real, 3 text, 4 a real that a dialect function marked as a
// date) and its bytes. Edited rows are kept apart.
class CacheLinhas {
 public:
  size_t size() const { return inicio_.size(); }
  size_t Bytes() const {
    return dados_.size() + inicio_.size() * sizeof(size_t) + rowids_.size() * 8;
  }
  void Limpar() {
    dados_.clear();
    dados_.shrink_to_fit();
    inicio_.clear();
    inicio_.shrink_to_fit();
    rowids_.clear();
    rowids_.shrink_to_fit();
    editadas_.clear();
  }
  void Guardar(sqlite3_stmt* st, int primeira, int colunas, int64_t rowid) {
    inicio_.push_back(dados_.size());
    rowids_.push_back(rowid);
    for (int c = primeira; c < primeira + colunas; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
          dados_.push_back(0);
          break;
        case SQLITE_INTEGER: {
          dados_.push_back(1);
          int64_t v = sqlite3_column_int64(st, c);
          Acrescentar(&v, 8);
          break;
        }
        case SQLITE_FLOAT: {
          dados_.push_back(sqlite3_value_subtype(sqlite3_column_value(st, c)) == 'D' ? 4 : 2);
          double v = sqlite3_column_double(st, c);
          Acrescentar(&v, 8);
          break;
        }
        default: {
          dados_.push_back(3);
          const void* t = sqlite3_column_text(st, c);
          uint32_t n = static_cast<uint32_t>(sqlite3_column_bytes(st, c));
          Acrescentar(&n, 4);
          Acrescentar(t, n);
        }
      }
    }
  }
  std::vector<Valor> Linha(size_t i, const std::vector<int16_t>& tipos) const {
    auto e = editadas_.find(inicio_[i]);
    if (e != editadas_.end()) return e->second;
    std::vector<Valor> r;
    r.reserve(tipos.size());
    const uint8_t* p = dados_.data() + inicio_[i];
    for (int16_t tipo : tipos) r.push_back(Decodificar(p, tipo));
    return r;
  }
  // Row i as it was kept, or null when it was edited (Linha gives it then).
  const uint8_t* Crua(size_t i) const {
    return editadas_.count(inicio_[i]) ? nullptr : dados_.data() + inicio_[i];
  }
  // The places of the values of a row that Crua gave, one per column.
  static void Posicoes(const uint8_t* p, size_t colunas, std::vector<const uint8_t*>& r) {
    r.resize(colunas);
    for (size_t c = 0; c < colunas; ++c) {
      r[c] = p;
      const uint8_t tag = *p++;
      if (tag == 1 || tag == 2 || tag == 4) {
        p += 8;
      } else if (tag == 3) {
        uint32_t n;
        std::memcpy(&n, p, 4);
        p += 4 + n;
      }
    }
  }
  // The value at p (a place Posicoes gave), read as a column of type `tipo`.
  static Valor ValorEm(const uint8_t* p, int16_t tipo) { return Decodificar(p, tipo); }
  int64_t Rowid(size_t i) const { return rowids_[i]; }
  void Substituir(size_t i, std::vector<Valor> linha) { editadas_[inicio_[i]] = std::move(linha); }
  // A row that the statement does not return: one added through the recordset.
  void Acrescentar(std::vector<Valor> linha, int64_t rowid) {
    inicio_.push_back(dados_.size());
    dados_.push_back(0);  // keeps the offset, the key of the row, unique
    rowids_.push_back(rowid);
    editadas_[inicio_.back()] = std::move(linha);
  }
  void Apagar(size_t i) {
    editadas_.erase(inicio_[i]);
    inicio_.erase(inicio_.begin() + static_cast<long>(i));
    rowids_.erase(rowids_.begin() + static_cast<long>(i));
  }

 private:
  // Reads the value at p, moving p past it.
  static Valor Decodificar(const uint8_t*& p, int16_t tipo) {
    const uint8_t tag = *p++;
    int64_t iv = 0;
    double dv = 0;
    uint32_t n = 0;
    if (tag == 1 || tag == 2 || tag == 4) {
      std::memcpy(tag == 1 ? static_cast<void*>(&iv) : static_cast<void*>(&dv), p, 8);
      p += 8;
    }
    if (tag == 4)
      return tipo == 0 ? Valor::Data(dv) : Converter(SQLITE_FLOAT, 0, dv, nullptr, 0, tipo);
    if (tag == 3) {
      std::memcpy(&n, p, 4);
      p += 4;
    }
    static const int kClasse[] = {SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT};
    const char* t = reinterpret_cast<const char*>(p);
    p += n;
    return Converter(kClasse[tag], iv, dv, t, n, tipo);
  }
  void Acrescentar(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    dados_.insert(dados_.end(), b, b + n);
  }
  std::vector<uint8_t> dados_;
  std::vector<size_t> inicio_;
  std::vector<int64_t> rowids_;
  std::unordered_map<size_t, std::vector<Valor>> editadas_;
};

}  // namespace dao::local
