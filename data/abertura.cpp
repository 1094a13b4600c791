// Opening the database: BASE_Definir with its numbered steps, the private
// copy of a SQL Server front-end in the user's profile, the configuration
// read and the small file routines of the opening.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "data/base_dados.h"
#include "data/caminho.h"
#include "engine/cadeia_conexao.h"
#include "engine/erros_motor.h"
#include "engine/importacao.h"
#include "platform/plataforma.h"
#include "platform/segredo.h"
#include "platform/texto.h"
#include "util/rotinas.h"

namespace {

// Opens the database file, decides from the link of TABELA_CONFIG whether it is a plain Access
// file or a SQL Server front-end, and in the second case can move the session to a copy under the
// user's profile. BASE_Definir drives this: it opens the given file, fills the connection fields,
// may close and copy the file and call itself on the copy, then reads the configuration row. The
// vBancoOriginal_ and vBancoCopia_ fields carry the source and the copy between calls. A step
// number, updated before almost every action, ends up in the error message.
constexpr const char* kCRLF = "\r\n";

// Opens the database file at `caminho`. A file the user may read but not
// write, or one in a folder where the engine's lock file cannot be made, is
// opened read-only: what only reads it (the survey, a preview) works, and
// what would write says why it cannot before it starts.
dao::DatabasePtr AbrirArquivo(const std::string& caminho, const std::string& senha) {
  try {
    return dao::DBEngine().OpenDatabase(caminho, 0, 0, senha);
  } catch (const plataforma::Erro& erro) {
    if (erro.Numero != dao::kErroArquivoBloqueado) throw;
    const std::string pasta = std::filesystem::path(caminho).parent_path().string();
    const bool gravavel = ::access(caminho.c_str(), W_OK) == 0 &&
                          ::access(pasta.empty() ? "." : pasta.c_str(), W_OK) == 0;
    if (gravavel || ::access(caminho.c_str(), R_OK) != 0) throw;
    return dao::DBEngine().OpenDatabase(caminho, 0, -1, senha);
  }
}

// The profile folder, without a trailing separator.
std::string PastaPerfil() {
  // A lone "/" is kept by the loop, while "/home/ana//" becomes "/home/ana", so callers can append
  // "/Temp" directly.
  std::string perfil = plataforma::Atual().Ambiente("USERPROFILE");
  while (perfil.size() > 1 && perfil.back() == '/') perfil.pop_back();
  return perfil;
}

// The folder of the private copy for the running program. `passo` receives
// the number of each test and choice as it is reached; `base` is the number
// of the first test (170 on the forced path, 520 on the copy path).
std::string PastaDaCopia(const std::string& perfil, int& passo, int base) {
  // The program title is tested first and by substring, the executable name afterwards and in
  // full, both without regard to case. Each result ends in "/", because callers append the file
  // name straight to it. With base 520 and executable TKZ, the step goes 520, 540, 550.
  plataforma::Plataforma& p = plataforma::Atual();
  const std::string titulo = texto::Maiusculas(p.TituloPrograma());
  const std::string executavel = p.NomeExecutavel();
  const std::string executavelMaiusculo = texto::Maiusculas(executavel);
  passo = base;
  if (titulo.find("LUMIRA") != std::string::npos) {
    passo = base + 10;
    return perfil + "/Temp/Taquim/";
  }
  passo = base + 20;
  if (executavelMaiusculo == "TKZ") {
    passo = base + 30;
    return perfil + "/Temp/TKZ/";
  }
  passo = base + 40;
  if (executavelMaiusculo == "BRISVEL") {
    passo = base + 50;
    return perfil + "/Temp/";
  }
  passo = base + 70;
  return perfil + "/Temp/" + executavel + "/";
}

// Makes the private copy `copia` of the front-end `origem`. A front-end of
// ours is copied as it is; an Access front-end is brought into a new file of
// ours, its links with their connect strings sealed there, so that the saved
// queries the opening creates go into the copy and nothing is ever written
// into the user's Access file. An existing `copia` is replaced.
void CopiarFrente(const std::string& origem, const std::string& copia, const std::string& conexao) {
  if (!dao::ArquivoDoAccess(origem)) {
    plataforma::Atual().CopiarArquivo(origem, copia);
    return;
  }
  std::error_code ignorado;
  std::filesystem::remove(copia, ignorado);
  // `conexao` is the opening's ";pwd=" form; the import wants the password.
  std::string senha = dao::conexao::SenhaDoBanco(conexao);
  plataforma::ApagarAoSair apagar(senha);
  dao::ImportarBanco(origem, senha, copia, senha, {}, true);
}

// The texts of the opening's own failures, by the number raised.
std::string TextoFalhaAbertura(int32_t numero) {
  // Numbers without a text of their own fall to the default, which puts the number itself in the
  // message.
  switch (numero) {
    case 3049:
    case 3343:
      return "A Base de dados precisa ser reparada.";
    case 3024:
      return "O programa não encontrou a base de dados. Para instalá-la use o CD original do "
             "Brisvel.";
    case 3043:
      return "Ocorreu um erro no acesso a base de dados. Reinicialize o seu computador para "
             "solucionar este problema.";
    case 3031:
      return "A base de dados do Brisvel não se encontra na versão 9!";
    default:
      return "Ocorreu o erro " + std::to_string(numero) +
             ". Entre em contato com seu fornecedor, informe o número do erro para solucionar "
             "este problema.";
  }
}

}  // namespace

void dados::BaseDados::BASE_Definir(std::string& vLocal, std::string vSenha,
                                    int16_t vRotinaQueChamaTemTratamentoErro,
                                    int16_t vCopiarSQLParaTemp, int16_t vTenhoDadosBancoOriginal,
                                    int16_t vTrocarSenha, int16_t vSQLServerNaoExcluirTemporario,
                                    int16_t vForcarUtilizacaoSQLServerLocal) {
  // The copy of the password this call was given goes with it.
  plataforma::ApagarAoSair apagarSenha(vSenha);
  int passo = 10;
  Erro_Limpar();
  try {
    passo = 60;
    if (BancoDados) {
      passo = 70;
      BancoDados->Close();
      passo = 80;
      BancoDados.reset();
    }
    passo = 100;
    if (vTrocarSenha != 0) {
      passo = 110;
      Trocar_Senha_Base(vLocal, vSenha);
    }
    passo = 130;
    if (vForcarUtilizacaoSQLServerLocal != 0) {
      passo = 140;
      vCopiarSQLParaTemp = 0;
      passo = 150;
      vTenhoDadosBancoOriginal = -1;
      const std::string pasta = PastaDaCopia(PastaPerfil(), passo, 170);
      passo = 260;
      const std::string nome = dados::NomeDaCopiaPrivada(vLocal);
      passo = 270;
      vLocal = pasta + nome;
    }
    passo = 290;
    BancoDados_Local = vLocal;
    passo = 300;
    BancoDados_Senha = vSenha;
    passo = 310;
    BancoDados = AbrirArquivo(dados::NaPastaAtual(BancoDados_Local), BancoDados_Senha);

    passo = 320;
    if (Existe_Tabela("TABELA_CONFIG") != 0) {
      passo = 330;
      const std::string conexao = BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect();
      TipoBancoDados = texto::Aparar(conexao).empty() ? kBancoAccess : kBancoSQLServer;
      passo = 340;
      if (vTenhoDadosBancoOriginal != -1) {
        passo = 350;
        vBancoOriginal_Local = vLocal;
        passo = 360;
        vBancoOriginal_Conexao = conexao;
      }
      passo = 380;
      if (TipoBancoDados == kBancoSQLServer) {
        passo = 390;
        SQL_Servidor = Retorna_Parametro_Conexao(vBancoOriginal_Conexao, "SERVER=");
        passo = 400;
        SQL_User = Retorna_Parametro_Conexao(vBancoOriginal_Conexao, "UID=");
        passo = 410;
        SQL_Base = Retorna_Parametro_Conexao(vBancoOriginal_Conexao, "DATABASE=");
        passo = 420;
        SQL_Password = Retorna_Parametro_Conexao(vBancoOriginal_Conexao, "PWD=");
      }
    } else {
      passo = 450;
      TipoBancoDados = kBancoAccess;
    }

    passo = 470;
    if (TipoBancoDados == kBancoSQLServer && vCopiarSQLParaTemp != 0) {
      const std::string perfil = PastaPerfil();
      passo = 480;
      if (texto::Maiusculas(vLocal).find(texto::Maiusculas(perfil)) == std::string::npos) {
        passo = 490;
        vBancoCopia_Conexao = vBancoOriginal_Conexao;
        passo = 500;
        if (ExisteDiretorio(perfil + "/Temp") == 0) CriarDiretorio(perfil + "/Temp");
        const std::string pasta = PastaDaCopia(perfil, passo, 520);
        passo = 610;
        if (Outros_Arquivos_ExisteDiretorio(pasta) == 0) CriarDiretorio(pasta);
        passo = 620;
        vBancoOriginal_Local = vLocal;
        passo = 630;
        vBancoOriginal_Conexao = BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect();
        passo = 640;
        BancoDados->Close();
        passo = 650;
        BancoDados.reset();
        passo = 660;
        // The copy's name carries the shared file's identity: two front-ends
        // (two stores) used by one user each get a copy of their own.
        const std::string nome = dados::NomeDaCopiaPrivada(vLocal);
        passo = 661;
        const std::string trava = dao::CaminhoTrava(pasta + nome);
        passo = 670;
        vBancoCopia_Local = pasta + nome;
        passo = 680;
        if (Outros_Arquivos_ExisteArquivo(vBancoCopia_Local) != 0 &&
            vSQLServerNaoExcluirTemporario != -1) {
          passo = 700;
          if (ExisteArquivo(trava) == 0) {
            passo = 701;
            pExcluirArquivoLocal(vBancoCopia_Local);
          }
        }
        passo = 730;
        if (Outros_Arquivos_ExisteArquivo(vBancoCopia_Local) == 0) {
          passo = 739;
          if (ExisteArquivo(trava) == 0) {
            passo = 740;
            // A failed copy is not reported here: opening the copy then
            // fails. The import of an Access front-end says why it failed
            // (its server not answering, for instance), which the missing
            // copy would not.
            const std::string origem = dados::NaPastaAtual(vLocal);
            if (dao::ArquivoDoAccess(origem)) {
              CopiarFrente(origem, vBancoCopia_Local, vSenha);
            } else {
              try {
                plataforma::Atual().CopiarArquivo(origem, vBancoCopia_Local);
              } catch (const plataforma::Erro&) {
              }
            }
          }
        }
        passo = 760;
        std::string copia = vBancoCopia_Local;
        BASE_Definir(copia, vSenha, vRotinaQueChamaTemTratamentoErro, 0, -1, 0, 0, 0);
      } else {
        passo = 770;
        if (texto::Maiusculas(vLocal) != texto::Maiusculas(vBancoOriginal_Local)) {
          passo = 780;
          if (BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect() != vBancoCopia_Conexao) {
            passo = 790;
            BancoDados->Close();
            passo = 800;
            BancoDados.reset();
            passo = 810;
            CopiarFrente(dados::NaPastaAtual(vBancoOriginal_Local), dados::NaPastaAtual(vLocal),
                         vSenha);
            passo = 820;
            BASE_Definir(vLocal, vSenha, vRotinaQueChamaTemTratamentoErro, 0, -1, 0, 0, 0);
          }
        }
      }
    }
    passo = 860;
    Outros_Buscar_Dados_CFG();
    passo = 870;
    MinhaMaquina = Outros_BuscarNumeroMaquinas();
    passo = 880;
  } catch (const std::exception&) {
    if (vRotinaQueChamaTemTratamentoErro == -1) throw;
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    const std::string linha = " Erro na linha: " + std::to_string(passo);
    Erro_Carregar(erro);
    std::string mensagem = TextoFalhaAbertura(erro.Numero) + linha;
    plataforma::Plataforma& p = plataforma::Atual();
    if (erro.Numero == dao::kErroSenhaInvalida) {
      p.MsgBox(mensagem, plataforma::Botoes::OK, plataforma::Icone::Erro);
    } else {
      mensagem += std::string(kCRLF) + "(Base de dados = " + vLocal + ")";
      Erro_Tratar(-1, "Camada_BaseDados.BASE_Definir", mensagem, 0, 0, 0, "");
    }
    p.Encerrar();
  }
}

void dados::BaseDados::BASE_Refresh() {
  std::string local = BancoDados_Local;
  BASE_Definir(local, BancoDados_Senha, 0, -1, 0, 0, 0, 0);
}

void dados::BaseDados::Outros_Buscar_Dados_CFG() {
  MinhaUN = 1;
  VersaoBase = "";
  if (Existe_Campo("TABELA_CONFIG", "MINHA_UN") == 0 ||
      Existe_Campo("TABELA_CONFIG", "VERSAO") == 0)
    return;
  int16_t tempo = 10;
  dao::RecordsetPtr rs = CONSULTA_Carregar("TABELA_CONFIG", 0, -1, tempo);
  if (!rs) return;
  if (rs->Eof() == 0) {
    const dao::Valor un = (*rs)["MINHA_UN"];
    MinhaUN = un.EhNulo() ? 1 : un.ComoInteger();
    const dao::Valor versao = (*rs)["Versao"];
    VersaoBase = versao.EhNulo() ? "" : texto::Esquerda(versao.ComoTexto(), 2);
    if (!VersaoBase.empty() && VersaoBase.back() == '.')
      VersaoBase = texto::Esquerda(VersaoBase, 1);
  }
  rs->Close();
}

std::string dados::BaseDados::Outros_BuscarNumeroMaquinas() { return "99"; }

int16_t dados::BaseDados::Outros_Arquivos_ExisteDiretorio(std::string vDiretorio) {
  return ExisteDiretorio(vDiretorio);
}

int16_t dados::BaseDados::Outros_Arquivos_ExisteArquivo(const std::string& vPath) {
  return ExisteArquivo(vPath);
}

std::string dados::BaseDados::Outros_Arquivos_RetornaBanco(const std::string& vLocalBanco) {
  const size_t barra = vLocalBanco.find_last_of('/');
  return barra == std::string::npos ? vLocalBanco : vLocalBanco.substr(barra + 1);
}

void dados::BaseDados::pExcluirArquivoLocal(const std::string& vArquivo) {
  std::error_code ignorado;
  std::filesystem::remove(dados::NaPastaAtual(vArquivo), ignorado);
}

std::string dados::BaseDados::Retorna_Parametro_Conexao(const std::string& vConexao,
                                                        const std::string& vChave) {
  const size_t inicio = vConexao.find(vChave);
  if (vChave.empty() || inicio == std::string::npos) return "";
  // A value between braces (a password holding ";") is taken whole, as the
  // driver reads it.
  if (vChave.back() == '=' && vConexao.compare(inicio + vChave.size(), 1, "{") == 0) {
    std::vector<dao::conexao::Item> itens = dao::conexao::Itens(vConexao.substr(inicio));
    if (!itens.empty()) return itens.front().valor;
  }
  std::string resto = vConexao.substr(inicio);
  const size_t fim = resto.find(';');
  if (fim != std::string::npos) resto = resto.substr(0, fim);
  return resto.substr(vChave.size());
}

int16_t dados::BaseDados::Vinculo_Diferente(std::string vArquivo, std::string vConexao) {
  dao::DatabasePtr db;
  int16_t diferente = -1;
  try {
    db = dao::DBEngine().OpenDatabase(dados::NaPastaAtual(vArquivo), 0, 0, BancoDados_Senha);
    const std::string conexao = db->TableDefs().Item("TABELA_CONFIG")->Connect();
    diferente =
        texto::Maiusculas(texto::Aparar(conexao)) == texto::Maiusculas(texto::Aparar(vConexao))
            ? 0
            : -1;
  } catch (...) {
    diferente = -1;
  }
  dao::FecharSemErro(db);
  return diferente;
}
