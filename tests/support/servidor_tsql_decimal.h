// Exact decimal numbers of the T-SQL test server: money and decimal(p,s) as
// an integer of up to 38 digits and its scale, read from a number's text (or
// from a double's shortest text) and rounded as SQL Server rounds.
#pragma once

#include <optional>
#include <string>

namespace teste::tsql {

struct Decimal {
  __int128 unidades = 0;  // the value times 10^escala
  int escala = 0;

  // "-12.50", "1e20", "+.5"; nothing when not a number or past 38 digits.
  static std::optional<Decimal> DeTexto(const std::string& s);
  // The shortest text that reads back as `d`: 0.1 is 1 tenth, not the
  // binary fraction nearest to it.
  static std::optional<Decimal> DeDuplo(double d);
  // At scale `s`, half away from zero; nothing past 38 digits.
  std::optional<Decimal> NaEscala(int s) const;
  // Digits of the whole part (0 for 0.5).
  int DigitosInteiros() const;
  // "-12.50" with exactly `escala` decimals.
  std::string Texto() const;
  double Duplo() const;
};

}  // namespace teste::tsql
