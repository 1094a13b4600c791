// The links of a SQL Server front-end.
//
// A link is a table definition of the front-end file named as the server
// table, with the same source table name, the connect string of the
// front-end's TABELA_CONFIG link and the attributes dbAttachSavePWD.

#include <optional>
#include <string>

#include "data/caminho.h"
#include "engine/dao.h"
#include "engine/importacao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/texto.h"
#include "schema/esquema.h"

namespace esquema {

namespace {

constexpr const char* kListaServidor = "SELECT * FROM sysobjects WHERE xtype='U' ORDER BY NAME";

}  // namespace

void Executor::Vincular(const std::string& vTabela) {
  dao::DatabasePtr& BancoDados = base_.BancoDados;
  if (base_.TipoBancoDados != dados::BaseDados::kBancoSQLServer) return;
  if (!BancoDados) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
  auto& definicoes = BancoDados->TableDefs();
  const std::string conexao = definicoes.Item("TABELA_CONFIG")->Connect();
  auto vinculo = BancoDados->CreateTableDef(vTabela, dao::dbAttachSavePWD, vTabela, conexao);
  definicoes.Append(vinculo);
  definicoes.Refresh();
}

void Executor::AtualizarVinculos() {
  dao::DatabasePtr& BancoDados = base_.BancoDados;
  if (!BancoDados || base_.TipoBancoDados == dados::BaseDados::kBancoAccess) return;

  enum class Ponto { Atualizar, Listar };
  Ponto ponto = Ponto::Atualizar;
  bool vinculou = false;
  std::string atualizando;  // the link being refreshed; empty after the refresh pass
  std::string lida;         // the server table read in the listing pass
  dao::RecordsetPtr lista;
  bool reabrindo = false;

  for (;;) {
    try {
      if (ponto == Ponto::Atualizar) {
        auto& definicoes = BancoDados->TableDefs();
        for (int32_t i = 0; i < definicoes.Count(); ++i) {
          auto definicao = definicoes.Item(i);
          atualizando = definicao->Name();
          // Only links are refreshed: a local table of the front-end would fail
          // as an invalid operation and be deleted with its rows.
          if (texto::Maiusculas(atualizando).starts_with("TABELA_") &&
              !texto::Aparar(definicao->Connect()).empty()) {
            definicao->RefreshLink();
          }
        }
        atualizando.clear();
        ponto = Ponto::Listar;
      }

      lista = base_.CONSULTA_Carregar(kListaServidor, 0, -1, 270);
      while (lista->Eof() == 0) {
        lida = (*lista)["Name"].TextoOuVazio();
        BancoDados->TableDefs().Item(lida);
        lista->MoveNext();
      }
      lista->Close();
      lista.reset();
      if (!vinculou) return;

      // The local copy now holds the new links: it replaces the shared file
      // and is opened again. An Access front-end is never written: the
      // copy alone keeps them.
      reabrindo = true;
      BancoDados->Close();
      BancoDados.reset();
      std::optional<plataforma::Erro> falhaDaCopia;
      try {
        if (!dao::ArquivoDoAccess(dados::NaPastaAtual(base_.BancoOriginalLocal())))
          plataforma::Atual().CopiarArquivo(base_.BancoCopiaLocal(), base_.BancoOriginalLocal());
      } catch (const plataforma::Erro& e) {
        falhaDaCopia = e;
      }
      std::string local = base_.BancoCopiaLocal();
      base_.BASE_Definir(local, base_.BancoDados_Senha, -1, -1, -1, 0, 0, 0);
      if (falhaDaCopia) throw *falhaDaCopia;
      return;
    } catch (const std::exception&) {
      const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
      dao::FecharSemErro(lista);
      const bool noRefresh = ponto == Ponto::Atualizar && !atualizando.empty();
      if (!reabrindo &&
          (erro.Numero == dao::kErroObjetoNaoEncontrado ||
           erro.Numero == dao::kErroOperacaoInvalida) &&
          noRefresh) {
        BancoDados->TableDefs().Delete(atualizando);
        continue;
      }
      if (!reabrindo && erro.Numero == dao::kErroItemNaoEncontrado && ponto == Ponto::Listar) {
        Vincular(lida);
        vinculou = true;
        continue;
      }
      base_.Erro_Carregar(erro);
      base_.Erro_Tratar(-1, "Camada_BaseDados.Est_Tabela_AtualizarVinculos", atualizando, 0, 0, 0,
                        "");
      return;
    }
  }
}

}  // namespace esquema
