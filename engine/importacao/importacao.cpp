// The import of an Access database into our own file (engine/importacao.h),
// through the engine's own objects: the source is opened as the engine opens
// any Access file (engine/armazenamento_jet), the destination is created as
// a new database of ours, and the rows go from a recordset of one to a
// recordset of the other. The Jet library is read beside it for what the
// engine's catalogue does not show: the saved queries, whose SQL it
// rebuilds from MSysQueries, and what is only listed (relationships,
// designer properties).
#include "engine/importacao.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/consultas.h"
#include "engine/jet/jet.h"
#include "platform/arquivos.h"
#include "platform/erro.h"
#include "platform/pulso.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace dao {

namespace {

std::string Conexao(const std::string& senha) { return senha.empty() ? "" : ";pwd=" + senha; }

// The new file under its temporary name, removed with what the engine keeps
// beside it unless it took its name.
struct Temporario {
  std::string caminho;
  ~Temporario() {
    if (caminho.empty()) return;
    std::error_code ignorado;
    for (const char* fim : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(caminho + fim, ignorado);
    std::filesystem::remove(CaminhoTrava(caminho), ignorado);
  }
};

const std::set<std::string>& PropriedadesTrazidas() {
  // What the new file keeps of a column's designer properties, and those
  // that only say how Access's datasheet shows the column.
  static const std::set<std::string> p = {"DEFAULTVALUE",
                                          "REQUIRED",
                                          "ALLOWZEROLENGTH",
                                          "COLUMNWIDTH",
                                          "COLUMNORDER",
                                          "COLUMNHIDDEN",
                                          "GUID",
                                          "NAME",
                                          "TYPE",
                                          "SIZE",
                                          "SOURCEFIELD",
                                          "SOURCETABLE",
                                          "ORDINALPOSITION",
                                          "DATAUPDATABLE",
                                          "DISPLAYCONTROL",
                                          "UNICODECOMPRESSION",
                                          "IMEMODE",
                                          "IMESENTENCEMODE"};
  return p;
}

std::string ErroAtual() {
  const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
  return "erro " + std::to_string(e.Numero) + ": " + e.Descricao;
}

// A saved query of the source: its SQL, or why it cannot be read.
struct ConsultaLida {
  std::string nome;
  std::optional<jet::ConsultaSalva> consulta;
  std::string porque;
};

// What the Jet file holds that the engine's catalogue does not show: its
// saved queries (those of forms and reports, named "~...", stay with them),
// and in `lista` what is not brought over.
std::vector<ConsultaLida> LerOQueFica(const std::string& origem, const std::string& senha,
                                      std::vector<std::string>& lista) {
  std::unique_ptr<jet::Banco> banco = jet::Banco::Abrir(origem, senha);
  std::vector<ConsultaLida> consultas;
  // A MSysQueries that cannot be read costs the queries, not the tables.
  std::map<int32_t, std::vector<jet::ParteConsulta>> partes;
  std::string semPartes;
  try {
    partes = jet::PartesDasConsultas(*banco);
  } catch (const std::exception&) {
    semPartes = ErroAtual();
  }
  for (const jet::Objeto& o : banco->Objetos()) {
    if (o.tipo != 5 || o.nome.rfind("~", 0) == 0) continue;
    ConsultaLida c{o.nome, std::nullopt, semPartes};
    if (!semPartes.empty()) {
      consultas.push_back(std::move(c));
      continue;
    }
    try {
      c.consulta = jet::MontarConsulta(o, std::move(partes[o.id]));
    } catch (const jet::ConsultaIlegivel& e) {
      c.porque = e.what();
    }
    consultas.push_back(std::move(c));
  }
  for (const jet::Tabela& t : banco->Tabelas()) {
    if (t.sistema) continue;
    for (const jet::Indice& x : t.indices)
      if (x.tipo == 2) lista.push_back("relacionamento " + x.nome + " da tabela " + t.nome);
    for (const jet::Coluna& c : t.colunas) {
      if (c.tipo == jet::kJetDecimal)
        lista.push_back("tipo Decimal do campo " + t.nome + "." + c.nome +
                        ": importado como Double");
      for (const jet::Propriedade& p : c.propriedades)
        if (!PropriedadesTrazidas().count(texto::Maiusculas(p.nome)))
          lista.push_back("propriedade " + p.nome + " do campo " + t.nome + "." + c.nome);
    }
  }
  return consultas;
}

// Whether our engine runs the saved query `nome` of `db`, which is made
// only of tables and queries already in it: one that gives rows is opened,
// an action query runs in a transaction that is then undone. A
// data-definition query is not run (its changes are not undone with the
// rows), nor is a pass-through one (its server may not be there), nor an
// action query of a file with links (`comVinculos`): over a link each
// statement goes to the server, where the transaction undoes nothing.
// Raises the engine's error when it refuses.
void ConferirConsulta(Database& db, const std::string& nome, const jet::ConsultaSalva& c,
                      bool comVinculos) {
  if (c.tipo == jet::TipoConsulta::PassagemDireta || c.tipo == jet::TipoConsulta::Definicao) return;
  QueryDefPtr q = db.QueryDefs().Item(nome);
  if (c.DaRegistros()) {
    RecordsetPtr rs = q->OpenRecordset(dbOpenForwardOnly);
    rs->Close();
    return;
  }
  if (comVinculos) return;
  db.BeginTrans();
  try {
    q->Execute(dbFailOnError);
  } catch (...) {
    try {
      db.Rollback();
    } catch (...) {
    }
    throw;
  }
  db.Rollback();
}

// Creates the queries `lidas` in `db`, each as a saved query with its SQL
// (a pass-through one with its connect string, ReturnsRecords and
// ODBCTimeout), then keeps those our engine runs; the others, and those
// that could not be read, are listed in `fora`.
std::vector<std::string> CriarConsultas(Database& db, const std::vector<ConsultaLida>& lidas,
                                        bool comVinculos, std::vector<std::string>& fora) {
  std::vector<const ConsultaLida*> criadas;
  std::map<std::string, std::string> recusadas;
  auto apagar = [&](const std::string& nome) {
    try {
      db.QueryDefs().Delete(nome);
    } catch (...) {
    }
  };
  for (const ConsultaLida& c : lidas) {
    if (!c.consulta) continue;
    bool criada = false;
    try {
      QueryDefPtr n = db.CreateQueryDef(c.nome, c.consulta->sql);
      criada = true;
      if (c.consulta->tipo == jet::TipoConsulta::PassagemDireta) {
        n->SetConnect(c.consulta->conexao);
        n->SetReturnsRecords(c.consulta->retornaRegistros ? -1 : 0);
        if (c.consulta->tempoOdbc >= 0) n->SetODBCTimeout(c.consulta->tempoOdbc);
      }
      criadas.push_back(&c);
    } catch (const std::exception&) {
      recusadas[c.nome] = ErroAtual();
      if (criada) apagar(c.nome);
    }
  }
  // Checked only once all are there: a query may read another.
  std::vector<std::string> trazidas;
  for (const ConsultaLida* c : criadas) {
    try {
      ConferirConsulta(db, c->nome, *c->consulta, comVinculos);
      trazidas.push_back(c->nome);
    } catch (const std::exception&) {
      recusadas[c->nome] = ErroAtual();
      apagar(c->nome);
    }
  }
  for (const ConsultaLida& c : lidas) {
    if (!c.consulta)
      fora.push_back("consulta " + c.nome + ": " + c.porque);
    else if (recusadas.count(c.nome))
      fora.push_back("consulta " + c.nome + ": " + recusadas[c.nome]);
  }
  return trazidas;
}

int16_t TipoNoDestino(int16_t tipo) { return tipo == dbDecimal ? int16_t{dbDouble} : tipo; }

void CriarTabela(Database& destino, TableDef& fonte) {
  TableDefPtr nova = destino.CreateTableDef(fonte.Name());
  Colecao<Field>& campos = fonte.Fields();
  for (int32_t i = 0; i < campos.Count(); ++i) {
    FieldPtr f = campos.Item(i);
    FieldPtr n = nova->CreateField(f->Name(), TipoNoDestino(f->Type()), f->Size());
    n->SetAttributes(f->Attributes() & (dbFixedField | dbVariableField | dbAutoIncrField));
    if (!f->DefaultValue().empty()) n->SetDefaultValue(f->DefaultValue());
    n->SetAllowZeroLength(f->AllowZeroLength());
    n->SetRequired(f->Required());
    nova->Fields().Append(n);
  }
  Colecao<Index>& indices = fonte.Indexes();
  for (int32_t i = 0; i < indices.Count(); ++i) {
    IndexPtr x = indices.Item(i);
    IndexPtr n = nova->CreateIndex(x->Name());
    n->SetPrimary(x->Primary());
    n->SetUnique(x->Unique());
    n->SetIgnoreNulls(x->IgnoreNulls());
    n->SetFields(x->Fields());
    nova->Indexes().Append(n);
  }
  destino.TableDefs().Append(nova);
}

int64_t CopiarRegistros(Database& origem, Database& destino, const std::string& tabela,
                        const AndamentoImportacao& andamento) {
  RecordsetPtr de = origem.OpenRecordset(tabela, dbOpenTable);
  FecharAoSair fecharDe(de);
  RecordsetPtr para = destino.OpenRecordset(tabela, dbOpenTable);
  FecharAoSair fecharPara(para);
  Colecao<Field>& camposDe = de->Fields();
  Colecao<Field>& camposPara = para->Fields();
  const int32_t n = camposDe.Count();
  std::vector<FieldPtr> fontes, alvos;
  for (int32_t i = 0; i < n; ++i) {
    fontes.push_back(camposDe.Item(i));
    alvos.push_back(camposPara.Item(fontes.back()->Name()));
  }
  int64_t copiados = 0;
  destino.BeginTrans();
  try {
    for (; de->Eof() == 0; de->MoveNext()) {
      para->AddNew();
      for (int32_t i = 0; i < n; ++i) {
        alvos[i]->SetValue(fontes[i]->Value());
      }
      para->Update();
      ++copiados;
      if ((copiados & 0x3FF) == 0) {
        plataforma::Pulso();
        if (andamento) andamento(tabela, copiados);
      }
    }
    destino.CommitTrans();
  } catch (...) {
    try {
      destino.Rollback();
    } catch (...) {
    }
    throw;
  }
  fecharPara.Fechar();
  fecharDe.Fechar();
  if (andamento) andamento(tabela, copiados);
  return copiados;
}

}  // namespace

bool ArquivoDoAccess(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char cabecalho[20] = {};
  const ssize_t lidos = ::pread(fd, cabecalho, sizeof cabecalho, 0);
  ::close(fd);
  if (lidos < static_cast<ssize_t>(sizeof cabecalho)) return false;
  return std::memcmp(cabecalho + 4, "Standard Jet DB", 16) == 0 ||
         std::memcmp(cabecalho + 4, "Standard ACE DB", 16) == 0;
}

ResultadoImportacao ImportarBanco(const std::string& origem, const std::string& senhaOrigem,
                                  const std::string& destino, const std::string& senhaDestino,
                                  const AndamentoImportacao& andamento, bool exigirVinculos) {
  std::error_code erro;
  if (std::filesystem::exists(destino, erro) || erro)
    plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste, "", destino);
  ResultadoImportacao r;
  std::string conexaoOrigem = Conexao(senhaOrigem);
  plataforma::ApagarAoSair apagarOrigem(conexaoOrigem);
  DatabasePtr fonte = DBEngine().OpenDatabase(origem, 0, -1, conexaoOrigem);
  FecharAoSair fecharFonte(fonte);
  if (!ArquivoDoAccess(origem))
    LevantarErroMotorComDetalhe(kErroFormatoNaoReconhecido, "não é um arquivo do Access", {origem});
  const std::vector<ConsultaLida> consultas = LerOQueFica(origem, senhaOrigem, r.naoImportados);

  Temporario temporario{destino + kMarcaCopiaTemporaria + std::to_string(getpid())};
  {
    std::string conexaoDestino = Conexao(senhaDestino);
    plataforma::ApagarAoSair apagarDestino(conexaoDestino);
    DatabasePtr novo = DBEngine().CreateDatabase(temporario.caminho, conexaoDestino);
    FecharAoSair fecharNovo(novo);
    Colecao<TableDef>& tabelas = fonte->TableDefs();
    std::vector<std::string> locais;
    for (int32_t i = 0; i < tabelas.Count(); ++i) {
      TableDefPtr t = tabelas.Item(i);
      if (texto::Maiusculas(t->Name().substr(0, 4)) == "MSYS") continue;
      if (!t->Connect().empty()) continue;
      CriarTabela(*novo, *t);
      locais.push_back(t->Name());
    }
    for (const std::string& nome : locais) {
      r.tabelas.emplace_back(nome, CopiarRegistros(*fonte, *novo, nome, andamento));
    }
    for (int32_t i = 0; i < tabelas.Count(); ++i) {
      TableDefPtr t = tabelas.Item(i);
      const std::string conexao = t->Connect();
      if (conexao.empty()) continue;
      try {
        novo->TableDefs().Append(
            novo->CreateTableDef(t->Name(), t->Attributes(), t->SourceTableName(), conexao));
        r.vinculos.push_back(t->Name());
      } catch (const std::exception&) {
        if (exigirVinculos) throw;
        const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
        r.naoImportados.push_back("vínculo " + t->Name() + ": erro " + std::to_string(e.Numero) +
                                  ": " + e.Descricao);
      }
    }
    std::vector<std::string> fora;
    r.consultas = CriarConsultas(*novo, consultas, !r.vinculos.empty(), fora);
    r.naoImportados.insert(r.naoImportados.begin(), fora.begin(), fora.end());
    novo->VerificarIntegridade(true);
    fecharNovo.Fechar();
  }
  fecharFonte.Fechar();
  const int vinculo = plataforma::Vincular(temporario.caminho, destino);
  if (vinculo == EEXIST) plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste, "", destino);
  if (vinculo != 0) {
    if (std::filesystem::exists(destino, erro) || erro)
      plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste, "", destino);
    plataforma::Renomear(temporario.caminho, destino);
    temporario.caminho.clear();
  }
  return r;
}

}  // namespace dao
