// The integrity check of a whole Access file (jet::Banco::VerificarIntegridade):
// a table's pages against its page map, with faults planted in a copy.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/jet/jet.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using teste_jet::PastaMaterial;

void Escrever(const std::string& arquivo, std::streamoff onde, const std::string& bytes) {
  std::fstream f(arquivo, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(onde);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(JetVerificacao, PaginasDaTabelaContraOSeuMapa) {
  if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  const std::string origem = PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb";
  uint32_t dados = 0;  // a data page of TABELA_PRO: its first row's
  {
    auto b = jet::Banco::Abrir(origem, "");
    const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
    ASSERT_NE(t, nullptr);
    b->Varrer(*t, [&](const jet::Linha& l) {
      dados = l.Local().pagina;
      return false;
    });
    ASSERT_NE(dados, 0u);
    ASSERT_TRUE(b->VerificarIntegridade().empty());
  }
  const std::string pagina = "página " + std::to_string(dados) + ": ";
  const std::streamoff inicio = std::streamoff(dados) * 4096;
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> plantar;
    std::vector<std::string> problemas;  // pieces of the texts expected
  } casos[] = {
      {"página dada a outra tabela",
       [&](const std::string& a) { Escrever(a, inicio + 4, std::string("\x02\0\0\0", 4)); },
       {"tabela TABELA_PRO: o mapa das suas páginas marca a " + pagina + "de outra tabela",
        "tabela MSysObjects: a " + pagina + "falta no mapa das suas páginas"}},
      // A kind of page the file holds, only not where the map says.
      {"página de índice no mapa",
       [&](const std::string& a) { Escrever(a, inicio, "\x04"); },
       {"tabela TABELA_PRO: o mapa das suas páginas marca a " + pagina + "que não é de dados"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(origem, arquivo);
    c.plantar(arquivo);
    std::string todos;
    for (const std::string& p : jet::Banco::Abrir(arquivo, "")->VerificarIntegridade(false))
      todos += p + "\n";
    for (const std::string& p : c.problemas) EXPECT_NE(todos.find(p), std::string::npos) << p;
    EXPECT_EQ(todos.find("tipo de página desconhecido"), std::string::npos) << todos;
  }
}

}  // namespace
