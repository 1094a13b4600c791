// The FORMAT patterns of the local dialect: date patterns, digit patterns and
// the named formats, written in the Brazilian regional form.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/funcoes/funcoes_internas.h"
#include "platform/regional.h"

namespace dao::local::detalhe {

namespace {

const char* const kMeses[] = {"janeiro",  "fevereiro", "março",    "abril",
                              "maio",     "junho",     "julho",    "agosto",
                              "setembro", "outubro",   "novembro", "dezembro"};
const char* const kMesesCurtos[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                    "jul", "ago", "set", "out", "nov", "dez"};
const char* const kDias[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                             "quinta-feira", "sexta-feira",   "sábado"};
const char* const kDiasCurtos[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};

char Minuscula(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IguaisSemCaixaAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

std::string Dois(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string Quatro(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

std::string DataCurta(double serial) { return regional::FormatarData(serial, "DD/MM/YYYY"); }

std::string HoraLonga(double serial) { return regional::FormatarData(serial, "HH:MM:SS"); }

std::string DataLonga(double serial, const Momento& m) {
  return std::string(kDias[DiaDaSemana(DiaDoSerial(serial)) - 1]) + ", " + std::to_string(m.dia) +
         " de " + kMeses[m.mes - 1] + " de " + Quatro(m.ano);
}

// Length of the run of letter `c` (either case) starting at `i`.
size_t Sequencia(std::string_view p, size_t i, char c) {
  size_t n = 0;
  while (i + n < p.size() && Minuscula(p[i + n]) == c) ++n;
  return n;
}

// The kind of the next date token at or after `i`, skipping literals: 'h', 's',
// other letters, or 0 when none.
char ProximoToken(std::string_view p, size_t i) {
  for (; i < p.size(); ++i) {
    char c = Minuscula(p[i]);
    if (c == '"') {
      size_t fim = p.find('"', i + 1);
      if (fim == std::string_view::npos) return 0;
      i = fim;
      continue;
    }
    if (c == '\\') {
      ++i;
      continue;
    }
    if (std::string_view("dwmqyhnsact").find(c) != std::string_view::npos) return c;
  }
  return 0;
}

// --- Digit patterns ---------------------------------------------------------

// |valor| rounded as the regional form rounds it, `inteiro` without leading
// zeros ("" for zero).
void Arredondar(double valor, int casas, std::string& inteiro, std::string& fracao) {
  regional::DigitosArredondados(valor, casas, inteiro, fracao);
  if (inteiro == "0") inteiro.clear();
}

struct Elemento {
  enum Tipo { Zero, Cerquilha, Ponto, Virgula, Porcento, Literal } tipo;
  std::string texto;  // Literal only
};

std::vector<Elemento> Analisar(std::string_view secao) {
  std::vector<Elemento> r;
  for (size_t i = 0; i < secao.size(); ++i) {
    char c = secao[i];
    switch (c) {
      case '0':
        r.push_back({Elemento::Zero, {}});
        break;
      case '#':
        r.push_back({Elemento::Cerquilha, {}});
        break;
      case '.':
        r.push_back({Elemento::Ponto, {}});
        break;
      case ',':
        r.push_back({Elemento::Virgula, {}});
        break;
      case '%':
        r.push_back({Elemento::Porcento, {}});
        break;
      case '"': {
        size_t fim = secao.find('"', i + 1);
        if (fim == std::string_view::npos) fim = secao.size();
        r.push_back({Elemento::Literal, std::string(secao.substr(i + 1, fim - i - 1))});
        i = fim;
        break;
      }
      case '\\':
        if (i + 1 < secao.size()) r.push_back({Elemento::Literal, std::string(1, secao[++i])});
        break;
      default:
        r.push_back({Elemento::Literal, std::string(1, c)});
    }
  }
  return r;
}

bool EhDigito(const Elemento& e) {
  return e.tipo == Elemento::Zero || e.tipo == Elemento::Cerquilha;
}

std::string FormatarSecao(double valor, std::string_view secao) {
  std::vector<Elemento> el = Analisar(secao);
  size_t ponto = el.size();
  for (size_t i = 0; i < el.size(); ++i) {
    if (el[i].tipo == Elemento::Ponto) {
      ponto = i;
      break;
    }
  }
  // Integer part: placeholders, grouping, scaling by thousands.
  int minimo = 0, posicoes = 0;
  bool agrupar = false;
  size_t primeiro = ponto, ultimo = ponto;  // first and last integer placeholders
  for (size_t i = 0; i < ponto; ++i) {
    if (!EhDigito(el[i])) continue;
    if (primeiro == ponto) primeiro = i;
    ultimo = i;
    ++posicoes;
    if (el[i].tipo == Elemento::Zero) ++minimo;
  }
  for (size_t i = 0; i < ponto; ++i) {
    if (el[i].tipo != Elemento::Virgula) continue;
    if (primeiro != ponto && i > primeiro && i < ultimo) {
      agrupar = true;
    } else if (primeiro != ponto && i > ultimo) {
      valor /= 1000.0;
    }
  }
  int casas = 0, ultimoZeroDecimal = 0;
  for (size_t i = ponto + 1; i < el.size(); ++i) {
    if (!EhDigito(el[i])) continue;
    ++casas;
    if (el[i].tipo == Elemento::Zero) ultimoZeroDecimal = casas;
  }
  for (const Elemento& e : el) {
    if (e.tipo == Elemento::Porcento) valor *= 100.0;
  }
  std::string inteiro, fracao;
  Arredondar(valor, casas, inteiro, fracao);
  if (static_cast<int>(inteiro.size()) < minimo)
    inteiro.insert(0, static_cast<size_t>(minimo) - inteiro.size(), '0');

  std::string r;
  if (posicoes == 0) {
    for (size_t i = 0; i < ponto; ++i) {
      if (el[i].tipo == Elemento::Literal) r += el[i].texto;
      if (el[i].tipo == Elemento::Porcento) r += '%';
    }
    if (ponto < el.size()) r += inteiro;
  } else if (agrupar) {
    for (size_t i = 0; i < primeiro; ++i) {
      if (el[i].tipo == Elemento::Literal) r += el[i].texto;
      if (el[i].tipo == Elemento::Porcento) r += '%';
    }
    for (size_t i = 0; i < inteiro.size(); ++i) {
      if (i > 0 && (inteiro.size() - i) % 3 == 0) r += regional::kSeparadorMilhar;
      r += inteiro[i];
    }
    for (size_t i = ultimo + 1; i < ponto; ++i) {
      if (el[i].tipo == Elemento::Literal) r += el[i].texto;
      if (el[i].tipo == Elemento::Porcento) r += '%';
    }
  } else {
    // Right to left: each placeholder takes one digit, the leftmost takes all
    // that remain; literals stay where they are.
    std::vector<std::string> pedacos;
    int k = static_cast<int>(inteiro.size()) - 1;
    for (size_t j = ponto; j-- > 0;) {
      const Elemento& e = el[j];
      if (EhDigito(e)) {
        if (j == primeiro) {
          pedacos.push_back(k >= 0 ? inteiro.substr(0, static_cast<size_t>(k) + 1) : std::string());
          k = -1;
        } else if (k >= 0) {
          pedacos.push_back(std::string(1, inteiro[static_cast<size_t>(k--)]));
        }
      } else if (e.tipo == Elemento::Literal) {
        pedacos.push_back(e.texto);
      } else if (e.tipo == Elemento::Porcento) {
        pedacos.push_back("%");
      }
    }
    for (size_t j = pedacos.size(); j-- > 0;) r += pedacos[j];
  }
  if (ponto < el.size()) {
    int mostrar = ultimoZeroDecimal;
    for (int i = casas; i > mostrar; --i) {
      if (fracao[static_cast<size_t>(i - 1)] != '0') {
        mostrar = i;
        break;
      }
    }
    int d = 0;
    for (size_t i = ponto; i < el.size(); ++i) {
      const Elemento& e = el[i];
      if (i == ponto) {
        r += regional::kSeparadorDecimal;
      } else if (EhDigito(e)) {
        if (d < mostrar) r += fracao[static_cast<size_t>(d)];
        ++d;
      } else if (e.tipo == Elemento::Literal) {
        r += e.texto;
      } else if (e.tipo == Elemento::Porcento) {
        r += '%';
      }
    }
  }
  return r;
}

std::vector<std::string_view> Secoes(std::string_view padrao) {
  std::vector<std::string_view> r;
  size_t inicio = 0;
  bool aspas = false;
  for (size_t i = 0; i < padrao.size(); ++i) {
    if (padrao[i] == '"') aspas = !aspas;
    if (!aspas && padrao[i] == '\\')
      ++i;
    else if (!aspas && padrao[i] == ';') {
      r.push_back(padrao.substr(inicio, i - inicio));
      inicio = i + 1;
    }
  }
  r.push_back(padrao.substr(inicio));
  return r;
}

}  // namespace

TipoPadrao ClassificarPadrao(std::string_view padrao) {
  if (padrao.empty()) return TipoPadrao::Vazio;
  static const char* const kNomes[] = {
      "general number", "currency",    "fixed",      "standard",  "percent",     "general date",
      "long date",      "medium date", "short date", "long time", "medium time", "short time"};
  for (const char* nome : kNomes) {
    if (IguaisSemCaixaAscii(padrao, nome)) return TipoPadrao::Nomeado;
  }
  bool data = false;
  for (size_t i = 0; i < padrao.size(); ++i) {
    char c = Minuscula(padrao[i]);
    if (c == '"') {
      size_t fim = padrao.find('"', i + 1);
      if (fim == std::string_view::npos) break;
      i = fim;
    } else if (c == '\\') {
      ++i;
    } else if (c == '0' || c == '#') {
      return TipoPadrao::Numero;
    } else if (std::string_view("dwmqyhnsc").find(c) != std::string_view::npos) {
      data = true;
    }
  }
  return data ? TipoPadrao::Data : TipoPadrao::Numero;
}

std::string FormatarDataPadrao(double serial, std::string_view p) {
  Momento m = Decompor(serial);
  int64_t dia = DiaDoSerial(serial);
  bool doze = false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (IguaisSemCaixaAscii(p.substr(i, 5), "am/pm") || IguaisSemCaixaAscii(p.substr(i, 3), "a/p"))
      doze = true;
  }
  int hora = m.hora;
  if (doze) hora = m.hora % 12 == 0 ? 12 : m.hora % 12;

  std::string r;
  char anterior = 0;  // kind of the last date token written
  for (size_t i = 0; i < p.size();) {
    char c = Minuscula(p[i]);
    size_t n = 1;
    switch (c) {
      case '"': {
        size_t fim = p.find('"', i + 1);
        if (fim == std::string_view::npos) fim = p.size();
        r.append(p.substr(i + 1, fim - i - 1));
        i = fim + 1;
        continue;
      }
      case '\\':
        if (i + 1 < p.size()) r += p[i + 1];
        i += 2;
        continue;
      case 'd':
        n = Sequencia(p, i, 'd');
        if (n == 1)
          r += std::to_string(m.dia);
        else if (n == 2)
          r += Dois(m.dia);
        else if (n == 3)
          r += kDiasCurtos[DiaDaSemana(dia) - 1];
        else if (n == 4)
          r += kDias[DiaDaSemana(dia) - 1];
        else if (n == 5)
          r += DataCurta(serial);
        else
          r += DataLonga(serial, m);
        break;
      case 'w':
        n = std::min<size_t>(Sequencia(p, i, 'w'), 2);
        r += std::to_string(n == 1 ? DiaDaSemana(dia) : SemanaDoAno(m));
        break;
      case 'm': {
        n = Sequencia(p, i, 'm');
        if (n <= 2 && (anterior == 'h' || ProximoToken(p, i + n) == 's')) {
          r += n == 1 ? std::to_string(m.minuto) : Dois(m.minuto);
          c = 'n';
        } else if (n == 1) {
          r += std::to_string(m.mes);
        } else if (n == 2) {
          r += Dois(m.mes);
        } else if (n == 3) {
          r += kMesesCurtos[m.mes - 1];
        } else {
          r += kMeses[m.mes - 1];
        }
        break;
      }
      case 'q':
        r += std::to_string((m.mes - 1) / 3 + 1);
        break;
      case 'y':
        n = Sequencia(p, i, 'y');
        if (n >= 4) {
          n = 4;
          r += Quatro(m.ano);
        } else if (n >= 2) {
          n = 2;
          r += Dois(m.ano % 100);
        } else {
          r += std::to_string(DiaDoAno(m));
        }
        break;
      case 'h':
        n = std::min<size_t>(Sequencia(p, i, 'h'), 2);
        r += n == 1 ? std::to_string(hora) : Dois(hora);
        break;
      case 'n':
        n = std::min<size_t>(Sequencia(p, i, 'n'), 2);
        r += n == 1 ? std::to_string(m.minuto) : Dois(m.minuto);
        break;
      case 's':
        n = std::min<size_t>(Sequencia(p, i, 's'), 2);
        r += n == 1 ? std::to_string(m.segundo) : Dois(m.segundo);
        break;
      case 'c':
        r += regional::TextoData(serial);
        break;
      case 't':
        if (Sequencia(p, i, 't') >= 5) {
          n = 5;
          r += HoraLonga(serial);
        } else {
          r += p[i];
          c = 0;
        }
        break;
      case 'a':
        if (IguaisSemCaixaAscii(p.substr(i, 5), "am/pm")) {
          n = 5;
          bool maiuscula = p[i] == 'A';
          r += m.hora < 12 ? (maiuscula ? "AM" : "am") : (maiuscula ? "PM" : "pm");
        } else if (IguaisSemCaixaAscii(p.substr(i, 3), "a/p")) {
          n = 3;
          bool maiuscula = p[i] == 'A';
          r += m.hora < 12 ? (maiuscula ? "A" : "a") : (maiuscula ? "P" : "p");
        } else {
          r += p[i];
        }
        c = 0;
        break;
      default:
        r += p[i];
        c = 0;
    }
    if (c != 0) anterior = c;
    i += n;
  }
  return r;
}

std::string FormatarNumeroPadrao(double valor, std::string_view padrao) {
  std::vector<std::string_view> secoes = Secoes(padrao);
  if (valor < 0 && secoes.size() >= 2 && !secoes[1].empty())
    return FormatarSecao(-valor, secoes[1]);
  if (valor == 0 && secoes.size() >= 3 && !secoes[2].empty()) return FormatarSecao(0, secoes[2]);
  std::string r = FormatarSecao(std::fabs(valor), secoes[0]);
  if (valor < 0 && r.find_first_of("123456789") != std::string::npos) r.insert(0, "-");
  return r;
}

std::string FormatarNomeado(double valor, std::string_view nome, bool& ok) {
  ok = true;
  if (IguaisSemCaixaAscii(nome, "general number")) return regional::TextoNumero(valor);
  if (IguaisSemCaixaAscii(nome, "currency")) {
    return FormatarNumeroPadrao(valor, "\"R$ \"#,##0.00;\"-R$ \"#,##0.00");
  }
  if (IguaisSemCaixaAscii(nome, "fixed")) return FormatarNumeroPadrao(valor, "0.00");
  if (IguaisSemCaixaAscii(nome, "standard")) return FormatarNumeroPadrao(valor, "#,##0.00");
  if (IguaisSemCaixaAscii(nome, "percent")) return FormatarNumeroPadrao(valor, "0.00%");
  if (!SerialValido(valor)) {
    ok = false;
    return {};
  }
  Momento m = Decompor(valor);
  if (IguaisSemCaixaAscii(nome, "general date")) {
    return regional::TextoData(valor);
  }
  if (IguaisSemCaixaAscii(nome, "long date")) return DataLonga(valor, m);
  if (IguaisSemCaixaAscii(nome, "medium date")) {
    return Dois(m.dia) + "-" + kMesesCurtos[m.mes - 1] + "-" + Dois(m.ano % 100);
  }
  if (IguaisSemCaixaAscii(nome, "short date")) return DataCurta(valor);
  if (IguaisSemCaixaAscii(nome, "long time")) return HoraLonga(valor);
  if (IguaisSemCaixaAscii(nome, "medium time")) return FormatarDataPadrao(valor, "hh:nn AM/PM");
  if (IguaisSemCaixaAscii(nome, "short time")) return regional::FormatarData(valor, "HH:MM");
  ok = false;
  return {};
}

}  // namespace dao::local::detalhe
