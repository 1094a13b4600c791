// The value that a field holds or a parameter carries.
//
// One of: null, flag (-1/0), integer, double, currency, date (day serial) or
// text. Conversions follow the classic rules: converting null fails with 94,
// a text that is not a number fails with 13, numbers become text in the
// regional form (decimal comma).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace dao {

enum class TipoValor : uint8_t { Nulo, Flag, Inteiro, Duplo, Moeda, Data, Texto };

class Valor {
 public:
  Valor() = default;  // null
  Valor(int v) : tipo_(TipoValor::Inteiro), i_(v) {}
  Valor(int64_t v) : tipo_(TipoValor::Inteiro), i_(v) {}
  Valor(double v) : tipo_(TipoValor::Duplo), d_(v) {}
  Valor(const char* v) : tipo_(TipoValor::Texto), s_(v) {}
  Valor(std::string v) : tipo_(TipoValor::Texto), s_(std::move(v)) {}

  static Valor Nulo() { return Valor(); }
  static Valor Flag(bool v);     // -1 or 0
  static Valor Moeda(double v);  // rounded to 4 decimals
  static Valor Data(double serial);

  TipoValor Tipo() const { return tipo_; }
  bool EhNulo() const { return tipo_ == TipoValor::Nulo; }
  bool EhNumero() const;  // flag, integer, double, currency

  // Conversions; each raises plataforma::Erro 94 on null and 13 when the value
  // cannot be read as asked.
  int64_t ComoInteiro() const;  // rounds half to even, as CLng
  int32_t ComoLong() const;     // raises 6 (overflow) outside 32 bits
  int16_t ComoInteger() const;  // raises 6 outside 16 bits
  double ComoDuplo() const;     // dates give their serial
  int16_t ComoFlag() const;     // non-zero -> -1
  std::string ComoTexto()
      const;  // CStr: regional form; dates "dd/mm/yyyy[ hh:mm:ss]"; flags "True"/"False"

  // Text form without failing: null gives "".
  std::string TextoOuVazio() const { return EhNulo() ? std::string() : ComoTexto(); }

  bool operator==(const Valor& o) const;  // same kind and value (texts exact)
  bool operator!=(const Valor& o) const { return !(*this == o); }

 private:
  TipoValor tipo_ = TipoValor::Nulo;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

}  // namespace dao
