// The Jet database: catalogue, scans, reads and updates of rows; see jet.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/arquivo.h"
#include "engine/jet/indice_arvore.h"
#include "engine/jet/indice_manutencao.h"
#include "engine/jet/interno.h"
#include "engine/jet/jet.h"
#include "engine/jet/trava_ldb.h"
#include "engine/objetos.h"
#include "platform/erro.h"

namespace jet {

namespace {

using namespace interno;

constexpr uint32_t kPaginaMSysObjects = 2;
constexpr int kMaxDesvios = 4;

class LinhaLida : public Linha {
 public:
  LinhaLida(const Tabela& t, FontePaginas& f, const std::string& caminho)
      : t_(t), f_(f), caminho_(caminho) {}
  void Definir(Endereco e, const uint8_t* r, size_t n, const Layout& l) {
    e_ = e;
    r_ = r;
    n_ = n;
    l_ = &l;
  }
  Endereco Local() const override { return e_; }
  Valor Celula(size_t c) const override {
    return DecodificarCelula(t_, t_.colunas.at(c), r_, n_, *l_, f_, caminho_);
  }
  void Celula(size_t c, Valor* v) const override {
    DecodificarCelula(t_, t_.colunas.at(c), r_, n_, *l_, f_, caminho_, v);
  }

 private:
  const Tabela& t_;
  FontePaginas& f_;
  const std::string& caminho_;
  Endereco e_;
  const uint8_t* r_ = nullptr;
  size_t n_ = 0;
  const Layout* l_ = nullptr;
};

// Where a row's bytes are: the slot it was found at and, for a moved row,
// the slot holding its bytes.
struct Lugar {
  Endereco origem, final;
};

// Bytes of one cell as a row stores them; `nulo` when it is null.
struct Imagem {
  bool nulo = true;
  std::vector<uint8_t> bytes;
};

// What an update asks of a table's definition for each row, worked out once:
// the designer's rules of each column and, once the indexes' definition is
// read, which columns they cover.
struct Regras {
  std::vector<uint8_t> obrigatoria;  // per column of Tabela::colunas: Required is Yes
  std::vector<uint8_t> semVazio;     // AllowZeroLength is No
  bool indicesLidos = false;
  std::vector<const Coluna*> colunasIndice;  // per column of the index code, or null
  std::vector<uint8_t> coberta;              // per column number: some real index has it
};

// AtualizarLinha's buffers, kept from one row to the next.
struct Rascunho {
  Layout antes, depois;                              // the row as it is and as it will be
  std::vector<uint8_t> linha, fixas, mascara, nova;  // the row as it is; its pieces; as it will be
  std::vector<std::vector<uint8_t>> variaveis;
  std::vector<std::pair<const Coluna*, Imagem>> imagens;  // the first `mudadas` are this row's
  size_t mudadas = 0;
  std::vector<uint16_t> inicios;
  Valor atual;
};

class BancoJet;

class LinhaGuardadaJet : public LinhaGuardada {
 public:
  LinhaGuardadaJet(BancoJet& b, const Tabela& t) : b_(b), t_(t) {}
  void Ler(Endereco e) override;
  Endereco Local() const override { return e_; }
  Valor Celula(size_t c) const override {
    Valor v;
    Celula(c, &v);
    return v;
  }
  void Celula(size_t c, Valor* v) const override;

 private:
  BancoJet& b_;
  const Tabela& t_;
  Endereco e_;
  bool lida_ = false;
  std::vector<uint8_t> bytes_;
  Layout l_;
};

// The file as the index checks read it: they hold no page between two
// pages, so the cache may drop its clean ones there, as the scans let it.
class PaginasAliviadas : public FontePaginas {
 public:
  explicit PaginasAliviadas(ArquivoJet& arq) : arq_(arq) {}
  const uint8_t* Ler(uint32_t pagina) override { return arq_.Ler(pagina); }
  void Escrever(uint32_t pagina, const uint8_t* dados) override { arq_.Escrever(pagina, dados); }
  uint32_t NovaPagina() override { return arq_.NovaPagina(); }
  uint32_t NumeroPaginas() const override { return arq_.NumeroPaginas(); }
  void EntrePaginas() override { arq_.AliviarCache(); }
  const uint8_t* LerSozinha(uint32_t pagina) override { return arq_.LerSemAntecipar(pagina); }

 private:
  ArquivoJet& arq_;
};

class BancoJet : public Banco {
 public:
  BancoJet(const std::string& caminho, const std::string& senha) : arq_(caminho) {
    const Cabecalho& c = arq_.cabecalho();
    if (!c.senha.empty() && Utf16DeUtf8(senha) != c.senha)
      dao::LevantarErroMotor(dao::kErroSenhaInvalida);
    LerCatalogo();
  }
  ~BancoJet() override {
    // The last commits reach the file while the .ldb still says who has it;
    // a checkpoint that fails leaves the log for the next open.
    try {
      if (transacao_) arq_.DescartarGrupo();
      arq_.Consolidar();
    } catch (...) {
    }
    trava_.Liberar();
  }

  const std::string& Caminho() const override { return arq_.caminho(); }
  uint16_t OrdenacaoPadrao() const override { return arq_.cabecalho().ordenacao; }
  bool PaginasCifradas() const override { return arq_.cabecalho().chavePaginas != 0; }
  const std::vector<Tabela>& Tabelas() const override { return tabelas_; }
  const Tabela* ProcurarTabela(const std::string& nome) const override {
    for (const auto& t : tabelas_)
      if (dao::MesmoNome(t.nome, nome)) return &t;
    return nullptr;
  }
  const std::vector<Objeto>& Objetos() const override { return objetos_; }

  void Varrer(const Tabela& t, const std::function<bool(const Linha&)>& visitar) override;
  std::vector<Valor> LerLinha(const Tabela& t, Endereco e) override;
  std::vector<Valor> LerLinha(const Tabela& t, Endereco e, const std::vector<bool>& quais) override;
  std::unique_ptr<LinhaGuardada> NovaLinha(const Tabela& t) override {
    return std::make_unique<LinhaGuardadaJet>(*this, t);
  }
  void AtualizarLinha(const Tabela& t, Endereco e,
                      const std::vector<std::pair<size_t, Valor>>& novos) override;
  void NovaSenha(const std::string& antiga, const std::string& nova) override;
  std::vector<std::string> VerificarIntegridade(bool indices) override;
  void PrepararEscrita() override;
  void IniciarTransacao() override {
    if (transacao_) return;
    PrepararEscrita();
    arq_.IniciarGrupo();
    transacao_ = true;
  }
  void ConfirmarTransacao() override {
    if (!transacao_) return;
    transacao_ = false;
    // A group that cannot be written is forgotten by ConfirmarGrupo itself.
    arq_.ConfirmarGrupo();
  }
  void DesfazerTransacao() noexcept override {
    if (!transacao_) return;
    transacao_ = false;
    if (arq_.EmGrupo()) arq_.DescartarGrupo();
  }
  bool EmTransacao() const override { return transacao_; }
  void MarcarPonto(int n) override {
    if (transacao_) arq_.MarcarPonto(n);
  }
  void VoltarAoPonto(int n) override {
    if (transacao_) arq_.VoltarAoPonto(n);
  }
  void LiberarPonto(int n) override {
    if (transacao_) arq_.LiberarPonto(n);
  }
  void Consolidar() override { arq_.Consolidar(); }
  void LargarPaginasLimpas() override { arq_.LargarPaginasLimpas(); }
  bool EmUsoPorOutro(std::string* quem) override {
    if (arq_.Travado()) return false;
    return TravaLdb::OutroUsuario(arq_.caminho(), quem) || !TravaLivre();
  }

 private:
  friend class LinhaGuardadaJet;

  void LerCatalogo();
  const std::string& caminho() const { return arq_.caminho(); }
  std::vector<uint32_t> PaginasDeDados(const Tabela& t);
  Lugar Localizar(const Tabela& t, Endereco e) {
    size_t ini, fim;
    Lugar r;
    Localizar(t, e, &r, &ini, &fim);
    return r;
  }
  // Follows the row at `e` to its bytes: [*ini, *fim) of the page returned
  // (in the cache, until the next AliviarCache).
  const uint8_t* Localizar(const Tabela& t, Endereco e, Lugar* lugar, size_t* ini, size_t* fim);
  // The bytes of the live row at `e` into `bytes`, its layout into `l`.
  void LerBytes(const Tabela& t, Endereco e, std::vector<uint8_t>* bytes, Layout* l);
  Regras& RegrasDe(const Tabela& t);
  void LerRegrasIndices(const Tabela& t, const DefinicaoIndices& def, Regras* r);
  bool TravaLivre();
  void Gravar(const Tabela& t, const Lugar& lugar, const std::vector<uint8_t>& linha);
  const DefinicaoIndices& Indices(const Tabela& t);

  ArquivoJet arq_;
  std::vector<Tabela> tabelas_;
  std::vector<Objeto> objetos_;
  TravaLdb trava_;
  std::map<uint32_t, DefinicaoIndices> indices_;  // by table definition page
  std::map<uint32_t, Regras> regras_;             // by table definition page
  Rascunho rascunho_;
  bool transacao_ = false;
};

std::vector<uint32_t> BancoJet::PaginasDeDados(const Tabela& t) {
  std::vector<uint32_t> r = PaginasDoMapa(arq_, t.mapaUsadas, caminho());
  std::sort(r.begin(), r.end());
  return r;
}

void BancoJet::LerCatalogo() {
  Tabela msys = LerDefinicao(arq_, kPaginaMSysObjects, caminho());
  msys.nome = "MSysObjects";
  const int cId = msys.ProcurarColuna("Id"), cPai = msys.ProcurarColuna("ParentId"),
            cNome = msys.ProcurarColuna("Name"), cTipo = msys.ProcurarColuna("Type"),
            cFlags = msys.ProcurarColuna("Flags"), cConnect = msys.ProcurarColuna("Connect"),
            cDatabase = msys.ProcurarColuna("Database"),
            cForeign = msys.ProcurarColuna("ForeignName"), cProp = msys.ProcurarColuna("LvProp");
  std::vector<std::string> propriedades;
  if (cId < 0 || cNome < 0 || cTipo < 0)
    Danificado(caminho(), "A tabela MSysObjects não tem as colunas do catálogo.");
  auto texto = [](const Linha& l, int c) {
    if (c < 0) return std::string();
    Valor v = l.Celula(static_cast<size_t>(c));
    return v.tipo == Valor::Tipo::Texto ? v.s : std::string();
  };
  auto inteiro = [](const Linha& l, int c) -> int64_t {
    if (c < 0) return 0;
    Valor v = l.Celula(static_cast<size_t>(c));
    return v.tipo == Valor::Tipo::Inteiro ? v.i : 0;
  };
  Varrer(msys, [&](const Linha& l) {
    Objeto o;
    o.id = static_cast<int32_t>(inteiro(l, cId));
    o.pai = static_cast<int32_t>(inteiro(l, cPai));
    o.nome = texto(l, cNome);
    o.tipo = static_cast<int16_t>(inteiro(l, cTipo));
    o.flags = static_cast<int32_t>(inteiro(l, cFlags));
    o.connect = texto(l, cConnect);
    o.database = texto(l, cDatabase);
    o.foreignName = texto(l, cForeign);
    std::string prop;
    if ((o.tipo == 1 || o.tipo == 5) && cProp >= 0) {
      // The designer's properties: a file is read without them when they
      // cannot be.
      try {
        Valor v = l.Celula(static_cast<size_t>(cProp));
        if (v.tipo == Valor::Tipo::Binario) prop = std::move(v.s);
      } catch (const plataforma::Erro&) {
      }
    }
    if (o.tipo == 5) {
      std::vector<std::pair<std::string, std::vector<Propriedade>>> ignoradas;
      LerPropriedades(prop, &o.propriedades, &ignoradas);
      prop.clear();
    }
    propriedades.push_back(std::move(prop));
    objetos_.push_back(std::move(o));
    return true;
  });
  for (size_t k = 0; k < objetos_.size(); ++k) {
    const Objeto& o = objetos_[k];
    if (o.tipo != 1) continue;
    auto comPropriedades = [&](Tabela& t) {
      std::vector<std::pair<std::string, std::vector<Propriedade>>> porColuna;
      LerPropriedades(propriedades[k], &t.propriedades, &porColuna);
      for (auto& [nome, ps] : porColuna) {
        const int c = t.ProcurarColuna(nome);
        if (c >= 0) t.colunas[static_cast<size_t>(c)].propriedades = std::move(ps);
      }
    };
    const uint32_t pagina = static_cast<uint32_t>(o.id) & 0x00FFFFFF;
    if (pagina == kPaginaMSysObjects) {
      tabelas_.push_back(msys);
      tabelas_.back().nome = o.nome;
      comPropriedades(tabelas_.back());
      continue;
    }
    if (pagina == 0 || pagina >= arq_.NumeroPaginas())
      Danificado(caminho(), "A tabela '" + o.nome + "' aponta uma página fora do arquivo.");
    Tabela t = LerDefinicao(arq_, pagina, caminho());
    t.nome = o.nome;
    t.sistema = t.sistema || (o.flags & 0x80000002) != 0;
    comPropriedades(t);
    tabelas_.push_back(std::move(t));
  }
}

void BancoJet::Varrer(const Tabela& t, const std::function<bool(const Linha&)>& visitar) {
  LinhaLida linha(t, arq_, caminho());
  Layout l;
  uint8_t pagina[kTamanhoPagina], destino[kTamanhoPagina];
  for (uint32_t n : PaginasDeDados(t)) {
    arq_.AliviarCache();
    {
      const uint8_t* p = arq_.Ler(n);
      // A table's map lists only its data pages: anything else there would
      // hide rows.
      if (p[0] != 0x01 || U32(p + 4) != t.paginaDefinicao)
        Danificado(caminho(), "A página " + std::to_string(n) + ", do mapa da tabela '" + t.nome +
                                  "', não é uma página de dados dela.");
      std::memcpy(pagina, p, kTamanhoPagina);
    }
    const unsigned linhas = U16(pagina + 12);
    for (unsigned k = 0; k < linhas && k < 256; ++k) {
      const uint16_t o = U16(pagina + kCabecalhoDados + 2 * k);
      if (o & kExcluida) continue;
      size_t ini, fim;
      if (!LimitesDaLinha(pagina, k, &ini, &fim))
        Danificado(caminho(), "A linha " + std::to_string(k) + " da página " + std::to_string(n) +
                                  " está fora da página.");
      const uint8_t* r = pagina + ini;
      size_t tam = fim - ini;
      if (o & kDesviada) {
        const Lugar lugar = Localizar(t, {n, static_cast<uint8_t>(k)});
        std::memcpy(destino, arq_.Ler(lugar.final.pagina), kTamanhoPagina);
        LimitesDaLinha(destino, lugar.final.linha, &ini, &fim);
        r = destino + ini;
        tam = fim - ini;
      }
      if (!AnalisarLinha(t, r, tam, &l))
        Danificado(caminho(), "A linha " + std::to_string(k) + " da página " + std::to_string(n) +
                                  " está danificada.");
      linha.Definir({n, static_cast<uint8_t>(k)}, r, tam, l);
      if (!visitar(linha)) return;
    }
  }
}

const uint8_t* BancoJet::Localizar(const Tabela& t, Endereco e, Lugar* lugar, size_t* ini,
                                   size_t* fim) {
  Lugar& r = *lugar;
  r = {e, e};
  const uint32_t paginas = arq_.NumeroPaginas();
  for (int salto = 0;; ++salto) {
    if (r.final.pagina == 0 || r.final.pagina >= paginas)
      dao::LevantarErroMotor(dao::kErroRegistroExcluido);
    const uint8_t* p = arq_.LerSemAntecipar(r.final.pagina);
    if (p[0] != 0x01 || U32(p + 4) != t.paginaDefinicao ||
        !LimitesDaLinha(p, r.final.linha, ini, fim)) {
      if (salto == 0) dao::LevantarErroMotor(dao::kErroRegistroExcluido);
      Danificado(caminho(), "Uma linha desviada aponta a página " + std::to_string(r.final.pagina) +
                                ", que não é desta tabela.");
    }
    const uint16_t o = U16(p + kCabecalhoDados + 2 * r.final.linha);
    if (salto == 0 && (o & kExcluida)) dao::LevantarErroMotor(dao::kErroRegistroExcluido);
    if (!(o & kDesviada)) return p;
    if (salto >= kMaxDesvios || *fim - *ini < 4)
      Danificado(caminho(), "Uma linha desviada da página " + std::to_string(r.final.pagina) +
                                " não leva a linha nenhuma.");
    r.final = DePonteiro(U32(p + *ini));
  }
}

std::vector<Valor> BancoJet::LerLinha(const Tabela& t, Endereco e) {
  return LerLinha(t, e, std::vector<bool>(t.colunas.size(), true));
}

std::vector<Valor> BancoJet::LerLinha(const Tabela& t, Endereco e, const std::vector<bool>& quais) {
  // A reader of rows by address (the engine's cursors) would otherwise
  // keep every page it ever read.
  arq_.AliviarCache();
  Lugar lugar;
  size_t ini, fim;
  // The page stays in the cache until the next AliviarCache, long values
  // read meanwhile included: no copy of it per row.
  const uint8_t* pagina = Localizar(t, e, &lugar, &ini, &fim);
  Layout l;
  if (!AnalisarLinha(t, pagina + ini, fim - ini, &l))
    Danificado(caminho(), "A linha " + std::to_string(lugar.final.linha) + " da página " +
                              std::to_string(lugar.final.pagina) + " está danificada.");
  std::vector<Valor> r(t.colunas.size());
  for (size_t k = 0; k < t.colunas.size(); ++k) {
    if (k < quais.size() && quais[k])
      DecodificarCelula(t, t.colunas[k], pagina + ini, fim - ini, l, arq_, caminho(), &r[k]);
  }
  return r;
}

void BancoJet::LerBytes(const Tabela& t, Endereco e, std::vector<uint8_t>* bytes, Layout* l) {
  arq_.AliviarCache();
  Lugar lugar;
  size_t ini, fim;
  const uint8_t* pagina = Localizar(t, e, &lugar, &ini, &fim);
  bytes->assign(pagina + ini, pagina + fim);
  if (!AnalisarLinha(t, bytes->data(), bytes->size(), l))
    Danificado(caminho(), "A linha " + std::to_string(lugar.final.linha) + " da página " +
                              std::to_string(lugar.final.pagina) + " está danificada.");
}

void LinhaGuardadaJet::Ler(Endereco e) {
  lida_ = false;
  b_.LerBytes(t_, e, &bytes_, &l_);
  e_ = e;
  lida_ = true;
}

void LinhaGuardadaJet::Celula(size_t c, Valor* v) const {
  if (!lida_) dao::LevantarErroMotor(dao::kErroRegistroExcluido);
  DecodificarCelula(t_, t_.colunas.at(c), bytes_.data(), bytes_.size(), l_, b_.arq_, b_.caminho(),
                    v);
}

bool BancoJet::TravaLivre() {
  const int fd = open(caminho().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool livre = !TravaDeOutro(fd);
  close(fd);
  return livre;
}

void BancoJet::PrepararEscrita() {
  if (arq_.Travado()) return;
  std::string quem;
  auto emUso = [&] {
    std::string detalhe = "Outra estação de trabalho está com o banco de dados aberto";
    detalhe += quem.empty() ? "." : " (máquina " + quem + ").";
    dao::LevantarErroMotorComDetalhe(dao::kErroAbertoExclusivo, detalhe, {caminho()});
  };
  if (TravaLdb::OutroUsuario(caminho(), &quem)) emUso();
  if (arq_.DiarioAlheio()) dao::LevantarErroMotor(dao::kErroArquivoEmUso, {caminho()});
  if (!arq_.TravarParaEscrita()) emUso();
  if (arq_.DiarioAlheio()) dao::LevantarErroMotor(dao::kErroArquivoEmUso, {caminho()});
  trava_.Registrar(caminho());
}

namespace {

// A cell as the row stores it, for the index keys.
ValorJet Bruto(const Coluna& c, const uint8_t* r, const Layout& l) {
  const bool bit = c.numero < l.colunas && (r[l.mascara + c.numero / 8] >> (c.numero % 8) & 1);
  if (c.tipo == kJetBooleano) return ValorJet::Booleano(bit);
  if (!bit) return ValorJet::Nulo();
  const char* p = reinterpret_cast<const char*>(r);
  if (c.Fixa()) {
    const size_t ini = 2 + size_t(c.deslocamentoFixo), tam = TamanhoFixo(c);
    if (ini + tam > l.fimFixas) return ValorJet::Nulo();
    return ValorJet::De(std::string(p + ini, tam));
  }
  if (c.indiceVariavel >= l.variaveis) return ValorJet::Nulo();
  const size_t ini = l.inicioVariavel[c.indiceVariavel];
  const size_t fim = size_t(c.indiceVariavel) + 1 < l.variaveis
                         ? l.inicioVariavel[c.indiceVariavel + 1]
                         : l.fimDados;
  return ValorJet::De(std::string(p + ini, fim - ini));
}

// The cells of row `r` in the order of the index code's columns (`colunas`,
// the table's column of each).
std::vector<ValorJet> Brutos(const std::vector<const Coluna*>& colunas, const uint8_t* r,
                             const Layout& l) {
  std::vector<ValorJet> v;
  v.reserve(colunas.size());
  for (const Coluna* c : colunas) v.push_back(c ? Bruto(*c, r, l) : ValorJet::Nulo());
  return v;
}

bool Ascii(const std::string& nome) {
  for (char c : nome)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The bytes of `v` in a column of type `c`, into `im` (whose buffer is
// reused).
void Codificar(const Coluna& c, const Valor& v, Imagem& im) {
  im.nulo = true;
  im.bytes.clear();
  if (v.EhNulo()) return;
  im.nulo = false;
  auto erroTipo = [] { dao::LevantarErroMotor(dao::kErroConversaoDeTipo); };
  auto numero = [&]() -> double {
    switch (v.tipo) {
      case Valor::Tipo::Booleano:
        return v.i ? -1 : 0;
      case Valor::Tipo::Inteiro:
      case Valor::Tipo::Moeda:
        return v.tipo == Valor::Tipo::Moeda ? double(v.i) / 10000.0 : double(v.i);
      case Valor::Tipo::Duplo:
      case Valor::Tipo::Data:
        return v.d;
      default:
        erroTipo();
    }
    return 0;
  };
  auto inteiro = [&](int64_t lo, int64_t hi) {
    const double d = numero();
    if (!std::isfinite(d)) erroTipo();
    const double r = std::nearbyint(d);
    if (r < double(lo) || r > double(hi)) erroTipo();
    return static_cast<int64_t>(r);
  };
  auto poe = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    im.bytes.assign(b, b + n);
  };
  switch (c.tipo) {
    case kJetBooleano:
      im.nulo = numero() == 0;  // the null-mask bit is the value
      return;
    case kJetByte: {
      const uint8_t x = static_cast<uint8_t>(inteiro(0, 255));
      poe(&x, 1);
      return;
    }
    case kJetInteger: {
      const int16_t x = static_cast<int16_t>(inteiro(-32768, 32767));
      poe(&x, 2);
      return;
    }
    case kJetLong: {
      const int32_t x = static_cast<int32_t>(inteiro(INT32_MIN, INT32_MAX));
      poe(&x, 4);
      return;
    }
    case kJetMoeda: {
      int64_t x;
      if (v.tipo == Valor::Tipo::Moeda) {
        x = v.i;
      } else {
        const double d = numero() * 10000.0;
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) erroTipo();
        x = std::llround(d);
      }
      poe(&x, 8);
      return;
    }
    case kJetSingle: {
      const float x = static_cast<float>(numero());
      poe(&x, 4);
      return;
    }
    case kJetDouble:
    case kJetData: {
      const double x = numero();
      poe(&x, 8);
      return;
    }
    case kJetTexto:
    case kJetMemo: {
      if (v.tipo != Valor::Tipo::Texto) erroTipo();
      const std::u16string s = Utf16DeUtf8(v.s);
      if (c.tipo == kJetTexto) {
        if (s.size() * 2 > c.tamanho) dao::LevantarErroMotor(dao::kErroCampoPequeno);
        if (c.Fixa()) {
          // A fixed-width text fills its width: UCS-2, padded with blanks.
          std::u16string cheio = s;
          cheio.resize(c.tamanho / 2, u' ');
          BytesDeTexto(cheio, false, &im.bytes);
          im.bytes.resize(c.tamanho, 0);
          return;
        }
        BytesDeTexto(s, c.Comprimivel(), &im.bytes);
        return;
      }
      const std::vector<uint8_t> t = BytesDeTexto(s, c.Comprimivel());
      // A memo goes inline; one too long for that is refused here.
      if (t.size() > 1024) dao::LevantarErroMotor(dao::kErroCampoPequeno);
      im.bytes.assign(12, 0);
      P32(im.bytes.data(), static_cast<uint32_t>(t.size()) | 0x80000000u);
      im.bytes.insert(im.bytes.end(), t.begin(), t.end());
      return;
    }
    case kJetBinario:
      if (v.tipo != Valor::Tipo::Binario && v.tipo != Valor::Tipo::Texto) erroTipo();
      if (c.Fixa() || v.s.size() > c.tamanho) dao::LevantarErroMotor(dao::kErroCampoPequeno);
      poe(v.s.data(), v.s.size());
      return;
  }
  // OLE, GUID, Decimal: not written by this library.
  dao::LevantarErroMotor(dao::kErroCampoNaoAtualizavel);
}

}  // namespace

Regras& BancoJet::RegrasDe(const Tabela& t) {
  auto it = regras_.find(t.paginaDefinicao);
  if (it != regras_.end()) return it->second;
  Regras r;
  for (const Coluna& c : t.colunas) {
    const Propriedade* p = c.ProcurarPropriedade("Required");
    r.obrigatoria.push_back(p && p->valor.tipo == Valor::Tipo::Booleano && p->valor.i);
    p = c.ProcurarPropriedade("AllowZeroLength");
    r.semVazio.push_back(p && p->valor.tipo == Valor::Tipo::Booleano && !p->valor.i);
  }
  return regras_.emplace(t.paginaDefinicao, std::move(r)).first->second;
}

void BancoJet::LerRegrasIndices(const Tabela& t, const DefinicaoIndices& def, Regras* r) {
  if (r->indicesLidos) return;
  r->colunasIndice.clear();
  for (const ColunaJet& cj : def.colunas) {
    const Coluna* c = nullptr;
    for (const Coluna& x : t.colunas)
      if (x.numero == cj.numero) c = &x;
    r->colunasIndice.push_back(c);
  }
  r->coberta.clear();
  for (const IndiceReal& i : def.reais)
    for (const ColunaDeIndice& ci : i.colunas) {
      if (ci.numero >= r->coberta.size()) r->coberta.resize(size_t(ci.numero) + 1, 0);
      r->coberta[ci.numero] = 1;
    }
  r->indicesLidos = true;
}

void BancoJet::AtualizarLinha(const Tabela& t, Endereco e,
                              const std::vector<std::pair<size_t, Valor>>& novos) {
  // The system tables are the engine's own business.
  if (t.sistema) dao::LevantarErroMotor(dao::kErroSomenteLeitura);
  arq_.AliviarCache();
  Rascunho& x = rascunho_;
  Lugar lugar;
  size_t ini, fim;
  {
    // A copy of the row: the writes below change its page.
    const uint8_t* p = Localizar(t, e, &lugar, &ini, &fim);
    x.linha.assign(p + ini, p + fim);
  }
  const uint8_t* r = x.linha.data();
  Layout& l = x.antes;
  if (!AnalisarLinha(t, r, fim - ini, &l))
    Danificado(caminho(), "A linha " + std::to_string(lugar.final.linha) + " da página " +
                              std::to_string(lugar.final.pagina) + " está danificada.");

  // The row in pieces: fixed part, variable columns, null mask.
  std::vector<uint8_t>& fixas = x.fixas;
  fixas.assign(r + 2, r + l.fimFixas);
  std::vector<std::vector<uint8_t>>& variaveis = x.variaveis;
  variaveis.resize(l.variaveis);
  for (size_t k = 0; k < l.variaveis; ++k) {
    const size_t a = l.inicioVariavel[k];
    const size_t b = k + 1 < l.variaveis ? l.inicioVariavel[k + 1] : l.fimDados;
    variaveis[k].assign(r + a, r + b);
  }
  std::vector<uint8_t>& mascara = x.mascara;
  mascara.assign(r + l.mascara, r + (fim - ini));
  uint16_t colunas = l.colunas;

  Regras& regras = RegrasDe(t);
  x.mudadas = 0;
  for (const auto& [k, v] : novos) {
    if (k >= t.colunas.size()) dao::LevantarErroMotor(dao::kErroItemNaoEncontrado);
    const Coluna& c = t.colunas[k];
    if (c.flags & 0x44) dao::LevantarErroMotor(dao::kErroCampoNaoAtualizavel);
    // The designer's rules of the column, as Access keeps them.
    if (regras.obrigatoria[k] && v.EhNulo() && c.tipo != kJetBooleano)
      dao::LevantarErroMotor(dao::kErroCampoObrigatorio, {c.nome});
    if (regras.semVazio[k] && v.tipo == Valor::Tipo::Texto && v.s.empty() &&
        (c.tipo == kJetTexto || c.tipo == kJetMemo))
      dao::LevantarErroMotor(dao::kErroComprimentoZero, {c.nome});
    if (x.imagens.size() <= x.mudadas) x.imagens.emplace_back();
    auto& [coluna, im] = x.imagens[x.mudadas];
    coluna = &c;
    Codificar(c, v, im);
    DecodificarCelula(t, c, r, fim - ini, l, arq_, caminho(), &x.atual);
    const Valor& atual = x.atual;
    Valor booleano;
    if (c.tipo == kJetBooleano) booleano = Valor::Booleano(!im.nulo);
    const Valor& novo = c.tipo == kJetBooleano ? booleano : v;
    if (atual == novo && !(c.tipo == kJetTexto && novo.EhNulo() != atual.EhNulo())) {
      // The same cell: nothing to write, unless it is a different kind of number.
      if (c.tipo != kJetMoeda && c.tipo != kJetData && c.tipo != kJetDouble) continue;
      if (atual.tipo == novo.tipo) continue;
    }
    ++x.mudadas;
  }
  if (x.mudadas == 0) return;
  const auto inicio = x.imagens.begin();
  const auto termino = inicio + static_cast<ptrdiff_t>(x.mudadas);

  PrepararEscrita();

  // A row older than a column it now gets grows to the table's columns.
  for (auto i = inicio; i != termino; ++i)
    if (i->first->numero >= colunas)
      colunas = std::max<uint16_t>(t.maxColunas, i->first->numero + 1);
  if (colunas != l.colunas) {
    size_t fixo = fixas.size() + 2;
    size_t nvar = variaveis.size();
    for (const Coluna& c : t.colunas) {
      if (c.numero >= colunas) continue;
      if (c.Fixa())
        fixo = std::max(fixo, 2 + size_t(c.deslocamentoFixo) + TamanhoFixo(c));
      else
        nvar = std::max(nvar, size_t(c.indiceVariavel) + 1);
    }
    fixas.resize(fixo - 2, 0);
    variaveis.resize(nvar);
    mascara.resize((size_t(colunas) + 7) / 8, 0);
  }
  for (auto i = inicio; i != termino; ++i) {
    const Coluna* c = i->first;
    const Imagem& im = i->second;
    uint8_t& byte = mascara[c->numero / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (c->numero % 8));
    byte = im.nulo ? byte & ~bit : byte | bit;
    if (c->tipo == kJetBooleano) continue;
    if (c->Fixa()) {
      const size_t o = c->deslocamentoFixo;
      if (o + TamanhoFixo(*c) > fixas.size()) fixas.resize(o + TamanhoFixo(*c), 0);
      if (!im.nulo) std::memcpy(&fixas[o], im.bytes.data(), im.bytes.size());
    } else {
      if (c->indiceVariavel >= variaveis.size()) variaveis.resize(c->indiceVariavel + 1);
      if (im.nulo)
        variaveis[c->indiceVariavel].clear();
      else
        variaveis[c->indiceVariavel].assign(im.bytes.begin(), im.bytes.end());
    }
  }

  // Put together again; `folga` zero bytes before the trailer keep the
  // row's size when it got shorter.
  std::vector<uint8_t>& nova = x.nova;
  auto montar = [&](size_t folga) {
    std::vector<uint8_t>& n = nova;
    n.assign(2, 0);
    P16(n.data(), colunas);
    n.insert(n.end(), fixas.begin(), fixas.end());
    std::vector<uint16_t>& inicios = x.inicios;
    inicios.clear();
    for (const std::vector<uint8_t>& v : variaveis) {
      inicios.push_back(static_cast<uint16_t>(n.size()));
      n.insert(n.end(), v.begin(), v.end());
    }
    const uint16_t eod = static_cast<uint16_t>(n.size());
    n.insert(n.end(), folga, 0);
    if (l.temVariaveis) {
      const size_t at = n.size();
      n.resize(at + 2 + 2 * inicios.size() + 2);
      P16(&n[at], eod);
      for (size_t k = 0; k < inicios.size(); ++k)
        P16(&n[at + 2 + 2 * (inicios.size() - 1 - k)], inicios[k]);
      P16(&n[n.size() - 2], static_cast<uint16_t>(inicios.size()));
    }
    n.insert(n.end(), mascara.begin(), mascara.end());
  };
  montar(0);
  if (nova.size() > kMaiorLinha) dao::LevantarErroMotor(dao::kErroCampoPequeno);
  if (nova.size() < fim - ini) montar(fim - ini - nova.size());

  // The indexes: checked (uniqueness, keys that can be made) before
  // anything is written, then kept right in the same group as the row.
  // Their entries point at the row's address, not where its bytes are.
  // An update of columns no index covers leaves every key as it was.
  const DefinicaoIndices& def = Indices(t);
  LerRegrasIndices(t, def, &regras);
  bool chaves = false;
  for (auto i = inicio; i != termino; ++i)
    chaves =
        chaves || (i->first->numero < regras.coberta.size() && regras.coberta[i->first->numero]);
  AtualizacaoIndices indices;
  if (chaves) {
    AnalisarLinha(t, nova.data(), nova.size(), &x.depois);
    try {
      indices = PrepararAtualizacaoIndices(arq_, def, e.pagina, e.linha,
                                           Brutos(regras.colunasIndice, r, l),
                                           Brutos(regras.colunasIndice, nova.data(), x.depois));
    } catch (const EstruturaDanificada& erro) {
      Danificado(caminho(), erro.what());
    }
  }

  // Inside a transaction the row joins its group; a failure halfway through
  // the row's pages forgets the whole transaction, which cannot be trusted
  // any more.
  if (!transacao_) arq_.IniciarGrupo();
  try {
    Gravar(t, lugar, nova);
    if (!indices.Vazia()) AplicarAtualizacaoIndices(arq_, def, indices);
    if (!transacao_) arq_.ConfirmarGrupo();
  } catch (const EstruturaDanificada& x) {
    if (arq_.EmGrupo()) arq_.DescartarGrupo();
    transacao_ = false;
    Danificado(caminho(), x.what());
  } catch (...) {
    if (arq_.EmGrupo()) arq_.DescartarGrupo();
    transacao_ = false;
    throw;
  }
}

const DefinicaoIndices& BancoJet::Indices(const Tabela& t) {
  auto it = indices_.find(t.paginaDefinicao);
  if (it == indices_.end()) {
    try {
      it = indices_.emplace(t.paginaDefinicao, LerDefinicaoIndices(arq_, t.paginaDefinicao)).first;
    } catch (const EstruturaDanificada& x) {
      Danificado(caminho(), x.what());
    }
  }
  return it->second;
}

namespace {

// Free bytes of a data page, from its slots.
size_t Livre(const uint8_t* p) {
  const unsigned n = U16(p + 12);
  size_t menor = kTamanhoPagina;
  for (unsigned k = 0; k < n; ++k)
    menor = std::min<size_t>(menor, U16(p + kCabecalhoDados + 2 * k) & kMascaraDeslocamento);
  const size_t cab = kCabecalhoDados + 2 * size_t(n);
  return menor > cab ? menor - cab : 0;
}

// A data page sound enough to be written: its slots inside the page, after
// the slot table, and its free space as its slots give it.
bool PaginaSa(const uint8_t* p) {
  if (p[0] != 0x01) return false;
  const unsigned n = U16(p + 12);
  if (kCabecalhoDados + 2 * size_t(n) > kTamanhoPagina) return false;
  for (unsigned k = 0; k < n; ++k) {
    const size_t o = U16(p + kCabecalhoDados + 2 * k) & kMascaraDeslocamento;
    if (o < kCabecalhoDados + 2 * size_t(n) || o > kTamanhoPagina) return false;
  }
  return U16(p + 2) == Livre(p);
}

// Replaces slot `s`'s bytes with `linha`, moving the rows below it so that
// every other slot keeps its bytes and flags.
void Reescrever(uint8_t* p, unsigned s, size_t ini, size_t fim, const std::vector<uint8_t>& linha) {
  const unsigned n = U16(p + 12);
  const ptrdiff_t delta = static_cast<ptrdiff_t>(linha.size()) - static_cast<ptrdiff_t>(fim - ini);
  size_t menor = ini;
  for (unsigned k = 0; k < n; ++k)
    menor = std::min<size_t>(menor, U16(p + kCabecalhoDados + 2 * k) & kMascaraDeslocamento);
  std::memmove(p + menor - delta, p + menor, ini - menor);
  for (unsigned k = 0; k < n; ++k) {
    uint8_t* e = p + kCabecalhoDados + 2 * k;
    const uint16_t o = U16(e);
    if (k != s && (o & kMascaraDeslocamento) < ini)
      P16(e, static_cast<uint16_t>((o & ~kMascaraDeslocamento) |
                                   ((o & kMascaraDeslocamento) - delta)));
  }
  const uint16_t o = U16(p + kCabecalhoDados + 2 * s);
  P16(p + kCabecalhoDados + 2 * s,
      static_cast<uint16_t>((o & ~kMascaraDeslocamento) | (fim - linha.size())));
  std::memcpy(p + fim - linha.size(), linha.data(), linha.size());
  P16(p + 2, static_cast<uint16_t>(Livre(p)));
}

}  // namespace

void BancoJet::Gravar(const Tabela& t, const Lugar& lugar, const std::vector<uint8_t>& linha) {
  auto conferir = [&](uint32_t n) {
    if (!PaginaSa(arq_.Ler(n)))
      Danificado(caminho(), "A página " + std::to_string(n) + " está danificada.");
  };
  conferir(lugar.origem.pagina);
  if (lugar.final.pagina != lugar.origem.pagina) conferir(lugar.final.pagina);
  uint8_t p[kTamanhoPagina];
  std::memcpy(p, arq_.Ler(lugar.final.pagina), kTamanhoPagina);
  size_t ini, fim;
  LimitesDaLinha(p, lugar.final.linha, &ini, &fim);
  if (linha.size() == fim - ini) {
    std::memcpy(p + ini, linha.data(), linha.size());
    arq_.Escrever(lugar.final.pagina, p);
    return;
  }
  if (linha.size() < fim - ini || linha.size() - (fim - ini) <= Livre(p)) {
    Reescrever(p, lugar.final.linha, ini, fim, linha);
    arq_.Escrever(lugar.final.pagina, p);
    return;
  }
  // No room here: the row goes to another page of the table, and the slot
  // it was found at points there.
  uint32_t destino = 0;
  uint8_t d[kTamanhoPagina];
  for (uint32_t n : PaginasDeDados(t)) {
    if (n == lugar.final.pagina || n == lugar.origem.pagina) continue;
    const uint8_t* q = arq_.Ler(n);
    if (q[0] != 0x01 || U32(q + 4) != t.paginaDefinicao || U16(q + 12) >= 255 || !PaginaSa(q))
      continue;
    if (Livre(q) >= linha.size() + 2) {
      destino = n;
      std::memcpy(d, q, kTamanhoPagina);
      break;
    }
  }
  if (destino == 0) {
    destino = arq_.NovaPagina();
    std::memset(d, 0, kTamanhoPagina);
    d[0] = 0x01;
    d[1] = 0x01;
    P32(d + 4, t.paginaDefinicao);
    if (!MarcarNoMapa(arq_, t.mapaUsadas, destino, true) ||
        !MarcarNoMapa(arq_, t.mapaLivres, destino, true))
      dao::LevantarErroMotorComDetalhe(
          dao::kErroOperacaoNaoSuportada,
          "O mapa de páginas da tabela '" + t.nome + "' não alcança uma página nova.");
  }
  const unsigned s = U16(d + 12);
  size_t menor = kTamanhoPagina;
  for (unsigned k = 0; k < s; ++k)
    menor = std::min<size_t>(menor, U16(d + kCabecalhoDados + 2 * k) & kMascaraDeslocamento);
  const size_t onde = menor - linha.size();
  std::memcpy(d + onde, linha.data(), linha.size());
  P16(d + kCabecalhoDados + 2 * s, static_cast<uint16_t>(onde | kExcluida));
  P16(d + 12, static_cast<uint16_t>(s + 1));
  P16(d + 2, static_cast<uint16_t>(Livre(d)));
  arq_.Escrever(destino, d);

  // The old home of a moved row is left as it is, marked deleted.
  if (!(lugar.final == lugar.origem)) {
    uint8_t f[kTamanhoPagina];
    std::memcpy(f, arq_.Ler(lugar.final.pagina), kTamanhoPagina);
    uint8_t* e = f + kCabecalhoDados + 2 * lugar.final.linha;
    P16(e, static_cast<uint16_t>(U16(e) | kExcluida));
    arq_.Escrever(lugar.final.pagina, f);
  }
  uint8_t o[kTamanhoPagina];
  std::memcpy(o, arq_.Ler(lugar.origem.pagina), kTamanhoPagina);
  size_t oi, of;
  LimitesDaLinha(o, lugar.origem.linha, &oi, &of);
  if (of - oi < 4)
    Danificado(caminho(), "A linha " + std::to_string(lugar.origem.linha) + " da página " +
                              std::to_string(lugar.origem.pagina) + " é curta demais.");
  P32(o + oi, Ponteiro({destino, static_cast<uint8_t>(s)}));
  uint8_t* e = o + kCabecalhoDados + 2 * lugar.origem.linha;
  P16(e, static_cast<uint16_t>(U16(e) | kDesviada));
  arq_.Escrever(lugar.origem.pagina, o);
}

void BancoJet::NovaSenha(const std::string& antiga, const std::string& nova) {
  const std::u16string atual = arq_.cabecalho().senha;
  if (Utf16DeUtf8(antiga) != atual) dao::LevantarErroMotor(dao::kErroSenhaInvalida);
  const std::u16string n = Utf16DeUtf8(nova);
  if (n.size() > 20) dao::LevantarErroMotor(dao::kErroArgumentoInvalido);
  PrepararEscrita();
  uint8_t p[kTamanhoPagina];
  std::memcpy(p, arq_.Ler(0), kTamanhoPagina);
  GravarSenha(p, n);
  arq_.IniciarGrupo();
  try {
    arq_.Escrever(0, p);
    arq_.ConfirmarGrupo();
  } catch (...) {
    if (arq_.EmGrupo()) arq_.DescartarGrupo();
    throw;
  }
  const_cast<Cabecalho&>(arq_.cabecalho()).senha = n;
  // The password is in the file at once: what opens it next (this process
  // again, a workstation) reads it there.
  arq_.Consolidar();
}

std::vector<std::string> BancoJet::VerificarIntegridade(bool indices) {
  std::vector<std::string> r;
  auto pag = [](uint32_t n) { return "página " + std::to_string(n) + ": "; };
  std::vector<uint32_t> dono(arq_.NumeroPaginas(), 0);
  // Each page's type as the pass over the pages read it (-1: not read, a
  // free page), so that the tables' maps are checked without reading their
  // pages again.
  std::vector<int16_t> tipo(arq_.NumeroPaginas(), -1);
  // Pages the file's map (page 1, row 0) gives as free keep whatever they
  // held before.
  std::set<uint32_t> livres;
  try {
    for (uint32_t n : PaginasDoMapa(arq_, Ponteiro({1, 0}), caminho())) livres.insert(n);
  } catch (const std::exception&) {
    r.push_back("o mapa de páginas livres do arquivo não pôde ser lido");
  }
  for (uint32_t n = 1; n < arq_.NumeroPaginas(); ++n) {
    if (livres.count(n)) continue;
    arq_.AliviarCache();
    const uint8_t* p = arq_.Ler(n);
    tipo[n] = p[0];
    if (p[0] != 0x01) {
      // The kinds of page a Jet 4 file holds; an unused page may be zeros.
      static constexpr uint8_t kTipos[] = {0x02, 0x03, 0x04, 0x05, 0x08, 0x09};
      bool conhecido = std::find(std::begin(kTipos), std::end(kTipos), p[0]) != std::end(kTipos);
      if (p[0] == 0x00)
        conhecido = std::all_of(p, p + kTamanhoPagina, [](uint8_t b) { return b == 0; });
      if (!conhecido)
        r.push_back(pag(n) + "tipo de página desconhecido (" + std::to_string(p[0]) + ")");
      continue;
    }
    if (std::memcmp(p + 4, "LVAL", 4) == 0) continue;
    dono[n] = U32(p + 4);
    const unsigned linhas = U16(p + 12);
    if (kCabecalhoDados + 2 * size_t(linhas) > kTamanhoPagina) {
      r.push_back(pag(n) + "mais linhas do que a página comporta");
      continue;
    }
    bool ok = true;
    for (unsigned k = 0; k < linhas; ++k) {
      const size_t o = U16(p + kCabecalhoDados + 2 * k) & kMascaraDeslocamento;
      if (o < kCabecalhoDados + 2 * size_t(linhas) || o > kTamanhoPagina) {
        r.push_back(pag(n) + "a linha " + std::to_string(k) + " começa fora da página");
        ok = false;
      }
    }
    if (ok && U16(p + 2) != Livre(p))
      r.push_back(pag(n) + "o espaço livre registrado (" + std::to_string(U16(p + 2)) +
                  ") difere do das linhas (" + std::to_string(Livre(p)) + ")");
  }
  for (const Tabela& t : tabelas_) {
    std::vector<uint32_t> usadas;
    try {
      usadas = PaginasDoMapa(arq_, t.mapaUsadas, caminho());
    } catch (const std::exception&) {
      r.push_back("tabela " + t.nome + ": o mapa das suas páginas não pôde ser lido");
      continue;
    }
    std::set<uint32_t> conj(usadas.begin(), usadas.end());
    for (uint32_t n : usadas) {
      int tipoDaPagina = n < tipo.size() ? tipo[n] : -1;
      if (tipoDaPagina < 0) {
        arq_.AliviarCache();
        tipoDaPagina = arq_.Ler(n)[0];
      }
      if (tipoDaPagina != 0x01)
        r.push_back("tabela " + t.nome + ": o mapa das suas páginas marca a " + pag(n) +
                    "que não é de dados");
      else if (dono[n] != t.paginaDefinicao)
        r.push_back("tabela " + t.nome + ": o mapa das suas páginas marca a " + pag(n) +
                    "de outra tabela");
    }
    for (uint32_t n = 1; n < dono.size(); ++n)
      if (dono[n] == t.paginaDefinicao && !conj.count(n))
        r.push_back("tabela " + t.nome + ": a " + pag(n) + "falta no mapa das suas páginas");
    try {
      for (uint32_t n : PaginasDoMapa(arq_, t.mapaLivres, caminho()))
        if (!conj.count(n))
          r.push_back("tabela " + t.nome + ": o mapa de espaço livre marca a " + pag(n) +
                      "que não é sua");
    } catch (const std::exception&) {
      r.push_back("tabela " + t.nome + ": o mapa de espaço livre não pôde ser lido");
    }
    try {
      Varrer(t, [](const Linha&) { return true; });
    } catch (const std::exception& e) {
      r.push_back("tabela " + t.nome + ": " + e.what());
      continue;
    }
    if (!indices || t.indices.empty()) continue;
    try {
      PaginasAliviadas fonte(arq_);
      for (const std::string& p : VerificarIndicesTabela(fonte, Indices(t)))
        r.push_back("tabela " + t.nome + ": " + p);
    } catch (const std::exception& e) {
      r.push_back("tabela " + t.nome + ": " + e.what());
    }
  }
  (void)Ascii;
  return r;
}

}  // namespace

std::unique_ptr<Banco> Banco::Abrir(const std::string& caminho, const std::string& senha) {
  return std::make_unique<BancoJet>(caminho, senha);
}

}  // namespace jet
