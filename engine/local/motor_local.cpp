// The engine object of the embedded engine.
#include "engine/local/motor_local.h"

#include "engine/erros_internos.h"
#include "engine/local/banco.h"

namespace dao::local {

namespace {

class MotorLocal : public Motor {
 public:
  void SetOption(int32_t opcao, const Valor& valor) override {
    if (opcao == dbIndicesAutomaticos) local::LigarIndicesAutomaticos(valor.ComoInteiro() != 0);
  }
  DatabasePtr OpenDatabase(const std::string& caminho, int16_t exclusivo, int16_t somenteLeitura,
                           const std::string& conexao) override {
    return BancoLocal::Abrir(caminho, exclusivo != 0, somenteLeitura != 0, conexao);
  }
  DatabasePtr CreateDatabase(const std::string& caminho, const std::string& conexao) override {
    return BancoLocal::Criar(caminho, conexao);
  }
  const std::vector<ErroDoMotor>& Errors() override { return ListaDeErrosDoMotor(); }
};

}  // namespace

std::unique_ptr<Motor> NovoMotorLocal() { return std::make_unique<MotorLocal>(); }

}  // namespace dao::local
