// The catalogue of a database file: tables, fields, indexes, links and saved
// queries, kept in memory and in the reserved tables, and every change of
// definition.
#include <algorithm>
#include <cctype>
#include <map>

#include "engine/cadeia_conexao.h"
#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/banco.h"
#include "engine/objetos.h"
#include "engine/sql/reescrita.h"

namespace dao::local {

namespace {

std::string JuntarCampos(const std::vector<std::string>& v) {
  std::string r;
  for (size_t i = 0; i < v.size(); ++i) r += (i ? ";" : "") + v[i];
  return r;
}

std::vector<std::string> SepararCampos(const std::string& s) {
  std::vector<std::string> r;
  size_t a = 0;
  if (s.empty()) return r;
  for (;;) {
    size_t p = s.find(';', a);
    r.push_back(s.substr(a, p == std::string::npos ? std::string::npos : p - a));
    if (p == std::string::npos) break;
    a = p + 1;
  }
  return r;
}

[[noreturn]] void TabelaNaoExiste(const std::string& nome) {
  LevantarErroMotor(kErroTabelaNaoExiste, {nome});
}
[[noreturn]] void TabelaOuRestricao() { LevantarErroMotor(kErroTabelaOuRestricaoNaoEncontrada); }

void ValidarNome(const std::string& nome) {
  bool vazio = nome.find_first_not_of(' ') == std::string::npos;
  if (vazio || NomeReservado(nome) || nome.find_first_of(".![]`") != std::string::npos ||
      nome.size() > 64 || nome[0] == ' ')
    LevantarErroMotor(kErroNomeInvalido, {nome});
}

// The SQLite default expression of a field's DefaultValue, "" for none.
std::string PadraoSqlite(const CampoInfo& c, bool& literal) {
  literal = true;
  std::string p = c.padrao;
  size_t ini = p.find_first_not_of(' ');
  if (ini == std::string::npos) {
    if (c.tipo == dbBoolean) return "0";
    return "";
  }
  p = p.substr(ini);
  if (p[0] == '=') p = p.substr(1);
  std::vector<Token> t = SemEspacos(Analisar(p));
  if (t.empty()) return "";
  bool texto = c.tipo == dbText || c.tipo == dbMemo;
  if (t.size() == 1) {
    const Token& k = t[0];
    if (k.tipo == TipoToken::Texto) return LiteralTexto(k.valor);
    if (k.tipo == TipoToken::Numero) return texto ? LiteralTexto(k.texto) : k.texto;
    if (k.tipo == TipoToken::Palavra && k.valor != "NULL" && k.valor != "TRUE" &&
        k.valor != "FALSE" && texto)
      return LiteralTexto(p);
    if (k.tipo == TipoToken::Palavra && (k.valor == "TRUE" || k.valor == "YES")) return "-1";
    if (k.tipo == TipoToken::Palavra && (k.valor == "FALSE" || k.valor == "NO")) return "0";
  }
  if (t.size() == 2 && t[0].valor == "-" && t[1].tipo == TipoToken::Numero) return "-" + t[1].texto;
  literal = false;
  return "(" + Reescrever(t) + ")";
}

}  // namespace

const CampoInfo* TabelaInfo::Campo(const std::string& n) const {
  for (const CampoInfo& c : campos)
    if (MesmoNome(c.nome, n)) return &c;
  return nullptr;
}

CampoInfo* TabelaInfo::Campo(const std::string& n) {
  return const_cast<CampoInfo*>(static_cast<const TabelaInfo&>(*this).Campo(n));
}

const IndiceInfo* TabelaInfo::Indice(const std::string& n) const {
  for (const IndiceInfo& i : indices)
    if (MesmoNome(i.nome, n)) return &i;
  return nullptr;
}

IndiceInfo* TabelaInfo::Indice(const std::string& n) {
  return const_cast<IndiceInfo*>(static_cast<const TabelaInfo&>(*this).Indice(n));
}

IndiceInfo* TabelaInfo::Primario() {
  for (IndiceInfo& i : indices)
    if (i.primario) return &i;
  return nullptr;
}

bool TipoDePalavra(const std::string& palavra, int16_t& tipo, int32_t& tamanho,
                   int32_t& atributos) {
  struct Linha {
    const char* palavra;
    int16_t tipo;
    int32_t atributos;
  };
  // Local type words and their engine type codes.
  static const Linha kTipos[] = {
      {"TEXT", dbText, dbVariableField},
      {"CHAR", dbText, dbVariableField},
      {"VARCHAR", dbText, dbVariableField},
      {"CHARACTER", dbText, dbVariableField},
      {"STRING", dbText, dbVariableField},
      {"ALPHANUMERIC", dbText, dbVariableField},
      {"NVARCHAR", dbText, dbVariableField},
      {"NCHAR", dbText, dbVariableField},
      {"MEMO", dbMemo, dbVariableField},
      {"LONGTEXT", dbMemo, dbVariableField},
      {"LONGCHAR", dbMemo, dbVariableField},
      {"NOTE", dbMemo, dbVariableField},
      {"BYTE", dbByte, dbFixedField},
      {"TINYINT", dbByte, dbFixedField},
      {"INTEGER1", dbByte, dbFixedField},
      {"INTEGER", dbInteger, dbFixedField},
      {"SHORT", dbInteger, dbFixedField},
      {"SMALLINT", dbInteger, dbFixedField},
      {"INTEGER2", dbInteger, dbFixedField},
      {"LONG", dbLong, dbFixedField},
      {"INT", dbLong, dbFixedField},
      {"INTEGER4", dbLong, dbFixedField},
      {"SINGLE", dbSingle, dbFixedField},
      {"REAL", dbSingle, dbFixedField},
      {"FLOAT4", dbSingle, dbFixedField},
      {"IEEESINGLE", dbSingle, dbFixedField},
      {"DOUBLE", dbDouble, dbFixedField},
      {"FLOAT", dbDouble, dbFixedField},
      {"FLOAT8", dbDouble, dbFixedField},
      {"NUMBER", dbDouble, dbFixedField},
      {"NUMERIC", dbDouble, dbFixedField},
      {"DECIMAL", dbDouble, dbFixedField},
      {"IEEEDOUBLE", dbDouble, dbFixedField},
      {"DATE", dbDate, dbFixedField},
      {"DATETIME", dbDate, dbFixedField},
      {"TIME", dbDate, dbFixedField},
      {"TIMESTAMP", dbDate, dbFixedField},
      {"CURRENCY", dbCurrency, dbFixedField},
      {"MONEY", dbCurrency, dbFixedField},
      {"YESNO", dbBoolean, dbFixedField},
      {"BIT", dbBoolean, dbFixedField},
      {"LOGICAL", dbBoolean, dbFixedField},
      {"LOGICAL1", dbBoolean, dbFixedField},
      {"BOOLEAN", dbBoolean, dbFixedField},
      {"COUNTER", dbLong, dbFixedField | dbAutoIncrField},
      {"AUTOINCREMENT", dbLong, dbFixedField | dbAutoIncrField},
      {"IDENTITY", dbLong, dbFixedField | dbAutoIncrField},
      {"GUID", dbGUID, dbFixedField},
      {"UNIQUEIDENTIFIER", dbGUID, dbFixedField},
      {"BINARY", dbBinary, dbVariableField},
      {"VARBINARY", dbBinary, dbVariableField},
      {"LONGBINARY", dbLongBinary, dbVariableField},
      {"OLEOBJECT", dbLongBinary, dbVariableField},
      {"GENERAL", dbLongBinary, dbVariableField},
      {"IMAGE", dbLongBinary, dbVariableField},
  };
  std::string p = ChaveNome(palavra);
  for (const Linha& l : kTipos)
    if (p == l.palavra) {
      tipo = l.tipo;
      tamanho = TamanhoPadrao(l.tipo);
      if (l.tipo == dbBinary) tamanho = 255;
      atributos = l.atributos;
      return true;
    }
  return false;
}

void BancoLocal::RecarregarCatalogo() {
  Sqlite();
  // Prepared statements were checked against the old catalogue (links).
  cache_.Limpar();
  versaoCatalogo_ = armazenamento_->VersaoCatalogo();
  catalogo_.Substituir(armazenamento_->LerCatalogo());
  CarregarIndicesOcultos();
}

std::vector<uint8_t> BancoLocal::Selar(const std::string& texto) {
  return armazenamento_->Selar(texto);
}

CatalogoLido ArmazenamentoSqlite::LerCatalogo() {
  sqlite3* db = Sqlite();
  std::map<std::string, std::map<std::string, CampoInfo>> campos;
  std::map<std::string, std::vector<CampoInfo>> emOrdem;
  {
    Comando q(
        db,
        "SELECT tabela, campo, tipo, tamanho, padrao, atributos, zero, obrigatorio FROM _cv_campos "
        "ORDER BY tabela, posicao");
    while (q.Passo()) {
      CampoInfo c;
      c.nome = q.ColunaTexto(1);
      c.tipo = static_cast<int16_t>(q.ColunaInteiro(2));
      c.tamanho = static_cast<int32_t>(q.ColunaInteiro(3));
      c.padrao = q.ColunaTexto(4);
      c.atributos = static_cast<int32_t>(q.ColunaInteiro(5));
      c.zero = q.ColunaInteiro(6) != 0;
      c.obrigatorio = q.ColunaInteiro(7) != 0;
      campos[ChaveNome(q.ColunaTexto(0))][ChaveNome(c.nome)] = c;
      emOrdem[ChaveNome(q.ColunaTexto(0))].push_back(c);
    }
  }
  std::map<std::string, std::vector<IndiceInfo>> indices;
  {
    Comando q(
        db,
        "SELECT tabela, indice, nome_sqlite, primario, unico, ignora_nulos, obrigatorio, campos "
        "FROM _cv_indices ORDER BY tabela, posicao");
    while (q.Passo()) {
      IndiceInfo i;
      i.nome = q.ColunaTexto(1);
      i.nomeSqlite = q.ColunaTexto(2);
      i.primario = q.ColunaInteiro(3) != 0;
      i.unico = q.ColunaInteiro(4) != 0;
      i.ignoraNulos = q.ColunaInteiro(5) != 0;
      i.obrigatorio = q.ColunaInteiro(6) != 0;
      i.campos = SepararCampos(q.ColunaTexto(7));
      indices[ChaveNome(q.ColunaTexto(0))].push_back(i);
    }
  }
  std::vector<std::shared_ptr<TabelaInfo>> tabelas;
  std::vector<std::string> nomes;
  {
    Comando q(
        db,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 4) <> '_cv_' "
        "AND substr(name, 1, 7) <> 'sqlite_'");
    while (q.Passo()) nomes.push_back(q.ColunaTexto(0));
  }
  for (const std::string& n : nomes) {
    auto t = std::make_shared<TabelaInfo>();
    t->nome = n;
    auto& cat = campos[ChaveNome(n)];
    Comando q(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)");
    q.Texto(1, n);
    while (q.Passo()) {
      std::string nome = q.ColunaTexto(0);
      auto it = cat.find(ChaveNome(nome));
      if (it != cat.end()) {
        it->second.nome = nome;
        t->campos.push_back(it->second);
        continue;
      }
      // A column the catalogue does not know: read its declared type.
      CampoInfo c;
      c.nome = nome;
      std::string tipo = ChaveNome(q.ColunaTexto(1));
      std::string palavra = tipo.substr(0, tipo.find_first_of(" ("));
      if (!TipoDePalavra(palavra, c.tipo, c.tamanho, c.atributos)) {
        c.tipo = dbText;
        c.tamanho = 255;
      }
      c.obrigatorio = q.ColunaInteiro(2) != 0;
      t->campos.push_back(c);
    }
    t->indices = indices[ChaveNome(n)];
    tabelas.push_back(t);
  }
  {
    Comando q(db, "SELECT nome, origem, conexao, conexao_selada, atributos FROM _cv_vinculos");
    while (q.Passo()) {
      auto t = std::make_shared<TabelaInfo>();
      t->nome = q.ColunaTexto(0);
      t->vinculo = true;
      t->origem = q.ColunaTexto(1);
      t->conexao = q.ColunaTexto(2);
      if (sqlite3_column_type(q.get(), 3) == SQLITE_BLOB) {
        const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(q.get(), 3));
        t->conexao = Desselar(std::vector<uint8_t>(p, p + sqlite3_column_bytes(q.get(), 3)));
      }
      t->atributos = static_cast<int32_t>(q.ColunaInteiro(4));
      t->campos = emOrdem[ChaveNome(t->nome)];
      t->indices = indices[ChaveNome(t->nome)];
      tabelas.push_back(t);
    }
  }
  std::vector<ConsultaInfo> consultas;
  {
    Comando q(db, "SELECT nome, sql, conexao, conexao_selada, retorna, timeout FROM _cv_consultas");
    while (q.Passo()) {
      ConsultaInfo c;
      c.nome = q.ColunaTexto(0);
      c.sql = q.ColunaTexto(1);
      c.conexao = q.ColunaTexto(2);
      if (sqlite3_column_type(q.get(), 3) == SQLITE_BLOB) {
        const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(q.get(), 3));
        c.conexao = Desselar(std::vector<uint8_t>(p, p + sqlite3_column_bytes(q.get(), 3)));
      }
      c.retorna = q.ColunaInteiro(4) != 0;
      c.timeout = static_cast<int32_t>(q.ColunaInteiro(5));
      consultas.push_back(c);
    }
  }
  return CatalogoLido{.tabelas = std::move(tabelas), .consultas = std::move(consultas)};
}

// ---------------------------------------------------------------------------
// Changes of definition

bool BancoLocal::InicioAlteracao() {
  const bool abriu = sqlite3_get_autocommit(Sqlite()) != 0;
  Sql("SAVEPOINT _cv_ddl");
  return abriu;
}

void BancoLocal::FimAlteracao(bool ok, bool abriuTransacao) {
  if (ok) {
    Sql("RELEASE _cv_ddl");
    return;
  }
  // After a failed commit SQLite may have ended the transaction already: the
  // savepoint is then gone, and so is the change.
  DesfazerPonto("_cv_ddl", abriuTransacao);
  try {
    RecarregarCatalogo();
  } catch (...) {
    // Read again before the next statement (no schema has version -1).
    versaoCatalogo_ = -1;
  }
}

std::string BancoLocal::DeclaracaoColuna(const CampoInfo& c, bool contadorRowid) {
  std::string d = NomeSql(c.nome) + " ";
  switch (c.tipo) {
    case dbText:
    case dbMemo:
    case dbGUID:
      d += std::string("TEXT COLLATE ") + "ACESSO";
      break;
    case dbBoolean:
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
      d += "INTEGER";
      break;
    case dbBinary:
    case dbLongBinary:
      d += "BLOB";
      break;
    default:
      d += "REAL";
  }
  if (contadorRowid) return d + " PRIMARY KEY AUTOINCREMENT";
  if (c.obrigatorio) d += " NOT NULL";
  bool literal;
  std::string p = PadraoSqlite(c, literal);
  if (!p.empty()) d += " DEFAULT " + p;
  return d;
}

std::string BancoLocal::NovoNomeIndice() {
  Sql("UPDATE _cv_banco SET valor = CAST(valor AS INTEGER) + 1 WHERE chave = 'seq_indice'");
  Comando q(db_, "SELECT valor FROM _cv_banco WHERE chave = 'seq_indice'");
  q.Passo();
  return std::string(kPrefixoReservado) + "i" + q.ColunaTexto(0);
}

void BancoLocal::GravarCampos(const TabelaInfo& t) {
  Comando del(db_, "DELETE FROM _cv_campos WHERE tabela = ?");
  del.Texto(1, t.nome);
  del.Executar();
  Comando ins(
      db_,
      "INSERT INTO _cv_campos (tabela, campo, posicao, tipo, tamanho, padrao, atributos, zero, "
      "obrigatorio) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  int pos = 0;
  for (const CampoInfo& c : t.campos) {
    ins.Texto(1, t.nome).Texto(2, c.nome).Inteiro(3, pos++).Inteiro(4, c.tipo).Inteiro(5,
                                                                                       c.tamanho);
    ins.Texto(6, c.padrao).Inteiro(7, c.atributos).Inteiro(8, Bandeira(c.zero));
    ins.Inteiro(9, Bandeira(c.obrigatorio));
    ins.Executar();
    sqlite3_reset(ins.get());
  }
}

void BancoLocal::GravarIndices(const TabelaInfo& t) {
  Comando del(db_, "DELETE FROM _cv_indices WHERE tabela = ?");
  del.Texto(1, t.nome);
  del.Executar();
  Comando ins(
      db_,
      "INSERT INTO _cv_indices (tabela, indice, nome_sqlite, primario, unico, ignora_nulos, "
      "obrigatorio, campos, posicao) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  int pos = 0;
  for (const IndiceInfo& i : t.indices) {
    ins.Texto(1, t.nome).Texto(2, i.nome).Texto(3, i.nomeSqlite).Inteiro(4, Bandeira(i.primario));
    ins.Inteiro(5, Bandeira(i.unico)).Inteiro(6, Bandeira(i.ignoraNulos));
    ins.Inteiro(7, Bandeira(i.obrigatorio));
    ins.Texto(8, JuntarCampos(i.campos)).Inteiro(9, pos++);
    ins.Executar();
    sqlite3_reset(ins.get());
  }
}

void BancoLocal::CriarIndiceSqlite(const TabelaInfo& t, const IndiceInfo& i) {
  std::string sql = std::string("CREATE ") + (i.unico || i.primario ? "UNIQUE " : "") + "INDEX " +
                    NomeSql(i.nomeSqlite) + " ON " + NomeSql(t.nome) + " (";
  for (size_t k = 0; k < i.campos.size(); ++k) sql += (k ? ", " : "") + NomeSql(i.campos[k]);
  Sql(sql + ")");
}

void BancoLocal::CriarTabela(const TabelaInfo& dados) {
  ExigirEscrita();
  ValidarNome(dados.nome);
  if (Tabela(dados.nome)) LevantarErroMotor(kErroTabelaJaExiste, {dados.nome});
  if (dados.campos.empty()) LevantarErroMotor(kErroSemCampos);
  for (size_t a = 0; a < dados.campos.size(); ++a) {
    ValidarNome(dados.campos[a].nome);
    for (size_t b = a + 1; b < dados.campos.size(); ++b)
      if (MesmoNome(dados.campos[a].nome, dados.campos[b].nome))
        LevantarErroMotor(kErroCampoDuplicado);
  }
  Alterar([&] {
    auto t = std::make_shared<TabelaInfo>(dados);
    t->indices.clear();
    std::string sql = "CREATE TABLE " + NomeSql(t->nome) + " (";
    bool contador = false;
    for (size_t k = 0; k < t->campos.size(); ++k) {
      CampoInfo& c = t->campos[k];
      if (!c.tamanho) c.tamanho = TamanhoPadrao(c.tipo);
      bool rowid = (c.atributos & dbAutoIncrField) && !contador;
      if (rowid) contador = true;
      sql += (k ? ", " : "") + DeclaracaoColuna(c, rowid);
    }
    Sql(sql + ")");
    catalogo_.Acrescentar(t);
    GravarCampos(*t);
    GravarIndices(*t);
    for (const IndiceInfo& i : dados.indices) CriarIndice(t->nome, i);
  });
}

void BancoLocal::CriarVinculo(const TabelaInfo& dados) {
  ExigirEscrita();
  ValidarNome(dados.nome);
  if (Tabela(dados.nome)) LevantarErroMotor(kErroTabelaJaExiste, {dados.nome});
  Alterar([&] {
    Comando ins(db_,
                "INSERT INTO _cv_vinculos (nome, origem, conexao, conexao_selada, atributos) "
                "VALUES (?, ?, ?, ?, ?)");
    ins.Texto(1, dados.nome)
        .Texto(2, dados.origem.empty() ? dados.nome : dados.origem)
        .Inteiro(5, dados.atributos);
    if (conexao::TemSenha(dados.conexao)) {
      std::vector<uint8_t> s = Selar(dados.conexao);
      ins.Texto(3, "");
      ins.Bytes(4, s);
    } else {
      ins.Texto(3, dados.conexao).Nulo(4);
    }
    ins.Executar();
    RecarregarCatalogo();
    // With a server route the link learns its fields and indexes now, as
    // appending a link reaches the server.
    if (RotaServidorAtual()) RefrescarVinculo(dados.nome);
  });
}

void BancoLocal::AlterarVinculo(const std::string& nome, const std::string& conexao,
                                const std::string& origem, int32_t atributos) {
  ExigirEscrita();
  Alterar([&] {
    Comando up(db_,
               "UPDATE _cv_vinculos SET origem = ?, conexao = ?, conexao_selada = ?, atributos = ? "
               "WHERE nome = ?");
    up.Texto(1, origem).Inteiro(4, atributos).Texto(5, nome);
    if (conexao::TemSenha(conexao)) {
      std::vector<uint8_t> s = Selar(conexao);
      up.Texto(2, "");
      up.Bytes(3, s);
    } else {
      up.Texto(2, conexao).Nulo(3);
    }
    up.Executar();
    RecarregarCatalogo();
  });
}

void BancoLocal::ExcluirTabela(const std::string& nome) {
  ExigirEscrita();
  TabelaInfo* t = Tabela(nome);
  if (!t) TabelaNaoExiste(nome);
  std::string n = t->nome;
  bool vinculo = t->vinculo;
  Alterar([&] {
    if (vinculo) {
      for (const char* c :
           {"DELETE FROM _cv_vinculos WHERE nome = ?", "DELETE FROM _cv_campos WHERE tabela = ?",
            "DELETE FROM _cv_indices WHERE tabela = ?"}) {
        Comando d(db_, c);
        d.Texto(1, n);
        d.Executar();
      }
    } else {
      Sql("DROP TABLE " + NomeSql(n));
      for (const char* c : {"DELETE FROM _cv_campos WHERE tabela = ?",
                            "DELETE FROM _cv_indices WHERE tabela = ?"}) {
        Comando d(db_, c);
        d.Texto(1, n);
        d.Executar();
      }
    }
    catalogo_.RetirarTabela(n);
  });
}

void BancoLocal::RenomearTabela(const std::string& de, const std::string& para) {
  ExigirEscrita();
  TabelaInfo* t = Tabela(de);
  if (!t) LevantarErroMotor(kErroItemNaoEncontrado);
  ValidarNome(para);
  TabelaInfo* outra = Tabela(para);
  if (outra && outra != t) LevantarErroMotor(kErroTabelaJaExiste, {para});
  if (ConsultaInfo* c = Consulta(para)) LevantarErroMotor(kErroTabelaJaExiste, {c->nome});
  std::string antigo = t->nome;
  bool vinculo = t->vinculo;
  Alterar([&] {
    if (vinculo) {
      for (const char* c : {"UPDATE _cv_vinculos SET nome = ? WHERE nome = ?",
                            "UPDATE _cv_campos SET tabela = ? WHERE tabela = ?",
                            "UPDATE _cv_indices SET tabela = ? WHERE tabela = ?"}) {
        Comando u(db_, c);
        u.Texto(1, para).Texto(2, antigo);
        u.Executar();
      }
    } else {
      if (MesmoNome(antigo, para))
        Sql("ALTER TABLE " + NomeSql(antigo) + " RENAME TO " + NomeSql("_cv_renomear"));
      Sql("ALTER TABLE " + NomeSql(MesmoNome(antigo, para) ? "_cv_renomear" : antigo) +
          " RENAME TO " + NomeSql(para));
      for (const char* c : {"UPDATE _cv_campos SET tabela = ? WHERE tabela = ?",
                            "UPDATE _cv_indices SET tabela = ? WHERE tabela = ?"}) {
        Comando u(db_, c);
        u.Texto(1, para).Texto(2, antigo);
        u.Executar();
      }
    }
    RecarregarCatalogo();
  });
}

void BancoLocal::Reconstruir(TabelaInfo& t,
                             const std::vector<std::pair<std::string, std::string>>& copiar) {
  std::string sql = "CREATE TABLE " + NomeSql("_cv_novo") + " (";
  bool contador = false;
  for (size_t k = 0; k < t.campos.size(); ++k) {
    const CampoInfo& c = t.campos[k];
    bool rowid = (c.atributos & dbAutoIncrField) && !contador;
    if (rowid) contador = true;
    sql += (k ? ", " : "") + DeclaracaoColuna(c, rowid);
  }
  Sql(sql + ")");
  if (!copiar.empty()) {
    std::string destino, origem;
    for (size_t k = 0; k < copiar.size(); ++k) {
      destino += (k ? ", " : "") + NomeSql(copiar[k].first);
      origem += (k ? ", " : "") + copiar[k].second;
    }
    Sql("INSERT INTO " + NomeSql("_cv_novo") + " (" + destino + ") SELECT " + origem + " FROM " +
        NomeSql(t.nome));
  }
  CarregarIndicesOcultos();
  const std::vector<IndiceOculto> ocultos = t.ocultos;
  Sql("DROP TABLE " + NomeSql(t.nome));
  Sql("ALTER TABLE " + NomeSql("_cv_novo") + " RENAME TO " + NomeSql(t.nome));
  for (const IndiceInfo& i : t.indices) CriarIndiceSqlite(t, i);
  RecriarIndicesOcultos(t, ocultos);
  GravarCampos(t);
  GravarIndices(t);
}

void BancoLocal::AdicionarCampo(const std::string& tabela, const CampoInfo& dados) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  ValidarNome(dados.nome);
  if (t->Campo(dados.nome)) LevantarErroMotor(kErroCampoJaExiste, {dados.nome, t->nome});
  CampoInfo c = dados;
  if (!c.tamanho) c.tamanho = TamanhoPadrao(c.tipo);
  Alterar([&] {
    bool literal = true;
    PadraoSqlite(c, literal);
    bool temContador = false;
    for (const CampoInfo& x : t->campos)
      if (x.atributos & dbAutoIncrField) temContador = true;
    bool rebuild = !literal || ((c.atributos & dbAutoIncrField) && !temContador) ||
                   (c.obrigatorio && c.padrao.empty());
    t->campos.push_back(c);
    if (rebuild) {
      std::vector<std::pair<std::string, std::string>> copiar;
      for (size_t k = 0; k + 1 < t->campos.size(); ++k)
        copiar.emplace_back(t->campos[k].nome, NomeSql(t->campos[k].nome));
      Reconstruir(*t, copiar);
    } else {
      Sql("ALTER TABLE " + NomeSql(t->nome) + " ADD COLUMN " + DeclaracaoColuna(c, false));
      GravarCampos(*t);
    }
  });
}

void BancoLocal::ExcluirCampo(const std::string& tabela, const std::string& campo) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  CampoInfo* c = t->Campo(campo);
  if (!c) LevantarErroMotor(kErroCampoNaoExiste, {campo, t->nome});
  for (const IndiceInfo& i : t->indices)
    for (const std::string& f : i.campos)
      if (MesmoNome(f, campo)) LevantarErroMotor(kErroCampoEmIndice);
  if (t->campos.size() == 1) LevantarErroMotor(kErroSemCampos);
  std::string nome = c->nome;
  Alterar([&] {
    t->campos.erase(t->campos.begin() + (c - t->campos.data()));
    std::vector<std::pair<std::string, std::string>> copiar;
    for (const CampoInfo& x : t->campos) copiar.emplace_back(x.nome, NomeSql(x.nome));
    Reconstruir(*t, copiar);
  });
}

void BancoLocal::RenomearCampo(const std::string& tabela, const std::string& de,
                               const std::string& para) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  CampoInfo* c = t->Campo(de);
  if (!c) LevantarErroMotor(kErroItemNaoEncontrado);
  ValidarNome(para);
  CampoInfo* outro = t->Campo(para);
  if (outro && outro != c) LevantarErroMotor(kErroCampoDuplicado);
  std::string antigo = c->nome;
  Alterar([&] {
    if (MesmoNome(antigo, para)) {
      Sql("ALTER TABLE " + NomeSql(t->nome) + " RENAME COLUMN " + NomeSql(antigo) + " TO " +
          NomeSql("_cv_renomear"));
      Sql("ALTER TABLE " + NomeSql(t->nome) + " RENAME COLUMN " + NomeSql("_cv_renomear") + " TO " +
          NomeSql(para));
    } else {
      Sql("ALTER TABLE " + NomeSql(t->nome) + " RENAME COLUMN " + NomeSql(antigo) + " TO " +
          NomeSql(para));
    }
    c->nome = para;
    for (IndiceInfo& i : t->indices)
      for (std::string& f : i.campos)
        if (MesmoNome(f, antigo)) f = para;
    GravarCampos(*t);
    GravarIndices(*t);
  });
}

void BancoLocal::AlterarCampo(const std::string& tabela, const std::string& campo,
                              const CampoInfo& novo) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  CampoInfo* c = t->Campo(campo);
  if (!c) LevantarErroMotor(kErroCampoNaoExiste, {campo, t->nome});
  CampoInfo n = novo;
  n.nome = c->nome;
  if (!n.tamanho) n.tamanho = TamanhoPadrao(n.tipo);
  bool contadorAntes = false;
  for (const CampoInfo& x : t->campos)
    if (&x != c && (x.atributos & dbAutoIncrField)) contadorAntes = true;
  bool mudaSqlite = DeclaracaoColuna(*c, false) != DeclaracaoColuna(n, false) ||
                    ((c->atributos & dbAutoIncrField) != (n.atributos & dbAutoIncrField));
  Alterar([&] {
    *c = n;
    if (mudaSqlite) {
      std::vector<std::pair<std::string, std::string>> copiar;
      for (const CampoInfo& x : t->campos) copiar.emplace_back(x.nome, NomeSql(x.nome));
      (void)contadorAntes;
      Reconstruir(*t, copiar);
    } else {
      GravarCampos(*t);
    }
  });
}

void BancoLocal::CriarIndice(const std::string& tabela, IndiceInfo i) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  ValidarNome(i.nome);
  if (t->Indice(i.nome)) LevantarErroMotor(kErroIndiceNomeJaExiste, {t->nome, i.nome});
  if (i.primario && t->Primario()) LevantarErroMotor(kErroChavePrimariaJaExiste);
  if (i.campos.empty()) LevantarErroMotor(kErroSemCampos);
  for (std::string& f : i.campos) {
    CampoInfo* c = t->Campo(f);
    if (!c) LevantarErroMotor(kErroCampoNaoExiste, {f, t->nome});
    f = c->nome;
  }
  if (i.primario) {
    i.unico = true;
    i.obrigatorio = true;
  }
  Alterar([&] {
    i.nomeSqlite = NovoNomeIndice();
    CriarIndiceSqlite(*t, i);
    t->indices.push_back(i);
    GravarIndices(*t);
  });
}

void BancoLocal::ExcluirIndice(const std::string& tabela, const std::string& indice) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  IndiceInfo* i = t->Indice(indice);
  if (!i) LevantarErroMotor(kErroIndiceNaoExiste, {indice, t->nome});
  Alterar([&] {
    Sql("DROP INDEX " + NomeSql(i->nomeSqlite));
    t->indices.erase(t->indices.begin() + (i - t->indices.data()));
    GravarIndices(*t);
  });
}

void BancoLocal::RenomearIndice(const std::string& tabela, const std::string& de,
                                const std::string& para) {
  ExigirEscrita();
  TabelaInfo* t = TabelaLocal(tabela);
  if (!t) TabelaOuRestricao();
  IndiceInfo* i = t->Indice(de);
  if (!i) LevantarErroMotor(kErroItemNaoEncontrado);
  ValidarNome(para);
  IndiceInfo* outro = t->Indice(para);
  if (outro && outro != i) LevantarErroMotor(kErroIndiceJaExiste);
  Alterar([&] {
    i->nome = para;
    GravarIndices(*t);
  });
}

void BancoLocal::SalvarConsulta(const ConsultaInfo& c, bool nova) {
  ExigirEscrita();
  if (nova) {
    ValidarNome(c.nome);
    if (Consulta(c.nome) || Tabela(c.nome)) LevantarErroMotor(kErroObjetoJaExiste, {c.nome});
  }
  Alterar([&] {
    Comando ins(db_,
                "INSERT OR REPLACE INTO _cv_consultas (nome, sql, conexao, conexao_selada, "
                "retorna, timeout) "
                "VALUES (?, ?, ?, ?, ?, ?)");
    ins.Texto(1, c.nome).Texto(2, c.sql).Inteiro(5, Bandeira(c.retorna)).Inteiro(6, c.timeout);
    if (conexao::TemSenha(c.conexao)) {
      std::vector<uint8_t> s = Selar(c.conexao);
      ins.Texto(3, "");
      ins.Bytes(4, s);
    } else {
      ins.Texto(3, c.conexao).Nulo(4);
    }
    ins.Executar();
    catalogo_.Gravar(c);
    // A cached statement may have this query written into it.
    cache_.Limpar();
  });
}

void BancoLocal::ExcluirConsulta(const std::string& nome) {
  ExigirEscrita();
  ConsultaInfo* c = Consulta(nome);
  if (!c) LevantarErroMotor(kErroItemNaoEncontrado);
  std::string n = c->nome;
  Alterar([&] {
    Comando d(db_, "DELETE FROM _cv_consultas WHERE nome = ?");
    d.Texto(1, n);
    d.Executar();
    catalogo_.RetirarConsulta(n);
    cache_.Limpar();
  });
}

}  // namespace dao::local
