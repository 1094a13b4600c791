// What the tests of the Jet library share: the folder of real files, the
// other readers' view of a file (their stored dumps, mdb-reader and
// mdbtools run on a file) and ours, side by side.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/jet/jet.h"

namespace teste_jet {

// The folder of Jet files (CONVERTE_JET, default ../shared/jet beside the
// source root); empty when it is absent.
std::string PastaMaterial();
// The Jet 4 files of the folder that have dumps, relative to it.
std::vector<std::string> ArquivosJet4();

// A table as rows of cells in one text form, so that readers can be compared.
struct Despejo {
  std::vector<std::string> colunas;
  std::vector<std::vector<std::string>> linhas;
};
using Despejos = std::map<std::string, Despejo>;

// The cell's text form. `vazioNulo`: an empty text reads as null (as
// libmdb gives it).
std::string Forma(const jet::Valor& v, bool vazioNulo = false);

// Ours: every user table and MSysObjects.
Despejos NossoDespejo(jet::Banco& b, bool vazioNulo = false);
// mdb-reader's stored dump of a file (despejos/FILE/mdb-reader.json).
Despejos DespejoGuardado(const std::string& relativo);
// A dump in mdb-reader's stored form, from the file `caminho`.
Despejos DespejoDeArquivo(const std::string& caminho);
// mdb-reader run now on `caminho`; false (and `porque`) when it cannot run.
bool DespejoMdbReader(const std::string& caminho, const std::string& senha, Despejos* d,
                      std::string* porque);
// mdbtools' mdb-json run now on the user tables of `b`'s file.
bool DespejoMdbTools(jet::Banco& b, Despejos* d, std::string* porque);

// The differences between two dumps of the same tables, one line each (at
// most `maximo`); rows are compared as sets when their order differs.
std::vector<std::string> Diferencas(const Despejos& nosso, const Despejos& outro,
                                    size_t maximo = 20);

// Both independent readers, run now on `b`'s file (password `senha`), read
// it as we do: each difference is a test failure, named by its reader. A
// reader that cannot run is said on the standard error, or is a failure
// itself when `exigirMdbTools` (mdbtools is always installed by ./test;
// mdb-reader needs npm).
void ConferirComOsLeitores(jet::Banco& b, const std::string& senha, bool exigirMdbTools);

std::string LerArquivo(const std::string& caminho);
// A checksum of the file's bytes (FNV-1a 64, in hex), to compare a file with
// itself before and after.
std::string Soma(const std::string& caminho);
void CopiarArquivo(const std::string& de, const std::string& para);

}  // namespace teste_jet
