/*
 * Measures how often an operation makes each kind of SQLite call, then repeats it with one of
 * those calls failing and passes each outcome to the caller's check. ModelosDeFalha supplies
 * failures whose call number is still open, Varrer fills that number in and keeps the tally that
 * Contagem later prints. Integridade and ErroEsperado judge a case from the caller's check, once
 * the failure is disarmed. Files live in the folder that PastaDeVarredura creates and removes.
 */
#include "tests/falhas/varredura.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "engine/dao.h"
#include "engine/local/banco.h"

namespace teste {

// A lock or open operation yields 12 models (six per file), another operation 8 (four per file).
std::vector<Falha> ModelosDeFalha(const std::vector<Operacao>& operacoes) {
  std::vector<Falha> r;
  for (Operacao o : operacoes)
    for (ArquivoSqlite a : {ArquivoSqlite::Banco, ArquivoSqlite::Diario})
      for (int codigo : {SQLITE_FULL, SQLITE_IOERR, SQLITE_BUSY, SQLITE_LOCKED}) {
        // Only taking a lock or opening a file is refused as busy: SQLite
        // reads a busy checkpoint read as other readers at work, which no
        // file system's read or write reports.
        if ((codigo == SQLITE_BUSY || codigo == SQLITE_LOCKED) && o != Operacao::Travar &&
            o != Operacao::Abrir)
          continue;
        // The call number 1 is a placeholder: Varrer overwrites it for each case.
        r.push_back(Falha{o, a, 1, codigo, false});
        if (codigo == SQLITE_FULL || codigo == SQLITE_IOERR)
          r.push_back(Falha{o, a, 1, codigo, true});
      }
  return r;
}

std::string Contagem::Resumo(const std::string& nome) const {
  std::string r =
      nome + ": " + std::to_string(casos) + " cases, " + std::to_string(feitos) + " done";
  for (const auto& [numero, n] : falhas)
    r += ", " + std::to_string(n) + " error " + std::to_string(numero);
  return r;
}

void Varrer(VfsComFalhas& vfs, const std::vector<Falha>& modelos, int maximo,
            const std::function<void()>& preparar, const std::function<void()>& operar,
            const std::function<void(const Resultado&, const Falha&, const std::string&)>& conferir,
            Contagem& contagem) {
  for (const Falha& modelo : modelos) {
    preparar();
    vfs.Desarmar();
    operar();
    // Read after a run with nothing armed, so it counts the calls of a successful run. Zero means
    // this failure has no place to strike, and the model is skipped.
    const int total = vfs.Contagem(modelo.operacao, modelo.arquivo);
    if (total == 0) continue;
    std::vector<int> ns;
    // With total 100 and maximo 16, i = 0, 1 and 15 give calls 1, 7 and 100, so the first and last
    // calls are covered. The product is taken in 64 bits to avoid overflow.
    for (int i = 0; i < std::min(total, maximo); ++i) {
      int n =
          maximo >= total ? i + 1 : 1 + static_cast<int>(int64_t(i) * (total - 1) / (maximo - 1));
      if (ns.empty() || ns.back() != n) ns.push_back(n);
    }
    for (int n : ns) {
      Falha f = modelo;
      f.enesima = n;
      const std::string caso = Nome(f.operacao) + " " + Nome(f.arquivo) + " " +
                               NomeCodigo(f.codigo) + (f.persistente ? " from" : " at") + " call " +
                               std::to_string(n) + " of " + std::to_string(total);
      preparar();
      vfs.Armar(f);
      Resultado r;
      try {
        operar();
        r.feito = true;
      } catch (const plataforma::Erro& e) {
        r.erro = e;
      } catch (const std::exception& e) {
        ADD_FAILURE() << caso << ": not an engine error: " << e.what();
      }
      // Disarmed before conferir, whose own reads of the database must not fail.
      vfs.Desarmar();
      ++contagem.casos;
      if (r.feito)
        ++contagem.feitos;
      else if (r.erro)
        ++contagem.falhas[r.erro->Numero];
      conferir(r, f, caso);
    }
  }
}

PastaDeVarredura::PastaDeVarredura() {
  namespace fs = std::filesystem;
  fs::path base =
      ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string modelo = (base / "converte-falhas-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp failed");
  caminho_ = modelo;
}

PastaDeVarredura::~PastaDeVarredura() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(caminho_, ec);
}

std::string Integridade(const std::string& caminho, const std::string& senha) {
  try {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + senha);
    sqlite3* s = std::dynamic_pointer_cast<dao::local::BancoLocal>(db)->Sqlite();
    sqlite3_stmt* st = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(s, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
      r = sqlite3_errmsg(s);
    // Text and message are copied into r first, since finalizing frees them; the statement must be
    // gone before the connection closes.
    sqlite3_finalize(st);
    db->Close();
    return r;
  } catch (const plataforma::Erro& e) {
    return "error " + std::to_string(e.Numero) + " " + e.Descricao;
  }
}

bool ErroEsperado(int codigo, int32_t numero) {
  switch (codigo) {
    case SQLITE_FULL:
      return numero == plataforma::kDiscoCheio;
    case SQLITE_IOERR:
      // 57: a file of the program's own (the copy of the database) that
      // could not be written.
      return numero == 3043 || numero == plataforma::kErroEntradaSaida;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return numero == 3218 || numero == 3211 || numero == 3356;
  }
  return false;
}

}  // namespace teste
