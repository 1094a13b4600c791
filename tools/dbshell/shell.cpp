#include "tools/dbshell/shell.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/cadeia_conexao.h"
#include "engine/servidor.h"
#include "platform/regional.h"

namespace dbshell {

namespace {

// Skips blanks and comments from `i`; returns the new position.
size_t PularBrancos(const std::string& s, size_t i) {
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      size_t f = s.find('\n', i);
      i = f == std::string::npos ? s.size() : f + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t f = s.find("*/", i + 2);
      i = f == std::string::npos ? s.size() : f + 2;
    } else {
      break;
    }
  }
  return i;
}

bool EhLetraDePalavra(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string Maiuscula(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whether a statement holds anything but blanks and comments.
bool TemConteudo(const std::string& s) { return PularBrancos(s, 0) < s.size(); }

std::string Dois(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

}  // namespace

bool RetornaRegistros(const std::string& sql) {
  size_t i = PularBrancos(sql, 0);
  while (i < sql.size() && sql[i] == '(') i = PularBrancos(sql, i + 1);
  size_t f = i;
  while (f < sql.size() && EhLetraDePalavra(sql[f])) ++f;
  std::string primeira = Maiuscula(sql.substr(i, f - i));
  if (primeira == "TRANSFORM") return true;
  if (primeira != "SELECT") return false;
  // SELECT ... INTO t FROM ... makes a table: look for INTO before the FROM
  // of the outer query.
  int nivel = 0;
  for (i = f; i < sql.size();) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t fim = i + 1;
      while (fim < sql.size()) {
        if (sql[fim] == c) {
          if (fim + 1 < sql.size() && sql[fim + 1] == c) {
            fim += 2;
            continue;
          }
          break;
        }
        ++fim;
      }
      i = fim + 1;
    } else if (c == '[') {
      size_t fim = sql.find(']', i);
      i = fim == std::string::npos ? sql.size() : fim + 1;
    } else if (c == '(') {
      ++nivel;
      ++i;
    } else if (c == ')') {
      --nivel;
      ++i;
    } else if (EhLetraDePalavra(c)) {
      size_t fim = i;
      while (fim < sql.size() && EhLetraDePalavra(sql[fim])) ++fim;
      if (nivel == 0) {
        std::string p = Maiuscula(sql.substr(i, fim - i));
        if (p == "INTO") return false;
        if (p == "FROM") return true;
      }
      i = fim;
    } else {
      i = PularBrancos(sql, i + 1);
    }
  }
  return true;
}

namespace {

// "%.15g" of d. A value of at most four decimals in fixed notation is written
// from its scaled whole number: it lies within a unit of its last binary place
// of that decimal, closer than half a unit of the 15th digit, so "%.15g" gives
// those digits too. Anything else goes through snprintf.
std::string TextoDoDuplo(double d) {
  const double a = std::fabs(d);
  if (a >= 1e-4 && a < 1e14) {
    double escala = 1;
    for (int casas = 0; casas <= 4; ++casas, escala *= 10) {
      const double m = d * escala;
      if (std::fabs(m) >= 1e15 || m != std::trunc(m)) continue;
      const long long inteiro = static_cast<long long>(std::fabs(m));
      std::string digitos = std::to_string(inteiro);
      if (casas > 0) {
        if (digitos.size() <= static_cast<size_t>(casas))
          digitos.insert(0, static_cast<size_t>(casas) + 1 - digitos.size(), '0');
        digitos.insert(digitos.size() - static_cast<size_t>(casas), 1, '.');
        while (digitos.back() == '0') digitos.pop_back();
        if (digitos.back() == '.') digitos.pop_back();
      }
      return d < 0 ? "-" + digitos : digitos;
    }
  }
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", d);
  return b;
}

}  // namespace

std::string TextoDoValor(const dao::Valor& v) {
  switch (v.Tipo()) {
    case dao::TipoValor::Nulo:
      return "NULL";
    case dao::TipoValor::Flag:
      return v.ComoFlag() ? "-1" : "0";
    case dao::TipoValor::Inteiro:
      return std::to_string(v.ComoInteiro());
    case dao::TipoValor::Duplo:
    case dao::TipoValor::Moeda: {
      double d = v.ComoDuplo();
      if (d == 0) d = 0;  // no "-0"
      return TextoDoDuplo(d);
    }
    case dao::TipoValor::Data: {
      regional::DataHora d = regional::DataDeSerial(v.ComoDuplo());
      char ano[16];
      std::snprintf(ano, sizeof ano, "%04d", d.ano);
      std::string r = Dois(d.dia) + "/" + Dois(d.mes) + "/" + ano;
      if (d.hora || d.minuto || d.segundo) {
        r += " " + Dois(d.hora) + ":" + Dois(d.minuto) + ":" + Dois(d.segundo);
      }
      return r;
    }
    case dao::TipoValor::Texto:
      return v.ComoTexto();
  }
  return {};
}

void Sessao::Abrir(const std::string& arquivo, const std::string& senha, bool criar) {
  std::string conexao = senha.empty() ? std::string() : ";pwd=" + senha;
  dao::Motor& motor = dao::DBEngine();
  db_ = criar ? motor.CreateDatabase(arquivo, conexao) : motor.OpenDatabase(arquivo, 0, 0, conexao);
}

void Sessao::Executar(const std::string& sql) {
  if (!TemConteudo(sql)) return;
  if (!RetornaRegistros(sql)) {
    db_->Execute(sql, dao::dbFailOnError);
    saida_ << db_->RecordsAffected() << " linha(s) afetada(s)\n";
    return;
  }
  dao::RecordsetPtr rs = db_->OpenRecordset(sql, dao::dbOpenForwardOnly);
  dao::Colecao<dao::Field>& campos = rs->Fields();
  int32_t n = campos.Count();
  std::vector<dao::FieldPtr> lista;
  for (int32_t i = 0; i < n; ++i) {
    lista.push_back(campos.Item(i));
    saida_ << (i ? "\t" : "") << lista.back()->Name();
  }
  saida_ << "\n";
  std::string linha;
  while (!rs->Eof()) {
    linha.clear();
    for (int32_t i = 0; i < n; ++i) {
      if (i) linha += '\t';
      linha += TextoDoValor(lista[static_cast<size_t>(i)]->Value());
    }
    linha += '\n';
    saida_ << linha;
    rs->MoveNext();
  }
  rs->Close();
}

void Sessao::ExecutarScript(std::istream& entrada) {
  bool emTransacao = false;
  try {
    std::string instrucao, linha;
    auto rodar = [&] {
      if (!TemConteudo(instrucao)) return;
      if (!emTransacao) {
        db_->BeginTrans();
        emTransacao = true;
      }
      Executar(instrucao);
    };
    while (std::getline(entrada, linha)) {
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      size_t fim = linha.find_last_not_of(" \t");
      if (fim != std::string::npos && linha[fim] == ';') {
        instrucao.append(linha, 0, fim);
        rodar();
        instrucao.clear();
      } else {
        instrucao += linha;
        instrucao += '\n';
      }
    }
    rodar();
    if (emTransacao) db_->CommitTrans();
  } catch (...) {
    if (emTransacao) {
      try {
        db_->Rollback();
      } catch (...) {
        // The failure that stopped the script is the one reported.
      }
    }
    throw;
  }
}

bool ConexaoDeVinculo(const std::string& conexao, const std::string& senha,
                      std::string& resultado) {
  size_t i = PularBrancos(conexao, 0);
  if (Maiuscula(conexao.substr(i, 5)) != "ODBC;") {
    resultado = "a conexão de --vincular começa com ODBC;";
    return false;
  }
  if (dao::conexao::TemSenha(conexao)) {
    resultado = "a senha do servidor nunca é aceita na linha de comando: use CONVERTE_SQL_SENHA";
    return false;
  }
  resultado = senha.empty() ? conexao : dao::conexao::ComSenha(conexao, senha);
  return true;
}

int Sessao::Vincular(const std::string& conexao) {
  std::vector<std::string> tabelas = dao::servidor::Conectar(conexao)->Tabelas();
  int vinculadas = 0;
  dao::Colecao<dao::TableDef>& defs = db_->TableDefs();
  for (const std::string& nome : tabelas) {
    dao::TableDefPtr existente;
    for (int32_t k = 0; k < defs.Count() && !existente; ++k) {
      dao::TableDefPtr t = defs.Item(k);
      if (Maiuscula(t->Name()) == Maiuscula(nome)) existente = t;
    }
    if (existente && existente->Connect().empty()) continue;
    if (existente) {
      existente->SetConnect(conexao);
      existente->SetSourceTableName(nome);
      existente->SetAttributes(dao::dbAttachSavePWD);
      existente->RefreshLink();
    } else {
      defs.Append(db_->CreateTableDef(nome, dao::dbAttachSavePWD, nome, conexao));
    }
    saida_ << "vinculada\t" << nome << "\n";
    ++vinculadas;
  }
  defs.Refresh();
  return vinculadas;
}

void Sessao::ListarTabelas(bool todos) {
  const std::vector<std::pair<std::string, std::string>> automaticos =
      todos ? db_->IndicesAutomaticos() : std::vector<std::pair<std::string, std::string>>();
  dao::Colecao<dao::TableDef>& tabelas = db_->TableDefs();
  tabelas.Refresh();
  for (int32_t t = 0; t < tabelas.Count(); ++t) {
    dao::TableDefPtr td = tabelas.Item(t);
    std::string nome = td->Name();
    if (Maiuscula(nome.substr(0, 4)) == "MSYS") continue;
    saida_ << "tabela\t" << nome;
    if (!td->Connect().empty()) saida_ << "\tvinculada\t" << td->SourceTableName();
    saida_ << "\n";
    dao::Colecao<dao::Field>& campos = td->Fields();
    for (int32_t i = 0; i < campos.Count(); ++i) {
      dao::FieldPtr f = campos.Item(i);
      saida_ << "campo\t" << f->Name() << "\t" << f->Type() << "\t" << f->Size() << "\n";
    }
    dao::Colecao<dao::Index>& indices = td->Indexes();
    for (int32_t i = 0; i < indices.Count(); ++i) {
      dao::IndexPtr x = indices.Item(i);
      std::string lista;
      for (const std::string& c : x->Fields()) lista += (lista.empty() ? "" : ",") + c;
      saida_ << "indice\t" << x->Name() << "\t" << lista << "\t" << x->Primary() << "\t"
             << x->Unique() << "\n";
    }
    for (const auto& [tabela, campo] : automaticos)
      if (Maiuscula(tabela) == Maiuscula(nome)) saida_ << "indice_automatico\t" << campo << "\n";
  }
}

void Sessao::Fechar() {
  if (db_) db_->Close();
  db_.reset();
}

}  // namespace dbshell
