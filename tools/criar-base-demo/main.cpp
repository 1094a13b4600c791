// criar-base-demo [--produtos N] [PASTA]: makes a sample "Brisvel.mdb" in
// PASTA (the current folder by default) for the window Converte and for
// converte-lote. The file is keyed with the current password setting; when
// none is configured yet, a fresh random password is written to the settings
// file first, so the window opens the sample without further steps. An
// existing "Brisvel.mdb" is never replaced.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "data/configuracao.h"
#include "platform/erro.h"
#include "platform/linha_comando.h"
#include "tools/base_demo/base_demo.h"

namespace {

constexpr const char* kUso =
    "Uso: criar-base-demo [--produtos N] [PASTA]\n"
    "\n"
    "Cria em PASTA (por padrão a pasta atual; criada quando falta) o arquivo\n"
    "\"Brisvel.mdb\" de demonstração, com TABELA_CONFIG e TABELA_PRO (N produtos,\n"
    "300 por padrão),\n"
    "protegido com a senha configurada. Sem senha configurada, gera uma senha\n"
    "aleatória e a grava no arquivo de configurações do usuário.\n"
    "Um \"Brisvel.mdb\" existente nunca é substituído.\n"
    "\n"
    "Opções:\n"
    "  --produtos N   quantos produtos a TABELA_PRO recebe (de 0 a 1000000)\n"
    "  --help         mostra esta ajuda\n"
    "  --version      mostra a versão do programa\n";

std::string SenhaAleatoria() {
  static constexpr char kAlfabeto[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string senha;
  for (int i = 0; i < 20; ++i) senha += kAlfabeto[randombytes_uniform(sizeof(kAlfabeto) - 1)];
  return senha;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pasta = ".";
  int produtos = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUso;
      return 0;
    }
    if (arg == "--version") {
      std::cout << linha_comando::TextoVersao("criar-base-demo");
      return 0;
    }
    if (arg == "--produtos") {
      if (i + 1 >= argc)
        return linha_comando::ErroDeUso("criar-base-demo", "falta o valor de --produtos");
      char* fim = nullptr;
      const long n = std::strtol(argv[++i], &fim, 10);
      if (*fim != '\0' || n < 0 || n > 1000000) {
        return linha_comando::ErroDeUso("criar-base-demo",
                                        std::string("quantidade de produtos inválida: ") + argv[i]);
      }
      produtos = static_cast<int>(n);
    } else if (!arg.empty() && arg[0] == '-') {
      return linha_comando::ErroDeUso("criar-base-demo", "opção desconhecida: " + arg);
    } else {
      pasta = arg;
    }
  }

  if (sodium_init() < 0) {
    std::cerr << "criar-base-demo: a biblioteca de criptografia não pôde ser iniciada.\n";
    return 1;
  }
  try {
    std::string senha;
    if (configuracao::SenhaConfigurada()) {
      senha = configuracao::SenhaAtual();
    } else {
      senha = SenhaAleatoria();
      configuracao::GravarSenhas(senha);
      std::cout << "Senha nova gerada e gravada em " << configuracao::ArquivoSenhas() << "\n";
    }
    std::error_code erroPasta;
    std::filesystem::create_directories(pasta, erroPasta);
    if (erroPasta) {
      std::cerr << "criar-base-demo: não foi possível criar a pasta " << pasta << ": "
                << erroPasta.message() << "\n";
      return 1;
    }
    const std::string arquivo = pasta + "/Brisvel.mdb";
    demo::CriarBase(arquivo, senha, demo::ProdutosDemo(produtos));
    std::cout << "Criado " << arquivo << " com " << produtos << " produtos.\n";
    return 0;
  } catch (const plataforma::Erro& e) {
    std::cerr << "criar-base-demo: " << plataforma::DescricaoComCaminho(e) << " (erro " << e.Numero
              << ")\n";
    return 1;
  }
}
