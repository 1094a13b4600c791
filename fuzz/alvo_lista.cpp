// The reader of NCM x CEST list files. A list it accepts holds only item
// texts of the form the window shows, and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/catalogo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string conteudo(reinterpret_cast<const char*>(dados), tamanho);
  catalogo::Lista lista;
  try {
    lista = catalogo::LerTextoLista(conteudo, "lista.txt");
  } catch (const catalogo::ErroLista&) {
    return 0;
  }
  if (lista.Itens.empty()) std::abort();
  for (const std::string& item : lista.Itens) {
    const catalogo::ItemLido lido = catalogo::LerItem(item);
    if (lido.Prefixo.size() < 2 || lido.Prefixo.size() > 8 || lido.Cest.size() != 7) std::abort();
  }
  // The title may hold anything but a line break; what it cannot say is dropped.
  if (lista.Titulo.find('\n') == std::string::npos) {
    const catalogo::Lista relida =
        catalogo::LerTextoLista(catalogo::TextoArquivoLista(lista), "relida.txt");
    if (relida.Itens != lista.Itens) std::abort();
  }
  return 0;
}
