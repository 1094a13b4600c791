// Writing, reading and restoring the previous values of an update run.
#include "app/valores_anteriores.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "app/execucao.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace valores_anteriores {

namespace {

namespace fs = std::filesystem;

constexpr char kCrLf[] = "\r\n";

std::string Cabecalho() {
  std::string linha = "CODIGO;";
  for (const std::string& campo : Campos()) linha += campo + ";";
  return linha;
}

std::string TextoDeNumero(double valor) {
  std::string s = regional::TextoNumero(valor);
  const std::optional<double> lido = regional::LerNumero(s);
  if (lido && *lido == valor) return s;
  char bloco[40];
  std::snprintf(bloco, sizeof bloco, "%.17g", valor);
  return texto::Substituir(bloco, ".", ",");
}

std::string Codificar(const dao::Valor& v) {
  switch (v.Tipo()) {
    case dao::TipoValor::Nulo:
      return "";
    case dao::TipoValor::Texto:
      return "'" + texto::Substituir(v.ComoTexto(), "'", "''") + "'";
    case dao::TipoValor::Data:
      return regional::TextoData(v.ComoDuplo());
    default:
      return TextoDeNumero(v.ComoDuplo());
  }
}

[[noreturn]] void ConteudoInvalido(const std::string& caminho, int linha,
                                   const std::string& motivo) {
  plataforma::Levantar(13, "O arquivo '" + fs::path(caminho).filename().string() +
                               "' não é um arquivo de valores anteriores válido (linha " +
                               std::to_string(linha) + ": " + motivo + ")");
}

struct Campo {
  bool entreApostrofos = false;
  std::string texto;
};

// Splits the file into lines of fields; ";" ends every field and CR LF every
// line, except inside apostrophes.
std::vector<std::vector<Campo>> Separar(const std::string& conteudo, const std::string& caminho) {
  std::vector<std::vector<Campo>> linhas;
  size_t i = 0;
  int numero = 1;
  while (i < conteudo.size()) {
    std::vector<Campo> linha;
    while (true) {
      Campo campo;
      if (i < conteudo.size() && conteudo[i] == '\'') {
        campo.entreApostrofos = true;
        ++i;
        while (true) {
          if (i >= conteudo.size())
            ConteudoInvalido(caminho, numero, "texto sem o apóstrofo final");
          if (conteudo[i] == '\'') {
            if (i + 1 < conteudo.size() && conteudo[i + 1] == '\'') {
              campo.texto += '\'';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          campo.texto += conteudo[i++];
        }
        if (i >= conteudo.size() || conteudo[i] != ';')
          ConteudoInvalido(caminho, numero, "falta \";\" após o texto");
      } else {
        const size_t fim = conteudo.find_first_of(";\r\n", i);
        if (fim == std::string::npos || conteudo[fim] != ';')
          ConteudoInvalido(caminho, numero, "campo sem \";\" no fim");
        campo.texto = conteudo.substr(i, fim - i);
        i = fim;
      }
      ++i;  // the ";"
      linha.push_back(std::move(campo));
      if (conteudo.compare(i, 2, kCrLf) == 0) {
        i += 2;
        break;
      }
      if (i >= conteudo.size()) ConteudoInvalido(caminho, numero, "linha sem CR LF no fim");
    }
    linhas.push_back(std::move(linha));
    ++numero;
  }
  return linhas;
}

dao::Valor Decodificar(const Campo& campo, const std::string& caminho, int linha) {
  if (campo.entreApostrofos) return dao::Valor(campo.texto);
  if (campo.texto.empty()) return dao::Valor();
  if (campo.texto.find_first_of("/:") != std::string::npos) {
    const std::optional<double> data = regional::LerData(campo.texto);
    if (!data) ConteudoInvalido(caminho, linha, "data inválida: " + campo.texto);
    return dao::Valor::Data(*data);
  }
  const std::optional<double> numero = regional::LerNumero(campo.texto);
  if (!numero || campo.texto.find('.') != std::string::npos)
    ConteudoInvalido(caminho, linha, "número inválido: " + campo.texto);
  if (std::trunc(*numero) == *numero && std::fabs(*numero) < 9e15)
    return dao::Valor(static_cast<int64_t>(*numero));
  return dao::Valor(*numero);
}

// The kind of EDITAR_CampoValor that writes `v` back unchanged, and the value
// to give it.
std::pair<int32_t, dao::Valor> TipoParaEditar(Camada_BaseDados& bd, const dao::Valor& v) {
  switch (v.Tipo()) {
    case dao::TipoValor::Nulo:
      return {1, v};
    case dao::TipoValor::Texto: {
      // Kind 0 trims the text; blanks at its ends go as a literal of our own.
      const std::string s = v.ComoTexto();
      if (texto::Aparar(s) == s) return {0, v};
      return {6, dao::Valor(texto::Aparar(bd.Con_Texto(s)))};
    }
    case dao::TipoValor::Data: {
      const double serial = v.ComoDuplo();
      return {std::trunc(serial) == serial ? 3 : 4, v};
    }
    default: {
      const double numero = v.ComoDuplo();
      if (std::trunc(numero) == numero && std::fabs(numero) < 9e15)
        return {1, dao::Valor(static_cast<int64_t>(numero))};
      return {2, dao::Valor(numero)};
    }
  }
}

std::string LiteralDoCodigo(Camada_BaseDados& bd, const dao::Valor& codigo) {
  if (codigo.Tipo() == dao::TipoValor::Texto)
    return texto::Aparar(bd.Con_Texto(codigo.ComoTexto()));
  dao::Valor numero = codigo;
  return texto::Aparar(bd.Con_Valor(numero, 0));
}

std::string CarimboDoArquivo(const fs::path& arquivo) {
  std::error_code erro;
  const fs::file_time_type quando = fs::last_write_time(arquivo, erro);
  if (erro) return Carimbo(regional::Agora());
  const std::time_t t =
      std::chrono::system_clock::to_time_t(fs::file_time_type::clock::to_sys(quando));
  std::tm local{};
  localtime_r(&t, &local);
  return Carimbo(regional::SerialDeData({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec}));
}

// Moves the file of an earlier run aside, under a name not taken.
void GuardarAnterior(const fs::path& arquivo) {
  std::error_code erro;
  if (!fs::exists(arquivo, erro)) {
    if (erro) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho);
    return;
  }
  const std::string base = arquivo.stem().string() + " " + CarimboDoArquivo(arquivo);
  const std::string extensao = arquivo.extension().string();
  for (int n = 1;; ++n) {
    const fs::path destino =
        arquivo.parent_path() / (base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extensao);
    if (fs::exists(destino, erro) || erro) {
      if (n > 1000) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho);
      continue;
    }
    // Neither a hard link nor a copy replaces a file that appeared meanwhile.
    fs::create_hard_link(arquivo, destino, erro);
    if (erro && erro != std::errc::file_exists) fs::copy_file(arquivo, destino, erro);
    if (erro == std::errc::file_exists) continue;
    if (erro) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho);
    return;
  }
}

// The products of a restore go back all together or not at all: on the
// embedded engine in one transaction of the database, on a SQL Server
// front-end in one transaction that batches of their own open and close on
// the server's connection (the one the UPDATEs go through). Whatever stops
// the restore before Confirmar undoes it.
class Transacao {
 public:
  explicit Transacao(Camada_BaseDados& bd) : bd_(bd) {
    if (!bd_.BancoDados) return;
    if (bd_.TipoBancoDados == 0)
      bd_.BancoDados->BeginTrans();
    else
      bd_.COMANDO_Executar("BEGIN TRAN", -1, 0, 0, 270);
    aberta_ = true;
  }
  ~Transacao() {
    if (!aberta_) return;
    try {
      if (bd_.TipoBancoDados == 0)
        bd_.BancoDados->Rollback();
      else
        bd_.COMANDO_Executar("ROLLBACK TRAN", -1, 0, 0, 270);
    } catch (...) {
      // A server that lost the connection has rolled back already.
    }
  }
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;

  void Confirmar() {
    if (!aberta_) return;
    if (bd_.TipoBancoDados == 0)
      bd_.BancoDados->CommitTrans();
    else
      bd_.COMANDO_Executar("COMMIT TRAN", -1, 0, 0, 270);
    aberta_ = false;  // a commit that failed is still rolled back
  }

 private:
  Camada_BaseDados& bd_;
  bool aberta_ = false;
};

}  // namespace

const std::vector<std::string>& Campos() {
  static const std::vector<std::string> campos = [] {
    std::vector<std::string> nomes;
    for (const execucao::Campo& c : execucao::Campos()) nomes.emplace_back(c.Nome);
    return nomes;
  }();
  return campos;
}

std::string Carimbo(double serial) {
  const regional::DataHora d = regional::DataDeSerial(serial);
  char bloco[32];
  std::snprintf(bloco, sizeof bloco, "%04d-%02d-%02d %02d-%02d-%02d", d.ano, d.mes, d.dia, d.hora,
                d.minuto, d.segundo);
  return bloco;
}

std::string Linha(const Produto& produto) {
  std::string linha = Codificar(produto.Codigo) + ";";
  for (const dao::Valor& v : produto.Valores) linha += Codificar(v) + ";";
  return linha;
}

int64_t Gravar(Camada_BaseDados& bd, const std::vector<std::string>& condicoes,
               const std::string& caminho) {
  std::string colunas = "CODIGO";
  for (const std::string& campo : Campos()) colunas += ", " + campo;

  std::string conteudo = texto::ParaWindows1252(Cabecalho()) + kCrLf;
  std::set<std::string> vistos;
  int64_t escritos = 0;
  for (const std::string& condicao : condicoes) {
    dao::RecordsetPtr rs = bd.CONSULTA_Carregar(
        "SELECT " + colunas + " FROM TABELA_PRO WHERE " + condicao, 0, -1, 270);
    try {
      for (; !rs->Eof(); rs->MoveNext()) {
        Produto produto;
        produto.Codigo = (*rs)["CODIGO"];
        for (const std::string& campo : Campos()) produto.Valores.push_back((*rs)[campo]);
        const std::string linha = Linha(produto);
        if (!vistos.insert(Codificar(produto.Codigo)).second) continue;
        const std::string convertida = texto::ParaWindows1252(linha);
        if (texto::DeWindows1252(convertida) != linha) {
          plataforma::Levantar(plataforma::kErroEntradaSaida,
                               "O produto " + produto.Codigo.TextoOuVazio() +
                                   " tem um texto que não pode ser gravado em Windows-1252");
        }
        conteudo += convertida + kCrLf;
        ++escritos;
      }
    } catch (...) {
      try {
        rs->Close();
      } catch (...) {
      }
      throw;
    }
    rs->Close();
  }

  const fs::path destino(caminho);
  const fs::path temporario = destino.string() + ".tmp";
  {
    std::ofstream f(temporario, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!f.is_open())
      plataforma::LevantarErroPadrao(errno == EACCES || errno == EROFS
                                         ? plataforma::kPermissaoNegada
                                         : plataforma::kErroAcessoCaminho);
    f << conteudo;
    f.close();
    if (f.fail()) {
      std::error_code ignorado;
      fs::remove(temporario, ignorado);
      plataforma::LevantarErroPadrao(plataforma::kErroEntradaSaida);
    }
  }
  std::error_code erro;
  try {
    GuardarAnterior(destino);
  } catch (...) {
    fs::remove(temporario, erro);
    throw;
  }
  fs::rename(temporario, destino, erro);
  if (erro) {
    fs::remove(temporario, erro);
    plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho);
  }
  return escritos;
}

std::vector<Produto> Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f.is_open()) plataforma::LevantarErroPadrao(53);
  std::stringstream s;
  s << f.rdbuf();
  const std::vector<std::vector<Campo>> linhas = Separar(texto::DeWindows1252(s.str()), caminho);

  std::string cabecalho;
  if (!linhas.empty()) {
    for (const Campo& c : linhas[0])
      cabecalho += (c.entreApostrofos ? "'" + c.texto + "'" : c.texto) + ";";
  }
  if (cabecalho != Cabecalho()) ConteudoInvalido(caminho, 1, "cabeçalho diferente do esperado");

  std::vector<Produto> produtos;
  for (size_t n = 1; n < linhas.size(); ++n) {
    const int numero = static_cast<int>(n) + 1;
    if (linhas[n].size() != Campos().size() + 1)
      ConteudoInvalido(caminho, numero,
                       std::to_string(linhas[n].size()) + " campos no lugar de 18");
    Produto produto;
    produto.Codigo = Decodificar(linhas[n][0], caminho, numero);
    for (size_t c = 1; c < linhas[n].size(); ++c)
      produto.Valores.push_back(Decodificar(linhas[n][c], caminho, numero));
    produtos.push_back(std::move(produto));
  }
  return produtos;
}

Restauracao Restaurar(Camada_BaseDados& bd, const std::string& caminho) {
  const std::vector<Produto> produtos = Ler(caminho);
  Restauracao r;
  Transacao transacao(bd);
  for (const Produto& produto : produtos) {
    if (produto.Codigo.EhNulo()) {
      r.NaoEncontrados.push_back("");
      continue;
    }
    try {
      for (size_t c = 0; c < Campos().size(); ++c) {
        const auto [tipo, valor] = TipoParaEditar(bd, produto.Valores[c]);
        bd.EDITAR_CampoValor(Campos()[c], valor, tipo);
      }
      bd.EDITAR_Executar_UPDATE("TABELA_PRO", "CODIGO = " + LiteralDoCodigo(bd, produto.Codigo), -1,
                                0, 270);
    } catch (...) {
      bd.EDITAR_Limpar();
      throw;
    }
    if (bd.RegistrosAfetados > 0) {
      ++r.Restaurados;
    } else {
      r.NaoEncontrados.push_back(produto.Codigo.TextoOuVazio());
    }
  }
  transacao.Confirmar();
  return r;
}

}  // namespace valores_anteriores
