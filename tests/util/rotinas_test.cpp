/*
 * Exercises the file, text, progress bar and focus routines, mostly on real files in a temporary
 * folder. A scripted platform object stands in for the surroundings: it counts yields, supplies a
 * false clock that moves forward at each yield, injects a copy failure and collects messages.
 * Waits of ten seconds therefore take almost no real time. Failures are checked by error number.
 * Cases that depend on denied permissions are left out for root.
 */
#include "util/rotinas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace {

using teste::Escrever;
using teste::Ler;

bool Existe(const std::string& caminho) { return std::filesystem::exists(caminho); }

using teste::NumeroDoErro;

// Root is not held back by permission bits, so chmod alone cannot make a file unreadable or a
// folder read-only for it.
bool ComoRoot() { return geteuid() == 0; }

// Answers are -1 for yes and 0 for no. A file is not a folder and the reverse, a wildcard is not
// expanded, and an unreadable file counts as absent.
TEST(Rotinas, ExistenciaDeArquivoEPasta) {
  teste::PastaTemporaria pasta;
  Escrever(pasta.Arquivo("a.txt"), "x");
  Escrever(pasta.Arquivo("fechado.txt"), "x");
  chmod(pasta.Arquivo("fechado.txt").c_str(), 0);
  struct {
    const char* caso;
    std::string caminho;
    int16_t arquivo, diretorio;
    bool precisaSemRoot;
  } casos[] = {
      {"arquivo", pasta.Arquivo("a.txt"), -1, 0, false},
      {"pasta", pasta.Caminho(), 0, -1, false},
      {"pasta com barra", pasta.Caminho() + "/", 0, -1, false},
      {"ausente", pasta.Arquivo("nada.txt"), 0, 0, false},
      {"dentro de arquivo", pasta.Arquivo("a.txt/b"), 0, 0, false},
      {"vazio", "", 0, 0, false},
      {"curinga", pasta.Arquivo("*.txt"), 0, 0, false},
      {"ilegivel", pasta.Arquivo("fechado.txt"), 0, 0, true},
  };
  plataforma::RoteiroInstalado p;
  for (const auto& c : casos) {
    if (c.precisaSemRoot && ComoRoot()) continue;  // root reads any file
    const int antes = p.doEvents;
    EXPECT_EQ(ExisteArquivo(c.caminho), c.arquivo) << c.caso;
    // Checked before ExisteDiretorio is called, so the count belongs to ExisteArquivo alone.
    EXPECT_EQ(p.doEvents, antes + 1) << c.caso << ": yields once";
    EXPECT_EQ(ExisteDiretorio(c.caminho), c.diretorio) << c.caso;
  }
  // No descriptor is left open, however many times it is asked.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(ExisteArquivo(pasta.Arquivo("a.txt")), -1) << i;
}

TEST(Rotinas, ArquivoIlegivel) {
  if (ComoRoot()) GTEST_SKIP() << "needs a user that cannot read every file";
  teste::PastaTemporaria pasta;
  const std::string fechado = pasta.Arquivo("fechado.txt");
  Escrever(fechado, "x");
  chmod(fechado.c_str(), 0);
  plataforma::RoteiroInstalado p;
  p.relogioFalso = true;
  EXPECT_EQ(ExisteArquivo(fechado), 0);
  ExcluirArquivo(fechado);
  EXPECT_TRUE(Existe(fechado)) << "counts as missing and is not deleted";
  EXPECT_EQ(p.monotonico, 0);
  // Nor is it replaced by a rename over it.
  Escrever(pasta.Arquivo("novo.txt"), "novo");
  // The unreadable target looks absent to ExisteArquivo, yet the rename must stop with an error
  // and leave the source where it was.
  EXPECT_EQ(NumeroDoErro([&] { RenomearArquivo(pasta.Arquivo("novo.txt"), fechado); }), 58);
  EXPECT_TRUE(Existe(pasta.Arquivo("novo.txt")));
}

TEST(Rotinas, CriarDiretorio) {
  teste::PastaTemporaria pasta;
  Escrever(pasta.Arquivo("arquivo"), "x");
  CriarDiretorio(pasta.Caminho());  // existing: nothing to do
  CriarDiretorio(pasta.Arquivo("Temp"));
  EXPECT_EQ(ExisteDiretorio(pasta.Arquivo("Temp")), -1);
  // Only the last level is created: a missing parent raises 76, while a plain file already holding
  // the name raises 75.
  EXPECT_EQ(NumeroDoErro([&] { CriarDiretorio(pasta.Arquivo("falta/Temp")); }), 76);
  EXPECT_EQ(NumeroDoErro([&] { CriarDiretorio(pasta.Arquivo("arquivo")); }), 75);
}

TEST(Rotinas, ExcluirArquivo) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Arquivo("Brisvel.ldb");
  plataforma::RoteiroInstalado p;
  p.relogioFalso = true;
  p.passoDoEvents = 0.25;

  ExcluirArquivo(pasta.Arquivo("nada"));
  // The single yield is the one made by the existence test; no waiting follows.
  EXPECT_EQ(p.doEvents, 1) << "a missing file is only tested";

  Escrever(arquivo, "x");
  ExcluirArquivo(arquivo);
  EXPECT_FALSE(Existe(arquivo));
}

TEST(Rotinas, ExcluirArquivoDesisteDepoisDeDezSegundos) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Arquivo("preso.mdb");
  Escrever(arquivo, "x");
  plataforma::RoteiroInstalado p;
  p.relogioFalso = true;
  // One second short of the 86400 in a day, so the ten-second wait ends near 86409. A deadline
  // that wrapped at midnight would break the bounds below.
  p.monotonico = 86399;  // the wait holds across midnight
  p.passoDoEvents = 0.25;
  // Another program that puts the file back while the routine yields.
  p.aoDoEvents = [&] {
    if (!Existe(arquivo)) Escrever(arquivo, "x");
  };
  ExcluirArquivo(arquivo);
  EXPECT_TRUE(Existe(arquivo));
  EXPECT_GE(p.monotonico - 86399, 10);
  // Time moves in steps of 0.25, so the bound leaves room for two steps past the limit: 10 + 2 ×
  // 0.25 = 10.5.
  EXPECT_LT(p.monotonico - 86399, 10.6);
}

TEST(Rotinas, ExcluirArquivoQueNaoSePodeApagar) {
  if (ComoRoot()) GTEST_SKIP() << "root deletes any file";
  teste::PastaTemporaria pasta;
  const std::string sub = pasta.Arquivo("protegida");
  std::filesystem::create_directory(sub);
  const std::string arquivo = sub + "/preso.mdb";
  Escrever(arquivo, "x");
  // Deleting a file needs write permission on its folder, not on the file, so the folder is what
  // gets locked.
  chmod(sub.c_str(), 0555);
  plataforma::RoteiroInstalado p;
  p.relogioFalso = true;
  p.passoDoEvents = 0.5;
  ExcluirArquivo(arquivo);
  EXPECT_TRUE(Existe(arquivo));
  EXPECT_GE(p.monotonico, 10);
  EXPECT_LT(p.monotonico, 11.5);
  // Write permission is restored so that the temporary folder can be emptied. The checks above use
  // EXPECT, which lets a failed one still reach this line.
  chmod(sub.c_str(), 0755);
}

TEST(Rotinas, RenomearECopiarSobreDestinoExistente) {
  teste::PastaTemporaria pasta;
  const std::string origem = pasta.Arquivo("origem.mdb");
  const std::string destino = pasta.Arquivo("destino.mdb");
  plataforma::RoteiroInstalado p;

  Escrever(destino, "antigo");
  RenomearArquivo(pasta.Arquivo("nada"), destino);
  // The last argument chooses between moving (-1) and keeping the source (0).
  CopiarArquivo(pasta.Arquivo("nada"), destino, -1);
  EXPECT_EQ(Ler(destino), "antigo") << "a missing source changes nothing";

  Escrever(origem, "novo");
  RenomearArquivo(origem, destino);
  EXPECT_EQ(Ler(destino), "novo");
  EXPECT_FALSE(Existe(origem));

  Escrever(origem, "copia");
  CopiarArquivo(origem, destino, 0);
  EXPECT_EQ(Ler(destino), "copia");
  EXPECT_TRUE(Existe(origem));

  Escrever(origem, "movida");
  CopiarArquivo(origem, destino, -1);
  EXPECT_EQ(Ler(destino), "movida");
  EXPECT_FALSE(Existe(origem));
}

TEST(Rotinas, CopiaQueFalhaNaoPerdeNada) {
  teste::PastaTemporaria pasta;
  const std::string origem = pasta.Arquivo("origem.mdb");
  const std::string destino = pasta.Arquivo("destino.mdb");
  Escrever(origem, "novo");
  Escrever(destino, "antigo");
  plataforma::RoteiroInstalado p;
  // The copy is asked to move, so this failure shows that the source is removed only after the
  // copy has succeeded and that the old target survives until then.
  p.falhaCopia = plataforma::Erro(61, "Disk full");
  EXPECT_EQ(NumeroDoErro([&] { CopiarArquivo(origem, destino, -1); }), 61);
  EXPECT_EQ(Ler(origem), "novo");
  EXPECT_EQ(Ler(destino), "antigo");
}

// Only the digits 0 to 9 are kept. Separators vanish, so "12,5" gives "125", and ordinal signs,
// fractions and superscripts do not count as digits.
TEST(Rotinas, SomenteNumeros) {
  struct {
    std::string texto, esperado;
  } casos[] = {
      {"A1-B2 C3", "123"}, {" 1 ", "1"},
      {"   ", ""},         {"", ""},
      {"12,5", "125"},     {"nº 1ª", "1"},
      {"½²3", "3"},        {std::string(32767, '7'), std::string(32767, '7')},
  };
  for (const auto& c : casos)
    EXPECT_EQ(SomenteNumeros(c.texto), c.esperado) << "«" << c.texto.substr(0, 20) << "»";
  // 32767, the largest signed 16-bit value, is the longest text accepted; one more character
  // raises 6. The second input has no digits at all, so the limit is on the text read, not on the
  // digits kept.
  EXPECT_EQ(NumeroDoErro([] { SomenteNumeros(std::string(32768, '1')); }), 6);
  EXPECT_EQ(NumeroDoErro([] { SomenteNumeros(std::string(40000, ' ') + "x"); }), 6);
}

// Rejects values above the maximum, so a routine that pushed the bar too far would raise an error
// here rather than go unnoticed.
class Barra : public rotinas::BarraProgresso {
 public:
  int32_t valor = 0, maximo = 2;
  int32_t Valor() override { return valor; }
  int32_t Maximo() override { return maximo; }
  void DefinirValor(int32_t v) override {
    if (v > maximo) plataforma::Levantar(380, "Invalid property value");
    valor = v;
  }
};

TEST(Rotinas, AvancarProgressoParaNoMaximo) {
  plataforma::RoteiroInstalado p;
  AvancarProgresso();  // no bar installed: nothing happens
  Barra barra;
  rotinas::DefinirBarraProgresso(&barra);
  // With a maximum of 2, four calls leave the value at 1, 2, 2, 2. Each call yields even when the
  // bar is full or absent, which gives 1 + 4 = 5.
  for (int i = 0; i < 4; ++i) AvancarProgresso();
  // The bar is a local object, so its pointer is withdrawn before it goes out of scope.
  rotinas::DefinirBarraProgresso(nullptr);
  EXPECT_EQ(barra.valor, 2);
  EXPECT_EQ(p.doEvents, 5);
  EXPECT_TRUE(p.mensagens.empty());
}

class Controle : public rotinas::Controle {
 public:
  bool habilitado, visivel;
  int leituras = 0, focos = 0;
  Controle(bool h, bool v) : habilitado(h), visivel(v) {}
  // The comma operator counts the read and then returns the property.
  bool Enabled() override { return ++leituras, habilitado; }
  bool Visible() override { return ++leituras, visivel; }
  void SetFocus() override { ++focos; }
};

TEST(Rotinas, DarFoco) {
  struct {
    bool habilitado, visivel;
    int focos;
  } casos[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}, {false, false, 0}};
  for (const auto& c : casos) {
    Controle controle(c.habilitado, c.visivel);
    DarFoco(controle);
    EXPECT_EQ(controle.focos, c.focos) << c.habilitado << c.visivel;
    // Visible is read even when Enabled is already false, so the two tests must not be joined by a
    // short-circuiting operator.
    EXPECT_EQ(controle.leituras, 2) << c.habilitado << c.visivel << ": both properties are read";
  }
}

}  // namespace
