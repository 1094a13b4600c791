#include <vector>

#include "engine/dao.h"

namespace dao {

// The engine's error list lives here; the engine's `Errors()` returns it.
std::vector<ErroDoMotor>& ListaDeErrosDoMotor() {
  static std::vector<ErroDoMotor> lista;
  return lista;
}

void LevantarErroMotor(int32_t numero, const std::string& descricao) {
  ListaDeErrosDoMotor() = {ErroDoMotor{numero, descricao}};
  throw plataforma::Erro(numero, descricao, "DAO");
}

void LevantarErroServidor(const std::vector<ErroDoMotor>& erros) {
  std::vector<ErroDoMotor> lista = erros;
  const std::string texto = DescricaoErroMotor(kErroODBC);
  lista.push_back(ErroDoMotor{kErroODBC, texto});
  ListaDeErrosDoMotor() = lista;
  throw plataforma::Erro(kErroODBC, texto, "DAO");
}

}  // namespace dao
