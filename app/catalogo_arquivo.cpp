// Lists of NCM x CEST pairs read from text files, and the built-in list in the
// same format (catalogo.h).
//
// The files come from text editors and spreadsheets, so the reader takes what
// those write: UTF-8 with or without a byte order mark or Windows-1252 (told
// apart by whether the bytes are valid UTF-8), CR LF or LF, blanks around the
// separator, a ";" or tab between two spreadsheet columns (further columns
// ignored), quotes around a column, points inside the digits as the decrees
// print them ("8517.12.31", "21.053.01"), and a first line of column headings.
// Anything else that is not a pair stops the reading at its line: a list that
// is almost right must not quietly lose a pair.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/catalogo.h"
#include "platform/texto.h"

namespace catalogo {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// Returns the offset of the first invalid byte, or npos.
size_t PrimeiroByteInvalidoUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      c = b & 0x07;
    } else {
      return i;
    }
    if (i + n >= s.size()) return i;  // cut short by the end
    for (size_t k = 1; k <= n; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) return i;
      c = (c << 6) | (cont & 0x3F);
    }
    if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || c > 0x10FFFF ||
        (c >= 0xD800 && c <= 0xDFFF))
      return i;
    i += n + 1;
  }
  return std::string::npos;
}

// The bytes Windows-1252 leaves undefined.
bool IndefinidoWindows1252(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

int LinhaDoDeslocamento(const std::string& s, size_t deslocamento) {
  int linha = 1;
  for (size_t i = 0; i < deslocamento && i < s.size(); ++i)
    if (s[i] == '\n') ++linha;
  return linha;
}

bool Branco(char c) { return c == ' ' || c == '\t'; }

// Trims blanks, tabs and no-break spaces (which spreadsheets put in cells).
std::string Aparar(const std::string& s) {
  size_t inicio = 0, fim = s.size();
  for (;;) {
    if (inicio < fim && Branco(s[inicio])) {
      ++inicio;
    } else if (fim - inicio >= 2 && s.compare(inicio, 2, "\xC2\xA0") == 0) {
      inicio += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (fim > inicio && Branco(s[fim - 1])) {
      --fim;
    } else if (fim - inicio >= 2 && s.compare(fim - 2, 2, "\xC2\xA0") == 0) {
      fim -= 2;
    } else {
      break;
    }
  }
  return s.substr(inicio, fim - inicio);
}

std::string SemAspas(const std::string& campo) {
  if (campo.size() >= 2 && campo.front() == '"' && campo.back() == '"')
    return Aparar(campo.substr(1, campo.size() - 2));
  return campo;
}

bool TemDigito(const std::string& s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

std::string Digitos(int64_t n) { return n == 1 ? " dígito" : " dígitos"; }

// The digits of an NCM prefix or a CEST as written, points between digits
// allowed; raises ErroLista when it is anything else.
std::string LerNumero(const std::string& escrito, const char* oQue, size_t minimo, size_t maximo,
                      const std::string& arquivo, int linha) {
  std::string digitos;
  bool valido = !escrito.empty() && escrito.front() != '.' && escrito.back() != '.';
  for (char c : escrito) {
    if (c >= '0' && c <= '9') {
      digitos += c;
    } else if (c != '.') {
      valido = false;
    }
  }
  if (escrito.find("..") != std::string::npos) valido = false;
  if (!valido)
    throw ErroLista(arquivo, linha,
                    std::string(oQue) + " com caractere que não é dígito: '" + escrito + "'");
  if (digitos.size() < minimo || digitos.size() > maximo)
    throw ErroLista(arquivo, linha,
                    std::string(oQue) + " com " + std::to_string(digitos.size()) +
                        Digitos(static_cast<int64_t>(digitos.size())) + ": '" + escrito + "'");
  return digitos;
}

// The title of a first line "# titulo: ..." ("título" and any case too).
bool LerTitulo(const std::string& linha, std::string& titulo) {
  if (linha.empty() || linha[0] != '#') return false;
  std::string resto = Aparar(linha.substr(1));
  const size_t doisPontos = resto.find(':');
  if (doisPontos == std::string::npos) return false;
  const std::string chave = texto::Minusculas(Aparar(resto.substr(0, doisPontos)));
  if (chave != "titulo" && chave != "título") return false;
  titulo = Aparar(resto.substr(doisPontos + 1));
  return true;
}

}  // namespace

ErroLista::ErroLista(const std::string& arquivo, int linha, const std::string& motivo)
    : std::runtime_error(arquivo + ": " +
                         (linha > 0 ? "linha " + std::to_string(linha) + ": " : "") + motivo),
      arquivo_(arquivo),
      linha_(linha),
      motivo_(motivo) {}

Lista ListaEmbutida() {
  Lista lista;
  lista.Titulo = kTituloEmbutido;
  for (const Par& par : Pares()) lista.Itens.push_back(TextoItem(par));
  return lista;
}

Lista LerTextoLista(const std::string& conteudo, const std::string& arquivo) {
  if (const size_t nulo = conteudo.find('\0'); nulo != std::string::npos)
    throw ErroLista(arquivo, 0,
                    "não é um arquivo de texto (byte nulo na linha " +
                        std::to_string(LinhaDoDeslocamento(conteudo, nulo)) +
                        "); salve a lista como texto UTF-8 ou Windows-1252");

  std::string utf8;
  const bool marca = conteudo.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string corpo = marca ? conteudo.substr(3) : conteudo;
  if (const size_t invalido = PrimeiroByteInvalidoUtf8(corpo); invalido == std::string::npos) {
    utf8 = corpo;
  } else if (marca) {
    throw ErroLista(arquivo, LinhaDoDeslocamento(corpo, invalido),
                    "texto UTF-8 inválido num arquivo marcado como UTF-8");
  } else {
    for (size_t i = 0; i < corpo.size(); ++i) {
      if (IndefinidoWindows1252(static_cast<unsigned char>(corpo[i])))
        throw ErroLista(arquivo, 0,
                        "não é um arquivo de texto (não é UTF-8 nem Windows-1252, linha " +
                            std::to_string(LinhaDoDeslocamento(corpo, i)) + ")");
    }
    utf8 = texto::DeWindows1252(corpo);
  }

  Lista lista;
  lista.Origem = arquivo;
  std::istringstream linhas(utf8);
  std::string linha;
  int numero = 0;
  bool primeiraDeDados = true;
  while (std::getline(linhas, linha)) {
    ++numero;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const std::string aparada = Aparar(linha);
    if (numero == 1 && LerTitulo(aparada, lista.Titulo)) continue;
    if (aparada.empty() || aparada[0] == '#') continue;
    // A spreadsheet's row of column headings ("NCM;CEST") holds no digit.
    if (primeiraDeDados && !TemDigito(aparada)) {
      primeiraDeDados = false;
      continue;
    }
    primeiraDeDados = false;

    std::string ncm, cest;
    // Columns of a spreadsheet: a ";" always, a tab only where no hyphen
    // separates the pair (blanks around the hyphen may be tabs).
    size_t coluna = aparada.find(';');
    if (coluna == std::string::npos && aparada.find('-') == std::string::npos)
      coluna = aparada.find('\t');
    if (coluna != std::string::npos) {
      ncm = SemAspas(Aparar(aparada.substr(0, coluna)));
      const std::string resto = aparada.substr(coluna + 1);
      cest = SemAspas(Aparar(resto.substr(0, resto.find_first_of(";\t"))));
    } else {
      const size_t hifen = aparada.find('-');
      if (hifen == std::string::npos)
        throw ErroLista(arquivo, numero,
                        "falta o separador \" - \" entre o NCM e o CEST: '" + aparada + "'");
      ncm = Aparar(aparada.substr(0, hifen));
      cest = Aparar(aparada.substr(hifen + 1));
      const size_t outro = cest.find('-');
      if (outro != std::string::npos)
        throw ErroLista(arquivo, numero,
                        "texto depois do CEST: '" + Aparar(cest.substr(outro)) + "'");
    }
    if (ncm.empty()) throw ErroLista(arquivo, numero, "falta o NCM antes do separador");
    if (cest.empty()) throw ErroLista(arquivo, numero, "falta o CEST depois do separador");
    const std::string prefixo = LerNumero(ncm, "NCM", 2, 8, arquivo, numero);
    const std::string digitosCest = LerNumero(cest, "CEST", 7, 7, arquivo, numero);
    lista.Itens.push_back(prefixo + " - " + digitosCest);
  }
  if (lista.Itens.empty()) throw ErroLista(arquivo, 0, "a lista não tem nenhum par NCM x CEST");
  return lista;
}

Lista LerArquivoLista(const std::string& caminho) {
  errno = 0;
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) {
    const int erro = errno;
    throw ErroLista(caminho, 0,
                    erro == ENOENT ? std::string("arquivo não encontrado")
                                   : "não foi possível abrir o arquivo (" +
                                         std::string(std::strerror(erro ? erro : EIO)) + ")");
  }
  std::ostringstream bytes;
  bytes << entrada.rdbuf();
  if (entrada.bad()) throw ErroLista(caminho, 0, "não foi possível ler o arquivo");
  return LerTextoLista(bytes.str(), caminho);
}

std::string TextoArquivoLista(const Lista& lista) {
  std::string saida;
  if (!lista.Titulo.empty()) saida += "# titulo: " + lista.Titulo + "\n";
  saida +=
      "# Lista de pares NCM x CEST do Converte: um par por linha, \"PREFIXO - CEST\",\n"
      "# com o prefixo do NCM (2 a 8 dígitos) e o CEST (7 dígitos).\n"
      "# Linhas em branco e linhas que começam com \"#\" são ignoradas.\n";
  for (const std::string& item : lista.Itens) saida += item + "\n";
  return saida;
}

}  // namespace catalogo
