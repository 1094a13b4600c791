/*
 * Gives the running test a database named after it, dropped before the endpoint is started on that
 * name.
 */
#include "tests/support/base_servidor.h"

#include <gtest/gtest.h>

#include "tests/support/servidor_tsql.h"

namespace teste {

BaseServidor NovaBaseServidor(const std::string& prefixo, const std::string& senha) {
  RegistrarServidorTSQL();
  BaseServidor b;
  // current_test_info() is null outside a running test, so call this from within one.
  b.nome = prefixo + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ApagarBaseServidor(b.nome);
  OpcoesTDS opcoes;
  opcoes.senha = senha;
  opcoes.banco = b.nome;
  b.servidor = std::make_unique<ServidorTDS>(opcoes);
  b.conexao = b.servidor->ConexaoODBC(kDriverFreeTDS, b.nome);
  return b;
}

}  // namespace teste
