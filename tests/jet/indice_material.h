#pragma once

// What the index tests share: the folder of real Jet 4 files (the Jet
// tests' setting, tests/jet/apoio_jet.h), the files in it, pages held in
// memory, and the tables of a file read from its
// MSysObjects through the index code's own row reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/jet/indice_arvore.h"
#include "engine/jet/indice_definicao.h"
#include "engine/jet/paginas.h"
#include "tests/jet/apoio_jet.h"

namespace jet::teste {

// The folder of the Jet library's tests, through their one setting; an
// empty path when it is absent.
inline std::filesystem::path PastaMaterial() { return teste_jet::PastaMaterial(); }

#define PULAR_SEM_MATERIAL()                                                          \
  do {                                                                                \
    if (::jet::teste::PastaMaterial().empty() ||                                      \
        !std::filesystem::is_directory(::jet::teste::PastaMaterial() / "reais"))      \
      GTEST_SKIP() << "sem os arquivos Jet de teste (../shared/jet ou CONVERTE_JET)"; \
  } while (0)

// The Jet 4 .mdb files of the folder, but the page-encoded one; paths
// relative to the folder.
inline std::vector<std::string> ArquivosMdb() {
  std::vector<std::string> arquivos;
  std::filesystem::path base = PastaMaterial();
  for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
    std::string rel = std::filesystem::relative(e.path(), base).string();
    if (e.path().extension() != ".mdb" || rel.rfind("despejos", 0) == 0) continue;
    if (e.path().filename() == "db-enc.mdb") continue;
    arquivos.push_back(rel);
  }
  std::sort(arquivos.begin(), arquivos.end());
  return arquivos;
}

// A file's pages in memory; writes change the copy only.
class MemoriaPaginas : public FontePaginas {
 public:
  explicit MemoriaPaginas(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  static MemoriaPaginas DoArquivo(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return MemoriaPaginas(
        std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
  }

  const uint8_t* Ler(uint32_t pagina) override {
    lidas++;
    return bytes_.data() + static_cast<std::size_t>(pagina) * kTamanhoPagina;
  }
  void Escrever(uint32_t pagina, const uint8_t* dados) override {
    escritas++;
    std::memcpy(bytes_.data() + static_cast<std::size_t>(pagina) * kTamanhoPagina, dados,
                kTamanhoPagina);
  }
  uint32_t NovaPagina() override {
    bytes_.resize(bytes_.size() + kTamanhoPagina);
    novas++;
    return NumeroPaginas() - 1;
  }
  uint32_t NumeroPaginas() const override {
    return static_cast<uint32_t>(bytes_.size() / kTamanhoPagina);
  }

  uint8_t* Pagina(uint32_t n) {
    return bytes_.data() + static_cast<std::size_t>(n) * kTamanhoPagina;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Gravar(const std::filesystem::path& caminho) const {
    std::ofstream f(caminho, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes_.data()),
            static_cast<std::streamsize>(bytes_.size()));
  }

  int lidas = 0, escritas = 0, novas = 0;

 private:
  std::vector<uint8_t> bytes_;
};

struct TabelaDoArquivo {
  std::string nome;
  uint32_t pagina = 0;
};

// The tables of the file (MSysObjects rows of type 1), MSysObjects included.
inline std::vector<TabelaDoArquivo> TabelasDoArquivo(FontePaginas& fonte) {
  DefinicaoIndices msys = LerDefinicaoIndices(fonte, 2);
  std::size_t nome = 0, tipo = 0, id = 0;
  for (std::size_t i = 0; i < msys.colunas.size(); ++i) {
    if (msys.colunas[i].nome == "Name") nome = i;
    if (msys.colunas[i].nome == "Type") tipo = i;
    if (msys.colunas[i].nome == "Id") id = i;
  }
  std::vector<TabelaDoArquivo> tabelas;
  for (const LinhaJet& l : LerLinhasTabela(fonte, msys)) {
    const ValorJet& t = l.valores[tipo];
    if (t.nulo || t.bytes.size() != 2 || t.bytes[0] != 1 || t.bytes[1] != 0) continue;
    const std::string& b = l.valores[id].bytes;
    uint32_t pagina = static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8) |
                      (static_cast<uint8_t>(b[2]) << 16);
    const std::string& n = l.valores[nome].bytes;
    tabelas.push_back(
        {Utf16ParaUtf8(DecodificarTextoJet(reinterpret_cast<const uint8_t*>(n.data()), n.size())),
         pagina});
  }
  return tabelas;
}

}  // namespace jet::teste
