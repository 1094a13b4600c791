// Calendar arithmetic on day serials for the date functions of the local
// dialect (DATEADD, DATEDIFF, DATEPART, FORMAT). The conversion between a
// serial and its calendar parts, and the calendar itself, are the regional
// ones (platform/regional.h).
#include <cmath>

#include "engine/funcoes/funcoes_internas.h"
#include "platform/regional.h"

namespace dao::local::detalhe {

namespace {

int64_t DivisaoInferior(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

Momento Decompor(double serial) {
  regional::DataHora d = regional::DataDeSerial(serial);
  return Momento{d.ano, d.mes, d.dia, d.hora, d.minuto, d.segundo};
}

double Compor(const Momento& m) {
  regional::DataHora d;
  d.ano = m.ano;
  d.mes = m.mes;
  d.dia = m.dia;
  d.hora = m.hora;
  d.minuto = m.minuto;
  d.segundo = m.segundo;
  return regional::SerialDeData(d);
}

int64_t DiaDoSerial(double serial) { return static_cast<int64_t>(std::trunc(serial)); }

int64_t SegundosDoSerial(double serial) {
  int64_t dia = DiaDoSerial(serial);
  double fracao = std::fabs(serial - static_cast<double>(dia));
  return dia * 86400 + static_cast<int64_t>(std::llround(fracao * 86400.0));
}

double SerialDeSegundos(int64_t segundos) {
  int64_t dia = DivisaoInferior(segundos, 86400);
  double fracao = static_cast<double>(segundos - dia * 86400) / 86400.0;
  return dia >= 0 ? static_cast<double>(dia) + fracao : static_cast<double>(dia) - fracao;
}

bool SerialValido(double serial) {
  // 1 January 100 and 31 December 9999.
  return std::isfinite(serial) && serial > -657435.0 && serial < 2958466.0;
}

int DiaDaSemana(int64_t dia, int primeiro) {
  // Serial 1 (31 December 1899) was a Sunday.
  int domingoEh1 = static_cast<int>(((dia - 1) % 7 + 7) % 7) + 1;
  return (domingoEh1 - primeiro + 7) % 7 + 1;
}

int DiaDoAno(const Momento& m) {
  static const int kAntes[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int n = kAntes[m.mes - 1] + m.dia;
  if (m.mes > 2 && regional::Bissexto(m.ano)) ++n;
  return n;
}

int SemanaDoAno(const Momento& m, int primeiro) {
  Momento inicio{m.ano, 1, 1, 0, 0, 0};
  int semanaDoDia1 = DiaDaSemana(DiaDoSerial(Compor(inicio)), primeiro);
  return (DiaDoAno(m) - 1 + semanaDoDia1 - 1) / 7 + 1;
}

}  // namespace dao::local::detalhe
