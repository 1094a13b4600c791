// The reader of connect strings on any text. A password appended to a string
// that has none reads back exactly and is hidden whatever it is, and no item
// lies outside its string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/cadeia_conexao.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string entrada(reinterpret_cast<const char*>(dados), tamanho);
  // The first line is the connect string, the rest a password.
  const size_t quebra = entrada.find('\n');
  const std::string conexao = entrada.substr(0, quebra);
  const std::string senha = quebra == std::string::npos ? "" : entrada.substr(quebra + 1);

  for (const dao::conexao::Item& item : dao::conexao::Itens(conexao)) {
    if (item.inicioChave > item.inicioValor || item.inicioValor > item.fimValor ||
        item.fimValor > conexao.size())
      std::abort();
  }
  for (const char* chave : {"PWD", "UID", "DRIVER", "SERVER", "DATABASE", "PORT"})
    dao::conexao::Valor(conexao, chave);
  dao::conexao::SemSenha(conexao);
  dao::conexao::SemPrefixoODBC(conexao);
  // A Windows string's translation keeps every password item it was given.
  const dao::conexao::ParaFreeTDS windows = dao::conexao::TraduzirParaFreeTDS(conexao);
  if (windows.recusa.empty() && dao::conexao::TemSenha(conexao) &&
      dao::conexao::Valor(windows.conexao, "PWD") != dao::conexao::Valor(conexao, "PWD"))
    std::abort();
  if (dao::conexao::SenhaDoBanco(";pwd=" + senha) != senha) std::abort();
  if (!dao::conexao::TemSenha(conexao) && !senha.empty()) {
    const std::string comSenha = dao::conexao::ComSenha(conexao, senha);
    if (dao::conexao::Valor(comSenha, "PWD") != senha) std::abort();
    // What a message shows of it does not depend on the password.
    if (dao::conexao::SemSenha(comSenha) !=
        dao::conexao::SemSenha(dao::conexao::ComSenha(conexao, "x")))
      std::abort();
  }
  return 0;
}
