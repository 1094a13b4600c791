#include "engine/valor.h"

#include <cmath>
#include <limits>

#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace dao {

namespace {

// CLng rounding: half to even, 6 outside 64 bits.
int64_t Arredondar(double d) {
  if (std::isnan(d)) plataforma::LevantarErroPadrao(plataforma::kEstouro);
  double r = std::nearbyint(d);
  if (std::fabs(d - std::trunc(d)) == 0.5) {
    double t = std::trunc(d);
    r = (std::fmod(t, 2.0) == 0) ? t : t + (d > 0 ? 1 : -1);
  }
  if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
    plataforma::LevantarErroPadrao(plataforma::kEstouro);
  return static_cast<int64_t>(r);
}

double NumeroDeTexto(const std::string& s) {
  std::string t = texto::Aparar(s);
  if (texto::IguaisSemCaixa(t, "True")) return -1;
  if (texto::IguaisSemCaixa(t, "False")) return 0;
  std::optional<double> n = regional::LerNumero(t);
  if (!n) plataforma::LevantarErroPadrao(plataforma::kTiposIncompativeis);
  return *n;
}

}  // namespace

Valor Valor::Flag(bool v) {
  Valor r;
  r.tipo_ = TipoValor::Flag;
  r.i_ = v ? -1 : 0;
  return r;
}

Valor Valor::Moeda(double v) {
  Valor r;
  r.tipo_ = TipoValor::Moeda;
  r.d_ = std::round(v * 10000.0) / 10000.0;
  return r;
}

Valor Valor::Data(double serial) {
  Valor r;
  r.tipo_ = TipoValor::Data;
  r.d_ = serial;
  return r;
}

bool Valor::EhNumero() const {
  return tipo_ == TipoValor::Flag || tipo_ == TipoValor::Inteiro || tipo_ == TipoValor::Duplo ||
         tipo_ == TipoValor::Moeda;
}

int64_t Valor::ComoInteiro() const {
  switch (tipo_) {
    case TipoValor::Nulo:
      plataforma::LevantarErroPadrao(plataforma::kUsoInvalidoDeNulo);
    case TipoValor::Flag:
    case TipoValor::Inteiro:
      return i_;
    case TipoValor::Duplo:
    case TipoValor::Moeda:
    case TipoValor::Data:
      return Arredondar(d_);
    case TipoValor::Texto:
      return Arredondar(NumeroDeTexto(s_));
  }
  return 0;
}

int32_t Valor::ComoLong() const {
  int64_t v = ComoInteiro();
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    plataforma::LevantarErroPadrao(plataforma::kEstouro);
  return static_cast<int32_t>(v);
}

int16_t Valor::ComoInteger() const {
  int64_t v = ComoInteiro();
  if (v > std::numeric_limits<int16_t>::max() || v < std::numeric_limits<int16_t>::min())
    plataforma::LevantarErroPadrao(plataforma::kEstouro);
  return static_cast<int16_t>(v);
}

double Valor::ComoDuplo() const {
  switch (tipo_) {
    case TipoValor::Nulo:
      plataforma::LevantarErroPadrao(plataforma::kUsoInvalidoDeNulo);
    case TipoValor::Flag:
    case TipoValor::Inteiro:
      return static_cast<double>(i_);
    case TipoValor::Duplo:
    case TipoValor::Moeda:
    case TipoValor::Data:
      return d_;
    case TipoValor::Texto:
      return NumeroDeTexto(s_);
  }
  return 0;
}

int16_t Valor::ComoFlag() const {
  if (tipo_ == TipoValor::Flag || tipo_ == TipoValor::Inteiro) return i_ != 0 ? -1 : 0;
  return ComoDuplo() != 0 ? -1 : 0;
}

std::string Valor::ComoTexto() const {
  switch (tipo_) {
    case TipoValor::Nulo:
      plataforma::LevantarErroPadrao(plataforma::kUsoInvalidoDeNulo);
    case TipoValor::Flag:
      return i_ != 0 ? "True" : "False";
    case TipoValor::Inteiro:
      return std::to_string(i_);
    case TipoValor::Duplo:
    case TipoValor::Moeda:
      return regional::TextoNumero(d_);
    case TipoValor::Data:
      return regional::TextoData(d_);
    case TipoValor::Texto:
      return s_;
  }
  return std::string();
}

bool Valor::operator==(const Valor& o) const {
  if (tipo_ != o.tipo_) return false;
  switch (tipo_) {
    case TipoValor::Nulo:
      return true;
    case TipoValor::Flag:
    case TipoValor::Inteiro:
      return i_ == o.i_;
    case TipoValor::Duplo:
    case TipoValor::Moeda:
    case TipoValor::Data:
      return d_ == o.d_;
    case TipoValor::Texto:
      return s_ == o.s_;
  }
  return false;
}

}  // namespace dao
