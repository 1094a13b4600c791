// Statements of the local dialect: Execute with its statement cache, and
// OpenRecordset.
#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "engine/sql/reescrita.h"
#include "platform/texto.h"

namespace dao::local {

// The one local table of a plain single-table SELECT, whose rows a dynaset
// may edit; "" otherwise.
std::string BancoLocal::TabelaBase(const std::vector<Token>& t) {
  const std::string nome = TabelaUnicaDoSelect(t);
  if (nome.empty()) return "";
  TabelaInfo* ti = TabelaLocal(nome);
  return ti ? ti->nome : "";
}

void BancoLocal::VerificarCatalogo() {
  Sqlite();
  if (armazenamento_->VersaoCatalogo() == versaoCatalogo_) return;
  try {
    RecarregarCatalogo();
  } catch (const plataforma::Erro& e) {
    ConferirDepoisDaFalha(e);
    throw;
  }
}

int16_t BancoLocal::TipoDeColuna(const std::string& tabela, const std::string& coluna,
                                 size_t posicao) {
  TabelaInfo* ti = TabelaLocal(tabela);
  if (!ti) return 0;
  if (coluna.empty()) return posicao < ti->campos.size() ? ti->campos[posicao].tipo : 0;
  CampoInfo* c = ti->Campo(coluna);
  return c ? c->tipo : 0;
}

void BancoLocal::Execute(const std::string& sql, int32_t opcoes) {
  VerificarCatalogo();
  if (sqlite3_stmt* pronta = cache_.Achar(sql)) {
    ExecutarDml(pronta, sql);
    return;
  }
  auto tipos = [this](const std::string& tabela, const std::string& coluna, size_t posicao) {
    return TipoDeColuna(tabela, coluna, posicao);
  };
  // An INSERT of literals is rewritten straight from its text, to the same
  // SQLite text the tokens give. Every name of a statement is looked up among
  // the links first; with no link in the file there is none to find.
  const bool semVinculos = !catalogo_.TemVinculos();
  std::string alvo;
  if (semVinculos && ReescreverInsercaoDireta(sql, tipos, alvo)) {
    ExigirEscrita();
    // One row of literals is a text that seldom comes again: prepared each
    // time, as SQLite's own shell does, and left out of the cache.
    Preparada st = PrepararDml(sql, "INSERT", alvo);
    ExecutarDml(st.get(), sql);
    return;
  }
  std::vector<Token> toks = Analisar(sql);
  std::vector<Token> t = SemEspacos(toks);
  if (t.empty()) LevantarErroMotor(kErroInstrucaoInvalida);
  const std::string w = t[0].valor;
  if (t[0].tipo == TipoToken::Palavra && (w == "CREATE" || w == "ALTER" || w == "DROP")) {
    ExecutarDdl(t, sql);
    return;
  }
  if (t.size() == 1 && (t[0].tipo == TipoToken::Palavra || t[0].tipo == TipoToken::Colchetes)) {
    ConsultaInfo* c = Consulta(t[0].tipo == TipoToken::Palavra ? t[0].texto : t[0].valor);
    if (c) {
      ConsultaInfo copia = *c;
      if (!copia.conexao.empty())
        ExecutarConsultaServidor(copia);
      else
        Execute(copia.sql, opcoes);
      return;
    }
  }
  // Saved queries named as sources become subqueries; error texts keep
  // quoting the statement as written.
  std::string expandido;
  if (ExpandirConsultas(toks, expandido)) t = SemEspacos(Analisar(expandido));
  if (w == "SELECT") {
    bool into = false;
    for (const Token& k : t)
      if (k.tipo == TipoToken::Palavra && k.valor == "INTO") into = true;
    if (!into) LevantarErroMotor(kErroConsultaSelecao);
  } else if (w != "INSERT" && w != "UPDATE" && w != "DELETE") {
    LevantarErroMotor(kErroInstrucaoInvalida);
  }
  std::vector<Vinculo> vinculos = VinculosCitados(t);
  if (!vinculos.empty()) {
    if (!expandido.empty()) ExpandirConsultas(toks, expandido, true);
    ExecutarSobreVinculos(expandido.empty() ? sql : expandido, vinculos, opcoes);
    return;
  }
  ExigirEscrita();
  const std::string verbo = w;
  if (verbo == "UPDATE" || verbo == "DELETE") t = PelosIndicesAutomaticos(t);
  Preparada st = PrepararDml(sql, verbo, Reescrever(std::move(t), tipos));
  ExecutarDml(cache_.Guardar(sql, std::move(st)), sql);
}

Preparada BancoLocal::PrepararDml(const std::string& sql, const std::string& verbo,
                                  const std::string& alvo) {
  // SELECT ... INTO makes a table.
  if ((verbo == "INSERT" && !pode_.insercoes) || (verbo == "DELETE" && !pode_.exclusoes) ||
      (verbo == "SELECT" && !pode_.definicoes))
    LevantarErroMotor(kErroOperacaoNaoSuportada);
  sqlite3_stmt* cru = nullptr;
  int rc = sqlite3_prepare_v2(db_, alvo.c_str(), static_cast<int>(alvo.size()), &cru, nullptr);
  Preparada st(cru);
  if (rc != SQLITE_OK) {
    st.reset();
    std::string m = sqlite3_errmsg(db_);
    if (m.find("syntax error") != std::string::npos ||
        m.find("incomplete input") != std::string::npos) {
      if (verbo == "INSERT") LevantarErroMotor(kErroSintaxeInsert);
      if (verbo == "UPDATE") LevantarErroMotor(kErroSintaxeUpdate);
      if (verbo == "DELETE") LevantarErroMotor(kErroSintaxeExpressao, {sql});
    }
    ErroSqlite(db_, rc, sql);
  }
  return st;
}

void BancoLocal::ExecutarDml(sqlite3_stmt* st, const std::string& sql) {
  ExigirEscrita();
  // A statement changes all its rows or none, inside a user transaction as
  // well: SQLite undoes a failing statement through its statement journal
  // (a unique key or a dialect function failing on a later row than the
  // first changed: BancoTeste.InstrucaoQueFalhaNumaTransacaoNaoDeixaNada),
  // and a failure it cannot undo that way (an I/O error, a full disk) ends
  // the whole transaction.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    afetados_ = 0;
    try {
      ErroSqlite(db_, rc, sql);
    } catch (...) {
      sqlite3_reset(st);
      throw;
    }
  }
  afetados_ = sqlite3_changes(db_);
  sqlite3_reset(st);
}

RecordsetPtr BancoLocal::OpenRecordset(const std::string& origem, int32_t tipo, int32_t opcoes) {
  VerificarCatalogo();
  // A source that is the whole name of a table or saved query opens it, whatever
  // characters the name holds ("ConsultaPadraoconverte-lote" is no subtraction);
  // a lone word or bracketed name that names neither is 3078; the rest is SQL.
  std::string nome = texto::Aparar(origem);
  bool porNome = Tabela(nome) || Consulta(nome);
  if (!porNome) {
    std::vector<Token> toks = Analisar(origem);
    std::vector<Token> t = SemEspacos(toks);
    if (t.empty()) LevantarErroMotor(kErroEntradaNaoEncontrada, {""});
    porNome =
        t.size() == 1 && (t[0].tipo == TipoToken::Palavra || t[0].tipo == TipoToken::Colchetes);
    if (porNome) nome = t[0].tipo == TipoToken::Palavra ? t[0].texto : t[0].valor;
  }
  if (porNome) {
    if (TabelaInfo* ti = Tabela(nome)) {
      if (ti->vinculo) return AbrirVinculo(*ti, tipo, opcoes);
      if (tipo == 0 || tipo == dbOpenTable)
        return NovoRecordsetTabela(shared_from_this(), ti->nome);
      return NovoRecordsetSql(shared_from_this(), "SELECT * FROM " + NomeSql(ti->nome), ti->nome,
                              tipo, ti->nome);
    }
    if (ConsultaInfo* c = Consulta(nome)) {
      ConsultaInfo copia = *c;
      if (!copia.conexao.empty()) return AbrirConsultaServidor(copia, tipo, opcoes);
      return AbrirSql(copia.sql, tipo == dbOpenTable ? dbOpenDynaset : tipo, opcoes, copia.nome);
    }
    LevantarErroMotor(kErroEntradaNaoEncontrada, {nome});
  }
  if (tipo == dbOpenTable) LevantarErroMotor(kErroOperacaoInvalida);
  return AbrirSql(origem, tipo, opcoes, origem);
}

RecordsetPtr BancoLocal::AbrirSql(const std::string& sql, int32_t tipo, int32_t opcoes,
                                  const std::string& nome) {
  const std::vector<Token> original = Analisar(sql);
  std::string expandido;
  std::vector<Token> t = ExpandirConsultas(original, expandido) ? SemEspacos(Analisar(expandido))
                                                                : SemEspacos(original);
  if (t.empty() || !(t[0].valor == "SELECT" || t[0].valor == "(" || t[0].valor == "TRANSFORM"))
    LevantarErroMotor(kErroInstrucaoInvalida);
  std::vector<Vinculo> vinculos = VinculosCitados(t);
  if (!vinculos.empty()) {
    if (!expandido.empty()) ExpandirConsultas(original, expandido, true);
    return ExigirRota("consultas sobre tabelas vinculadas")
        ->AbrirSql(*this, expandido.empty() ? sql : expandido, vinculos, tipo, opcoes);
  }
  if (tipo == 0) tipo = dbOpenDynaset;
  std::string base = tipo == dbOpenDynaset ? TabelaBase(t) : std::string();
  t = PelosIndicesAutomaticos(t);
  return NovoRecordsetSql(shared_from_this(), Reescrever(std::move(t)), nome, tipo, base);
}

}  // namespace dao::local
