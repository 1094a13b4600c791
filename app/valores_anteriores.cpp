// Writing, reading and restoring the previous values of an update run.
#include "app/valores_anteriores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "app/execucao.h"
#include "platform/arquivos.h"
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

// A number that the regional form would not read back exactly goes with all
// its 17 digits.
void AcrescentarNumero(std::string& saida, double valor) {
  const size_t antes = saida.size();
  if (regional::AcrescentarTextoNumero(saida, valor)) return;
  saida.resize(antes);
  char bloco[40];
  const int n = std::snprintf(bloco, sizeof bloco, "%.17g", valor);
  std::replace(bloco, bloco + n, '.', regional::kSeparadorDecimal);
  saida.append(bloco, static_cast<size_t>(n));
}

void AcrescentarTexto(std::string& saida, const std::string& texto) {
  saida += '\'';
  size_t inicio = 0;
  for (size_t apostrofo; (apostrofo = texto.find('\'', inicio)) != std::string::npos;
       inicio = apostrofo + 1) {
    saida.append(texto, inicio, apostrofo + 1 - inicio);
    saida += '\'';
  }
  saida.append(texto, inicio);
  saida += '\'';
}

// The text of the last date written in one field. The products a run
// changes were mostly changed together before, so a field's date tends to
// repeat from row to row.
class UltimaData {
 public:
  void Acrescentar(std::string& saida, double serial) {
    if (!valida_ || std::bit_cast<uint64_t>(serial) != std::bit_cast<uint64_t>(serial_)) {
      texto_.clear();
      regional::AcrescentarTextoData(texto_, serial);
      serial_ = serial;
      valida_ = true;
    }
    saida += texto_;
  }

 private:
  bool valida_ = false;
  double serial_ = 0;
  std::string texto_;
};

// Appends the written form of `v` (see the table of the header).
void Acrescentar(std::string& saida, const dao::Valor& v, UltimaData& data) {
  switch (v.Tipo()) {
    case dao::TipoValor::Nulo:
      return;
    case dao::TipoValor::Texto:
      AcrescentarTexto(saida, v.ComoTexto());
      return;
    case dao::TipoValor::Data:
      data.Acrescentar(saida, v.ComoDuplo());
      return;
    default:
      AcrescentarNumero(saida, v.ComoDuplo());
  }
}

void Acrescentar(std::string& saida, const dao::Valor& v) {
  UltimaData data;
  Acrescentar(saida, v, data);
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

// Reads the file line by line: ";" ends every field and CR LF every line,
// except inside apostrophes. The delimiters are the same bytes in
// Windows-1252 as in UTF-8, so each field is converted on its own.
class Leitor {
 public:
  explicit Leitor(const std::string& caminho) : caminho_(caminho) {
    f_.open(caminho, std::ios::binary);
    if (!f_.is_open())
      plataforma::LevantarErroPadrao(plataforma::kArquivoNaoEncontrado, "", caminho);
  }
  // The fields of the next line; false at the end of the file.
  bool Proxima(std::vector<Campo>& linha) {
    linha.clear();
    if (Espiar() == EOF) return false;
    ++numero_;
    while (true) {
      Campo campo;
      if (Espiar() == '\'') {
        campo.entreApostrofos = true;
        Pegar();
        while (true) {
          const int c = Pegar();
          if (c == EOF) Invalido("texto sem o apóstrofo final");
          if (c == '\'') {
            if (Espiar() != '\'') break;
            Pegar();
          }
          bruto_ += static_cast<char>(c);
        }
        if (Espiar() != ';') Invalido("falta \";\" após o texto");
      } else {
        for (int c = Espiar(); c != EOF && c != ';' && c != '\r' && c != '\n'; c = Espiar())
          bruto_ += static_cast<char>(Pegar());
        if (Espiar() != ';') Invalido("campo sem \";\" no fim");
      }
      Pegar();  // the ";"
      campo.texto = texto::DeWindows1252(bruto_);
      bruto_.clear();
      linha.push_back(std::move(campo));
      if (Espiar() == '\r') {
        Pegar();
        if (Espiar() == '\n') {
          Pegar();
          return true;
        }
        // A lone CR begins the next field, as it would in the middle of a line.
        f_.unget();
      }
      if (Espiar() == EOF) Invalido("linha sem CR LF no fim");
    }
  }
  int Numero() const { return numero_; }
  [[noreturn]] void Invalido(const std::string& motivo) const {
    ConteudoInvalido(caminho_, numero_, motivo);
  }

 private:
  int Espiar() { return f_.peek(); }
  int Pegar() { return f_.get(); }

  std::string caminho_;
  std::ifstream f_;
  int numero_ = 0;
  std::string bruto_;
};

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
    if (erro) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, "", arquivo.string());
    return;
  }
  const std::string base = arquivo.stem().string() + " " + CarimboDoArquivo(arquivo);
  const std::string extensao = arquivo.extension().string();
  for (int n = 1;; ++n) {
    const fs::path destino =
        arquivo.parent_path() / (base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extensao);
    if (fs::exists(destino, erro) || erro) {
      if (n > 1000)
        plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, "", destino.string());
      continue;
    }
    // Neither a hard link nor a copy replaces a file that appeared meanwhile.
    const int vinculo = plataforma::Vincular(arquivo.string(), destino.string());
    if (vinculo == EEXIST) continue;
    if (vinculo != 0) fs::copy_file(arquivo, destino, erro);
    if (erro == std::errc::file_exists) continue;
    if (erro) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, "", destino.string());
    return;
  }
}

// The file being written, through a buffer of its own.
class Arquivo {
 public:
  Arquivo(fs::path caminho, int modo) : caminho_(std::move(caminho)) {
    f_.CriarTemporario(caminho_.string(), modo);
  }
  void Escrever(const std::string& bytes) { f_.Escrever(bytes); }
  // Synced: the rename that follows must not publish a file still in memory.
  void Fechar() { f_.Fechar(true); }
  // After a failure: nothing is left under the temporary name.
  void Descartar() noexcept {
    f_.FecharIgnorandoFalha();
    std::error_code ignorado;
    fs::remove(caminho_, ignorado);
  }

 private:
  fs::path caminho_;
  plataforma::ArquivoSaida f_;
};

// The codes already written, each once, packed into one buffer: an
// open-addressing table of offsets into it. Far smaller than a set of strings
// at a million products.
class CodigosVistos {
 public:
  // True when `codigo` was not there yet (it is then added).
  bool Acrescentar(std::string_view codigo) {
    if ((quantos_ + 1) * 2 > posicoes_.size()) Crescer();
    const size_t mascara = posicoes_.size() - 1;
    for (size_t i = std::hash<std::string_view>()(codigo) & mascara;; i = (i + 1) & mascara) {
      if (posicoes_[i] == 0) {
        posicoes_[i] = Guardar(codigo);
        ++quantos_;
        return true;
      }
      if (Ler(posicoes_[i]) == codigo) return false;
    }
  }

 private:
  // Offset + 1 of a code stored as its 4-byte length and its bytes.
  uint64_t Guardar(std::string_view codigo) {
    const uint64_t posicao = dados_.size() + 1;
    const uint32_t n = static_cast<uint32_t>(codigo.size());
    dados_.append(reinterpret_cast<const char*>(&n), sizeof n);
    dados_.append(codigo);
    return posicao;
  }
  std::string_view Ler(uint64_t posicao) const {
    uint32_t n;
    std::memcpy(&n, dados_.data() + posicao - 1, sizeof n);
    return std::string_view(dados_).substr(posicao - 1 + sizeof n, n);
  }
  void Crescer() {
    std::vector<uint64_t> antigas(std::max<size_t>(posicoes_.size() * 2, 1024), 0);
    antigas.swap(posicoes_);
    const size_t mascara = posicoes_.size() - 1;
    for (const uint64_t p : antigas) {
      if (p == 0) continue;
      size_t i = std::hash<std::string_view>()(Ler(p)) & mascara;
      while (posicoes_[i] != 0) i = (i + 1) & mascara;
      posicoes_[i] = p;
    }
  }

  std::string dados_;
  std::vector<uint64_t> posicoes_;
  size_t quantos_ = 0;
};

// A product's line as read: the text of its code (what tells two products
// apart) and its line, both UTF-8.
struct LinhaLida {
  std::string codigo;
  std::string linha;
};

// The fields of one recordset, looked up once: CODIGO, then the run's.
class CamposDoProduto {
 public:
  explicit CamposDoProduto(dao::Recordset& rs) {
    codigo_.campo = rs.Fields().Item("CODIGO");
    for (const std::string& campo : Campos()) valores_.push_back({rs.Fields().Item(campo), {}});
  }
  // The current row's line.
  void Ler(LinhaLida& saida) {
    saida.codigo.clear();
    Acrescentar(saida.codigo, codigo_.campo->Value(), codigo_.data);
    saida.linha = saida.codigo;
    saida.linha += ';';
    for (Coluna& c : valores_) {
      Acrescentar(saida.linha, c.campo->Value(), c.data);
      saida.linha += ';';
    }
  }

 private:
  struct Coluna {
    dao::FieldPtr campo;
    UltimaData data;
  };
  Coluna codigo_;
  std::vector<Coluna> valores_;
};

// The code as the product holds it, from its written form.
std::string CodigoDaChave(const std::string& chave) {
  if (chave.size() >= 2 && chave.front() == '\'')
    return texto::Substituir(chave.substr(1, chave.size() - 2), "''", "'");
  return chave;
}

// Writes the products' lines in the file's order, each code once.
class Gravacao {
 public:
  explicit Gravacao(Arquivo& arquivo) : arquivo_(arquivo) {}
  // For lines that come each from a row of its own, in a table where no two
  // rows share a code but a null one: the codes need not be kept.
  void SoONuloSeRepete() { soNulo_ = true; }
  void Produto(const LinhaLida& lida) {
    if (soNulo_) {
      if (lida.codigo.empty() && std::exchange(nuloVisto_, true)) return;
    } else if (!vistos_.Acrescentar(lida.codigo)) {
      return;
    }
    // ASCII is the same in Windows-1252.
    const bool ascii = std::all_of(lida.linha.begin(), lida.linha.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      bytes_ = lida.linha;
    } else {
      bytes_.clear();
      texto::AcrescentarWindows1252(lida.linha, bytes_);
      if (texto::DeWindows1252(bytes_) != lida.linha) {
        plataforma::Levantar(plataforma::kErroEntradaSaida,
                             "O produto " + CodigoDaChave(lida.codigo) +
                                 " tem um texto que não pode ser gravado em Windows-1252");
      }
    }
    bytes_ += kCrLf;
    arquivo_.Escrever(bytes_);
    ++escritos_;
  }
  int64_t Escritos() const { return escritos_; }

 private:
  Arquivo& arquivo_;
  std::string bytes_;  // the line being written, in Windows-1252
  CodigosVistos vistos_;
  bool soNulo_ = false, nuloVisto_ = false;
  int64_t escritos_ = 0;
};

std::string Colunas() {
  std::string colunas = "CODIGO";
  for (const std::string& campo : Campos()) colunas += ", " + campo;
  return colunas;
}

// A read of committed values only. The data layer's queries on a SQL Server
// front-end read under READ UNCOMMITTED, which would record a value another
// session has written but not committed, and --desfazer would later write it
// back; the previous values go to the server through the same pass-through
// query under READ COMMITTED instead, waiting for such a writer to end as
// the run's UPDATE will. The level lasts for the connection until the data
// layer's next query sets its own.
dao::RecordsetPtr LerConfirmado(Camada_BaseDados& bd, const std::string& sql) {
  if (bd.TipoBancoDados != Camada_BaseDados::kBancoSQLServer)
    return bd.CONSULTA_Carregar(sql, 0, -1, 270);
  bd.CONSULTA_CriarConsultaPassagem(0);
  dao::QueryDefPtr consulta = bd.BancoDados->QueryDefs().Item(bd.cConsultaPadrao);
  consulta->SetODBCTimeout(270);
  consulta->SetSQL(bd.Con_Idioma() + "\r\nSET TRANSACTION ISOLATION LEVEL READ COMMITTED\r\n" +
                   sql);
  return bd.BancoDados->OpenRecordset(bd.cConsultaPadrao, dao::dbOpenSnapshot);
}

// The products of one pair, by the run's own selection, in the run's order.
void GravarPar(Camada_BaseDados& bd, const catalogo::ItemLido& par, Gravacao& gravacao) {
  dao::RecordsetPtr rs = LerConfirmado(
      bd, "SELECT " + Colunas() + " FROM TABELA_PRO WHERE " + execucao::CondicaoDoPar(par));
  dao::FecharAoSair fechar(rs);
  CamposDoProduto campos(*rs);
  LinhaLida lida;
  for (; !rs->Eof(); rs->MoveNext()) {
    campos.Ler(lida);
    gravacao.Produto(lida);
  }
  fechar.Fechar();
}

// Lines kept aside by pair in a nameless file beside the destination, to be
// written pair by pair. Each pair gathers its lines in a small buffer that
// goes to the file as one piece when full, so reading them back takes a few
// large reads and memory stays a buffer per pair.
class Reserva {
 public:
  Reserva(const fs::path& pasta, size_t pares) : porPar_(pares) {
    const std::string dir = pasta.empty() ? "." : pasta.string();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // A file system without nameless files: a name removed at once.
      std::string modelo = dir + "/.valores-anteriores-XXXXXX";
      fd_ = ::mkostemp(modelo.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(modelo.c_str());
    }
    if (fd_ < 0) plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, "", dir);
  }
  ~Reserva() { ::close(fd_); }
  Reserva(const Reserva&) = delete;
  Reserva& operator=(const Reserva&) = delete;

  void Guardar(size_t par, const LinhaLida& lida) {
    Par& p = porPar_[par];
    Acrescentar(p.buffer, lida.codigo);
    Acrescentar(p.buffer, lida.linha);
    if (p.buffer.size() >= kPedaco) {
      p.pedacos.push_back({fim_, p.buffer.size()});
      Escrever(p.buffer);
      p.buffer.clear();
    }
  }

  // Gives `usar(const LinhaLida&)` the lines of pair `par` in the order kept.
  template <class Usar>
  void Ler(size_t par, Usar usar) {
    Par& p = porPar_[par];
    LinhaLida lida;
    for (const Pedaco& pedaco : p.pedacos) {
      leitura_.resize(pedaco.tamanho);
      size_t lidos = 0;
      while (lidos < pedaco.tamanho) {
        const ssize_t n = ::pread(fd_, leitura_.data() + lidos, pedaco.tamanho - lidos,
                                  static_cast<off_t>(pedaco.inicio + lidos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) plataforma::LevantarErroPadrao(plataforma::kErroEntradaSaida);
        lidos += static_cast<size_t>(n);
      }
      Percorrer(leitura_, lida, usar);
    }
    Percorrer(p.buffer, lida, usar);
    std::string().swap(p.buffer);
  }

 private:
  static constexpr size_t kPedaco = 8 << 10;
  struct Pedaco {
    uint64_t inicio;
    size_t tamanho;
  };
  struct Par {
    std::string buffer;
    std::vector<Pedaco> pedacos;
  };

  static void Acrescentar(std::string& buffer, const std::string& texto) {
    const uint32_t n = static_cast<uint32_t>(texto.size());
    buffer.append(reinterpret_cast<const char*>(&n), sizeof n);
    buffer += texto;
  }
  static size_t Tirar(const std::string& buffer, size_t i, std::string& texto) {
    uint32_t n;
    std::memcpy(&n, buffer.data() + i, sizeof n);
    texto.assign(buffer, i + sizeof n, n);
    return i + sizeof n + n;
  }
  template <class Usar>
  static void Percorrer(const std::string& buffer, LinhaLida& lida, Usar& usar) {
    for (size_t i = 0; i < buffer.size();) {
      i = Tirar(buffer, i, lida.codigo);
      i = Tirar(buffer, i, lida.linha);
      usar(lida);
    }
  }
  void Escrever(const std::string& bytes) {
    size_t feitos = 0;
    while (feitos < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + feitos, bytes.size() - feitos,
                                 static_cast<off_t>(fim_ + feitos));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) plataforma::LevantarErroPadrao(plataforma::kErroEntradaSaida);
      feitos += static_cast<size_t>(n);
    }
    fim_ += bytes.size();
  }

  int fd_ = -1;
  uint64_t fim_ = 0;
  std::vector<Par> porPar_;
  std::string leitura_;
};

// True when TABELA_PRO has a unique index on CODIGO alone: two of its rows
// then share a code only when it is null.
bool CodigoUnico(dao::Database& banco) {
  // The collection belongs to the definition: keep it alive while reading.
  const dao::TableDefPtr tabela = banco.TableDefs().Item("TABELA_PRO");
  dao::Colecao<dao::Index>& indices = tabela->Indexes();
  for (int32_t i = 0; i < indices.Count(); ++i) {
    const dao::IndexPtr indice = indices.Item(i);
    std::vector<std::string> campos = indice->Fields();
    if (indice->Unique() == 0 || campos.size() != 1) continue;
    std::string campo = campos[0];
    if (!campo.empty() && (campo[0] == '+' || campo[0] == '-')) campo.erase(0, 1);
    if (texto::IguaisSemCaixa(campo, "CODIGO")) return true;
  }
  return false;
}

bool SoDigitos(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The products of every pair read by one statement over the embedded engine.
// It selects the products whose CEST is one of the pairs'; each goes to the
// first pair (in list order) whose prefix its NCM begins with, so the file
// gets the same lines in the same order as one selection per pair would give.
// The test here is the database's own only when the pairs are digits and the
// products' NCM and CEST are text: otherwise (and on a SQL Server front-end)
// this gives up and returns false, having written nothing.
bool GravarNumaPassagem(Camada_BaseDados& bd, const std::vector<catalogo::ItemLido>& pares,
                        Gravacao& gravacao, const fs::path& pasta) {
  if (bd.TipoBancoDados != Camada_BaseDados::kBancoAccess || !bd.BancoDados) return false;
  std::unordered_map<std::string, std::vector<size_t>> paresPorCest;
  std::string lista;
  for (size_t i = 0; i < pares.size(); ++i) {
    if (!SoDigitos(pares[i].Prefixo) || !SoDigitos(pares[i].Cest)) return false;
    std::vector<size_t>& doCest = paresPorCest[pares[i].Cest];
    if (doCest.empty()) lista += (lista.empty() ? "'" : ", '") + pares[i].Cest + "'";
    doCest.push_back(i);
  }
  if (pares.empty()) return true;

  Reserva reserva(pasta, pares.size());
  dao::RecordsetPtr rs = bd.BancoDados->OpenRecordset(
      "SELECT " + Colunas() + ", NCM, CEST FROM TABELA_PRO WHERE CEST IN (" + lista + ")",
      dao::dbOpenForwardOnly);
  bool exato = true;
  {
    dao::FecharAoSair fechar(rs);
    CamposDoProduto campos(*rs);
    const dao::FieldPtr campoNcm = rs->Fields().Item("NCM");
    const dao::FieldPtr campoCest = rs->Fields().Item("CEST");
    LinhaLida lida;
    for (; !rs->Eof(); rs->MoveNext()) {
      const dao::Valor ncm = campoNcm->Value();
      const dao::Valor cest = campoCest->Value();
      if (ncm.EhNulo() || cest.EhNulo()) continue;
      if (ncm.Tipo() != dao::TipoValor::Texto || cest.Tipo() != dao::TipoValor::Texto) {
        exato = false;
        break;
      }
      const auto doCest = paresPorCest.find(cest.ComoTexto());
      if (doCest == paresPorCest.end()) continue;
      const std::string textoNcm = ncm.ComoTexto();
      for (const size_t i : doCest->second) {
        if (!textoNcm.starts_with(pares[i].Prefixo)) continue;
        campos.Ler(lida);
        reserva.Guardar(i, lida);
        break;
      }
    }
    fechar.Fechar();
  }
  if (!exato) return false;

  if (CodigoUnico(*bd.BancoDados)) gravacao.SoONuloSeRepete();
  for (size_t i = 0; i < pares.size(); ++i)
    reserva.Ler(i, [&](const LinhaLida& lida) { gravacao.Produto(lida); });
  return true;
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
    if (bd_.TipoBancoDados == Camada_BaseDados::kBancoAccess)
      bd_.BancoDados->BeginTrans();
    else
      bd_.COMANDO_Executar("BEGIN TRAN", -1, 0, 0, 270);
    aberta_ = true;
  }
  ~Transacao() {
    if (!aberta_) return;
    try {
      if (bd_.TipoBancoDados == Camada_BaseDados::kBancoAccess)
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
    if (bd_.TipoBancoDados == Camada_BaseDados::kBancoAccess)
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
  std::string linha;
  Acrescentar(linha, produto.Codigo);
  linha += ';';
  for (const dao::Valor& v : produto.Valores) {
    Acrescentar(linha, v);
    linha += ';';
  }
  return linha;
}

int64_t Gravar(Camada_BaseDados& bd, const std::vector<catalogo::ItemLido>& pares,
               const std::string& caminho, int modo) {
  const fs::path destino(caminho);
  const fs::path temporario = destino.string() + ".tmp";
  int64_t escritos = 0;
  {
    Arquivo arquivo(temporario, modo);
    try {
      arquivo.Escrever(texto::ParaWindows1252(Cabecalho()) + kCrLf);
      Gravacao gravacao(arquivo);
      if (!GravarNumaPassagem(bd, pares, gravacao, destino.parent_path())) {
        for (const catalogo::ItemLido& par : pares) GravarPar(bd, par, gravacao);
      }
      arquivo.Fechar();
      escritos = gravacao.Escritos();
    } catch (...) {
      arquivo.Descartar();
      throw;
    }
  }
  std::error_code erro;
  try {
    GuardarAnterior(destino);
  } catch (...) {
    fs::remove(temporario, erro);
    throw;
  }
  try {
    plataforma::Renomear(temporario.string(), destino.string());
  } catch (...) {
    fs::remove(temporario, erro);
    throw;
  }
  return escritos;
}

namespace {

void ConferirCabecalho(const std::vector<Campo>& linha, const std::string& caminho) {
  std::string cabecalho;
  for (const Campo& c : linha)
    cabecalho += (c.entreApostrofos ? "'" + c.texto + "'" : c.texto) + ";";
  if (cabecalho != Cabecalho()) ConteudoInvalido(caminho, 1, "cabeçalho diferente do esperado");
}

Produto ProdutoDaLinha(const std::vector<Campo>& linha, const std::string& caminho, int numero) {
  if (linha.size() != Campos().size() + 1)
    ConteudoInvalido(caminho, numero, std::to_string(linha.size()) + " campos no lugar de 18");
  Produto produto;
  produto.Codigo = Decodificar(linha[0], caminho, numero);
  for (size_t c = 1; c < linha.size(); ++c)
    produto.Valores.push_back(Decodificar(linha[c], caminho, numero));
  return produto;
}

}  // namespace

std::vector<Produto> Ler(const std::string& caminho) {
  // Every line is read before any is judged, so that a malformed line is
  // reported before a wrong header.
  Leitor leitor(caminho);
  std::vector<std::vector<Campo>> linhas;
  for (std::vector<Campo> linha; leitor.Proxima(linha);) linhas.push_back(std::move(linha));
  ConferirCabecalho(linhas.empty() ? std::vector<Campo>{} : linhas[0], caminho);
  std::vector<Produto> produtos;
  for (size_t n = 1; n < linhas.size(); ++n)
    produtos.push_back(ProdutoDaLinha(linhas[n], caminho, static_cast<int>(n) + 1));
  return produtos;
}

Restauracao Restaurar(Camada_BaseDados& bd, const std::string& caminho) {
  // The file is read as the products go back, not held in memory: a
  // malformed line further on stops the restore, which then changes nothing.
  Leitor leitor(caminho);
  std::vector<Campo> linha;
  if (!leitor.Proxima(linha)) linha.clear();
  ConferirCabecalho(linha, caminho);
  Restauracao r;
  Transacao transacao(bd);
  while (leitor.Proxima(linha)) {
    const Produto produto = ProdutoDaLinha(linha, caminho, leitor.Numero());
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
