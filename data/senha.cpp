// Password migration of the database file and the hand-over to the upgrade
// program for databases older than version 7.
#include <optional>
#include <vector>

#include "data/caminho.h"
#include "data/configuracao.h"
#include "data/globais.h"
#include "platform/plataforma.h"
#include "platform/texto.h"
#include "util/rotinas.h"

namespace {

constexpr const char* kCRLF = "\r\n";

// A connect-string password (";pwd=secret") without its prefix.
std::string SenhaNua(const std::string& conexao) {
  // The prefix is matched in any letter case, so ";PWD=abc" gives "abc"; a text without it comes
  // back whole. `NewPassword` takes bare passwords, not connect strings.
  const std::string prefixo = ";pwd=";
  if (texto::IguaisSemCaixa(texto::Esquerda(conexao, 5), prefixo)) return conexao.substr(5);
  return conexao;
}

}  // namespace

void dados::BaseDados::Trocar_Senha_Base(std::string vLocal, std::string vSenha) {
  dao::Motor& motor = dao::DBEngine();
  plataforma::Plataforma& p = plataforma::Atual();
  const std::string arquivo = dados::NaPastaAtual(vLocal);
  std::optional<plataforma::Erro> falha;
  try {
    dao::DatabasePtr db = motor.OpenDatabase(arquivo, 0, 0, vSenha);
    db->Close();
    return;
  } catch (const plataforma::Erro& e) {
    falha = e;
  }

  std::vector<std::string> antigas;
  size_t tentadas = 0;
  while (falha->Numero == dao::kErroSenhaInvalida) {
    if (tentadas == 0) antigas = configuracao::SenhasAntigas();
    if (tentadas >= antigas.size()) {
      p.MsgBox("A base de dados do Brisvel não se encontra na versão 9!", plataforma::Botoes::OK,
               plataforma::Icone::Erro);
      p.Encerrar();
    }
    const std::string tentada = antigas[tentadas++];
    dao::DatabasePtr db;
    dao::FecharAoSair fechar(db);
    try {
      db = motor.OpenDatabase(arquivo, -1, 0, tentada);
    } catch (const plataforma::Erro& e) {
      falha = e;
      continue;
    }
    try {
      bool temConfig = true;
      try {
        db->TableDefs().Item("TABELA_CONFIG");
      } catch (const plataforma::Erro&) {
        temConfig = false;
      }
      if (!temConfig) {
        db->NewPassword(SenhaNua(tentada), SenhaNua(vSenha));
        return;
      }
      dao::RecordsetPtr rs =
          db->OpenRecordset("SELECT Versao FROM TABELA_CONFIG", dao::dbOpenSnapshot);
      if (rs->Eof()) {
        rs->Close();
        return;
      }
      const dao::Valor versao = (*rs)["Versao"];
      if (versao.EhNulo()) plataforma::LevantarErroPadrao(plataforma::kUsoInvalidoDeNulo);
      const int16_t principal = dao::Valor(texto::Esquerda(versao.ComoTexto(), 1)).ComoInteger();
      rs->Close();
      if (principal < 7) {
        db->Close();
        db.reset();
        std::string base;
        Atualizar_6x7(base);
        return;
      }
      db->NewPassword(SenhaNua(tentada), SenhaNua(vSenha));
      return;
    } catch (const plataforma::Erro& e) {
      falha = e;
      break;
    }
  }

  if (falha->Numero == dao::kErroAbertoExclusivo) {
    p.MsgBox("Não foi possível atualizar a versão da base " + vLocal + kCRLF +
                 "Certifique-se que ninguém esteja utilizando este arquivo!",
             plataforma::Botoes::OK, plataforma::Icone::Erro);
    p.Encerrar();
  }
  throw *falha;
}

void dados::BaseDados::Atualizar_6x7(std::string& vBase) {
  plataforma::Plataforma& p = plataforma::Atual();
  try {
    if (texto::Aparar(vBase).empty()) vBase = gBaseAtual;
    if (vBase.find('/') == std::string::npos) vBase = gCaminhoSistema + "/" + vBase;
    if (dados::GlobalExiste()) dados::LiberarGlobal();
    const std::string programa = gCaminhoSistema + "/Dlls/" + "Renovabase6x7.DLL";
    if (ExisteArquivo(programa) != 0) {
      p.IniciarPrograma(programa, vBase);
    } else {
      p.MsgBox("Não foi encontrada a DLL de conversão do banco de dados.", plataforma::Botoes::OK,
               plataforma::Icone::Erro);
    }
  } catch (const std::exception&) {
    const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
    p.MsgBox("Error n°:" + std::to_string(e.Numero) + " (" + e.Descricao +
                 ") em Camada_BaseDados.Atualizar_6x7",
             plataforma::Botoes::OK, plataforma::Icone::Erro);
    return;
  }
  p.Encerrar();
}
