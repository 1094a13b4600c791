// The job of Converte: survey, counts, and the update run with its export.
#include "app/trabalho.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/execucao.h"
#include "app/marcacao.h"
#include "app/retencao.h"
#include "app/valores_anteriores.h"
#include "camada/camada_basedados.h"
#include "data/configuracao.h"
#include "platform/arquivos.h"
#include "platform/plataforma.h"
#include "platform/pulso.h"
#include "platform/regional.h"
#include "platform/texto.h"
#include "util/rotinas.h"

namespace {

// Why the work cannot write where it must: the folder of the database (the
// export, the previous values, the copy and the locks go there) or, when the
// work writes it, the database file itself; nothing when both can be written.
std::optional<std::string> SemGravacao(const std::string& banco, bool gravaNoArquivo) {
  const std::string pasta = std::filesystem::path(banco).parent_path().string();
  std::string alvo;
  if (::access(pasta.c_str(), W_OK) != 0 && errno != ENOENT) {
    alvo = "A pasta \"" + pasta + "\"";
  } else if (gravaNoArquivo && ::access(banco.c_str(), W_OK) != 0 && errno != ENOENT) {
    alvo = "O arquivo \"" + banco + "\"";
  } else {
    return std::nullopt;
  }
  return alvo + " não permite gravação por este usuário: o banco de dados foi aberto só " +
         "para leitura e nenhum produto foi alterado.";
}

using plataforma::Botoes;
using plataforma::Icone;

// The errors of a database locked or kept busy by another user.
bool BaseOcupada(int32_t numero) {
  static constexpr int32_t kNumeros[] = {3008, 3046, 3072, 3158, 3186, 3187, 3188,
                                         3189, 3197, 3218, 3260, 3261, 3263, 3356};
  return std::find(std::begin(kNumeros), std::end(kNumeros), numero) != std::end(kNumeros);
}

constexpr char kCrLf[] = "\r\n";

constexpr char kConfirmacao[] =
    "As alterações que serão realizadas nos produtos dependem de informações que estão gravadas "
    "no cadastro dos seus produtos, como NCM e CEST, e são de inteira responsabilidade da sua "
    "empresa.\r\n\r\n"
    "A Vorpa se isenta de qualquer responsabilidade quanto as alterações que serão realizadas."
    "\r\n\r\n"
    "Você deseja continuar?\r\n\r\n"
    "Clique em SIM para iniciar\r\n"
    "Clique em NÃO caso não concorde";

constexpr char kCabecalhoExportacao[] =
    "Código;Descrição;NCM;CEST;Estoque;PreçoVenda;PreçoCompra;CustoMédio;";

std::string TextoErro(const plataforma::Erro& erro) {
  return std::to_string(erro.Numero) + " - " + erro.Descricao;
}

// "Estoque de ST.csv", written line by line in Windows-1252 with CR LF.
class ArquivoExportacao {
 public:
  void Abrir(const std::string& caminho, int modo) { arquivo_.Abrir(caminho, modo); }
  void EscreverLinha(const std::string& linha) {
    bytes_.clear();
    texto::AcrescentarWindows1252(linha, bytes_);
    bytes_ += kCrLf;
    arquivo_.Escrever(bytes_);
  }
  void Fechar() { arquivo_.Fechar(); }
  void FecharIgnorandoFalha() noexcept { arquivo_.FecharIgnorandoFalha(); }

 private:
  plataforma::ArquivoSaida arquivo_;
  std::string bytes_;
};

// A name beside the database file for its copy: "Brisvel - copia <carimbo>.mdb",
// with " (2)", " (3)"... when taken.
std::string NomeDaCopia(const std::string& banco) {
  namespace fs = std::filesystem;
  const fs::path caminho(banco);
  const std::string base =
      caminho.stem().string() + " - copia " + valores_anteriores::Carimbo(regional::Agora());
  for (int n = 1;; ++n) {
    const fs::path nome =
        caminho.parent_path() /
        (base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + caminho.extension().string());
    std::error_code erro;
    if (!fs::exists(nome, erro) || n > 1000) return nome.string();
  }
}

}  // namespace

std::string LinhasDoServidor(const plataforma::Erro& erro) {
  if (erro.Numero != dao::kErroODBC) return "";
  const std::vector<dao::ErroDoMotor>& lista = dao::DBEngine().Errors();
  std::string linhas;
  for (const dao::ErroDoMotor& e : lista) {
    if (e.Number == dao::kErroODBC) continue;
    linhas += kCrLf + std::to_string(e.Number) + " - " + e.Description;
  }
  if (linhas.empty()) return "";
  return std::string(kCrLf) + kCrLf + "Erros do servidor:" + linhas;
}

std::string CondicaoDoItem(const std::string& textoItem) {
  return execucao::CondicaoDoPar(catalogo::LerItem(catalogo::SemContagem(textoItem)));
}

namespace {

void AcrescentarTexto(std::string& linha, const dao::FieldPtr& campo) {
  const dao::Valor v = campo->Value();
  if (v.EhNulo()) return;
  linha += v.ComoTexto();
}

void AcrescentarEntreApostrofos(std::string& linha, const dao::FieldPtr& campo) {
  linha += '\'';
  AcrescentarTexto(linha, campo);
  linha += "';";
}

// A quantity in the plain regional form, a price with two decimals.
void AcrescentarNumero(std::string& linha, const dao::FieldPtr& campo, bool moeda) {
  const dao::Valor v = campo->Value();
  if (!v.EhNulo()) {
    if (moeda) {
      regional::AcrescentarNumeroFormatado(linha, v.ComoDuplo(), 2);
    } else {
      regional::AcrescentarTextoNumero(linha, v.ComoDuplo());
    }
  }
  linha += ';';
}

}  // namespace

LinhasExportacao::LinhasExportacao(dao::Recordset& produtos) {
  dao::Colecao<dao::Field>& campos = produtos.Fields();
  descricao_ = campos.Item("descricao");
  codigo_ = campos.Item("Codigo");
  ncm_ = campos.Item("NCM");
  cest_ = campos.Item("CEST");
  estoque_ = campos.Item("qt_estoque");
  precoVenda_ = campos.Item("Preco_Venda");
  precoCompra_ = campos.Item("Preco_Compra");
  custoMedio_ = campos.Item("Custo_Medio");
}

const std::string& LinhasExportacao::Linha() {
  // The description is read first, then the fields in the line's order: of
  // two values that cannot be written, the first read is the one that raises.
  descricao_texto_.clear();
  AcrescentarTexto(descricao_texto_, descricao_);
  std::replace(descricao_texto_.begin(), descricao_texto_.end(), ';', ',');
  linha_.clear();
  AcrescentarEntreApostrofos(linha_, codigo_);
  // A spreadsheet would read these as a formula.
  if (!descricao_texto_.empty() &&
      std::string_view("=+-@").find(descricao_texto_.front()) != std::string_view::npos)
    linha_ += '\'';
  linha_ += descricao_texto_;
  linha_ += ';';
  AcrescentarEntreApostrofos(linha_, ncm_);
  AcrescentarEntreApostrofos(linha_, cest_);
  AcrescentarNumero(linha_, estoque_, false);
  AcrescentarNumero(linha_, precoVenda_, true);
  AcrescentarNumero(linha_, precoCompra_, true);
  AcrescentarNumero(linha_, custoMedio_, true);
  return linha_;
}

std::string LinhaExportacao(dao::Recordset& produto) { return LinhasExportacao(produto).Linha(); }

Trabalho::Trabalho(Camada_BaseDados& bd, AndamentoTrabalho& andamento,
                   plataforma::Plataforma& plataforma)
    : bd_(bd), andamento_(andamento), plataforma_(plataforma) {}

std::string Trabalho::NaPastaAtual(const std::string& nome) {
  std::string pasta = plataforma_.PastaAtual();
  if (!pasta.empty() && pasta.back() == '/') pasta.pop_back();
  return pasta + "/" + nome;
}

void Trabalho::AbrirBaseDados() {
  std::string local = kArquivoBanco;
  bd_.BASE_Definir(local, gSenhaConexao, 0, -1, 0, 0, 0, 0);
  // A journal of another database put aside by the engine is said once.
  if (bd_.BancoDados) {
    for (const std::string& aviso : bd_.BancoDados->Avisos())
      plataforma_.MsgBox(aviso, Botoes::OK, Icone::Aviso);
  }
}

void Trabalho::AbrirSeFechada() {
  if (!bd_.BancoDados) AbrirBaseDados();
}

std::unique_ptr<trava_execucao::Trava> Trabalho::TomarTravaDaExecucao() {
  const std::string banco = NaPastaAtual(kArquivoBanco);
  // A database opened read-only for want of permission: said before
  // anything is tried, instead of whatever failure the first write meets.
  if (const std::optional<std::string> motivo =
          SemGravacao(banco, bd_.TipoBancoDados != Camada_BaseDados::kBancoSQLServer)) {
    plataforma_.MsgBox(*motivo, Botoes::OK, Icone::Erro);
    return nullptr;
  }
  long dono = 0;
  std::unique_ptr<trava_execucao::Trava> trava = trava_execucao::Adquirir(banco, &dono);
  if (!trava) {
    plataforma_.MsgBox(trava_execucao::MensagemOcupado(banco, dono), Botoes::OK, Icone::Erro);
  }
  return trava;
}

bool Trabalho::Levantamento(const std::vector<ItemLista>& itens) {
  andamento_.DefinirIndeterminado(true);
  AbrirBaseDados();
  dao::RecordsetPtr rs;
  try {
    gSQL = "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE " +
           bd_.Con_IsNull("CEST", -1) + " AND CEST <> '' GROUP BY NCM, CEST";
    rs = bd_.CONSULTA_Carregar(gSQL, 0, -1, 270);
    andamento_.DefinirIndeterminado(false);
    if (!rs->Eof()) {
      const int32_t maximo = static_cast<int32_t>(itens.size());
      andamento_.ProgressoLevantamento(0, maximo);
      MarcarPelosGrupos(itens, *rs);
      andamento_.ProgressoLevantamento(maximo, maximo);
      andamento_.DefinirItemAtual(0);
    }
    rs->Close();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    dao::FecharSemErro(rs);
    plataforma_.MsgBox("Erro " + TextoErro(erro) + LinhasDoServidor(erro), Botoes::OK, Icone::Erro);
    return false;
  }
  return true;
}

void Trabalho::MarcarPelosGrupos(const std::vector<ItemLista>& itens, dao::Recordset& grupos) {
  // An item text that cannot be read stops the survey there: the items before
  // it are marked by the groups, as if each had been tested in turn.
  std::vector<catalogo::ItemLido> pares;
  std::optional<plataforma::Erro> falha;
  for (const ItemLista& item : itens) {
    try {
      pares.push_back(catalogo::LerItem(item.Texto));
    } catch (const plataforma::Erro& e) {
      falha = e;
      break;
    }
  }
  marcacao::Indice indice(pares);
  // A recordset's field follows the current row: look the two up once.
  const dao::FieldPtr campoNcm = grupos.Fields().Item("NCM");
  const dao::FieldPtr campoCest = grupos.Fields().Item("CEST");
  size_t restantes = pares.size();
  for (; !grupos.Eof() && restantes > 0; grupos.MoveNext()) {
    const dao::Valor ncm = campoNcm->Value();
    const dao::Valor cest = campoCest->Value();
    if (ncm.EhNulo() || cest.EhNulo()) continue;
    for (const int i : indice.Marcados(ncm.ComoTexto(), cest.ComoTexto())) {
      if (itens[i].Marcado) continue;
      andamento_.Marcar(i);
      --restantes;
    }
  }
  if (falha) throw *falha;
}

std::vector<Trabalho::ContagemPrevia> Trabalho::Previa(const std::vector<ItemLista>& itens) {
  AbrirSeFechada();
  // Counts read from a damaged file would be worth nothing.
  bd_.BancoDados->VerificarIntegridade();
  std::vector<ContagemPrevia> contagens;
  for (size_t i = 0; i < itens.size(); ++i) {
    if (!itens[i].Marcado) continue;
    dao::RecordsetPtr rs = bd_.CONSULTA_Carregar(
        "SELECT COUNT(*) AS QUANTOS FROM TABELA_PRO WHERE " + CondicaoDoItem(itens[i].Texto), 0, -1,
        270);
    const dao::Valor quantos = (*rs)["QUANTOS"];
    rs->Close();
    contagens.push_back({static_cast<int>(i), quantos.EhNulo() ? 0 : quantos.ComoInteiro()});
  }
  return contagens;
}

bool Trabalho::Confirmar() {
  if (plataforma_.MsgBox(kConfirmacao, Botoes::SimNao, Icone::Pergunta) !=
      plataforma::kRespostaSim) {
    andamento_.Resultado(ResultadoExecucao::Recusada);
    return false;
  }
  return true;
}

std::unique_ptr<trava_execucao::Trava> Trabalho::TravaParaExecutar() {
  std::unique_ptr<trava_execucao::Trava> trava;
  try {
    trava = TomarTravaDaExecucao();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    andamento_.Resultado(ResultadoExecucao::Falhou);
    plataforma_.MsgBox("Ocorreu o erro " + TextoErro(erro) + kCrLf + "Converte.cmdLimpaDB_Click");
    andamento_.DesabilitarIniciar();
    return nullptr;
  }
  if (!trava) andamento_.Resultado(ResultadoExecucao::Falhou);
  return trava;
}

void Trabalho::Executar(const std::vector<ItemLista>& itens, bool industria, bool semCopia) {
  ArquivoExportacao arquivo;
  std::optional<std::string> situacaoPreparada;
  int64_t total = 0;
  try {
    AbrirSeFechada();

    andamento_.IniciarProgresso(static_cast<int32_t>(itens.size()));

    if (!ConferirBase() || !PrepararDesfazer(itens, semCopia)) {
      andamento_.Resultado(ResultadoExecucao::Falhou);
      andamento_.DesabilitarIniciar();
      return;
    }

    // Only a run that starts replaces the export of the one before.
    arquivo.Abrir(NaPastaAtual(kArquivoExportacao),
                  plataforma::ModoDoBanco(NaPastaAtual(kArquivoBanco)));
    arquivo.EscreverLinha(kCabecalhoExportacao);

    // The run shows its own line; the one the preparation left comes back at
    // the end.
    situacaoPreparada = andamento_.Situacao();
    andamento_.DefinirSituacao("Atualizando os produtos, aguarde...", true);
    andamento_.MudarFase(Fase::Execucao);

    bool interrompida = false;
    for (size_t i = 0; i < itens.size(); ++i) {
      if (itens[i].Marcado) {
        // Asked to stop: the items done stay done, each whole, and the
        // next is not begun.
        if (plataforma_.ParadaPedida()) {
          interrompida = true;
          break;
        }
        andamento_.DefinirItemAtual(static_cast<int>(i));
        const std::string base = catalogo::SemContagem(itens[i].Texto);
        const std::string condicao = execucao::CondicaoDoPar(catalogo::LerItem(base));

        execucao::AdicionarCampos(bd_, industria, regional::Hoje());
        bd_.EDITAR_Executar_UPDATE("TABELA_PRO", condicao, -1, 0, 270);

        const int32_t alterados = bd_.RegistrosAfetados;
        total += alterados;
        andamento_.ItemProcessado(static_cast<int>(i), base + catalogo::SufixoContagem(alterados));

        dao::RecordsetPtr rs =
            bd_.CONSULTA_Carregar("SELECT * FROM TABELA_PRO WHERE " + condicao, 0, -1, 270);
        std::optional<LinhasExportacao> linhas;
        while (!rs->Eof()) {
          if (!linhas) linhas.emplace(*rs);
          arquivo.EscreverLinha(linhas->Linha());
          rs->MoveNext();
          plataforma::Pulso();
        }
        rs->Close();
      }
      AvancarProgresso();
      plataforma::Pulso();
    }
    arquivo.Fechar();

    liberada_ = true;
    andamento_.LiberarBase();
    andamento_.DefinirSituacao(*situacaoPreparada, false);
    andamento_.DesabilitarIniciar();
    if (interrompida) {
      // No final message and no removal of older safety files: the caller
      // tells what was done and how to undo it.
      andamento_.Resultado(ResultadoExecucao::Interrompida);
      return;
    }

    std::string mensagem = "Operação finalizada.\r\n\r\n";
    if (total < 1) {
      mensagem += "Nenhum produto foi alterado.";
    } else {
      mensagem += std::to_string(total) +
                  " produtos foram alterados.\r\n\r\n"
                  "O arquivo 'Estoque de ST.csv' foi gerado com a lista dos produtos que foram "
                  "alterados e o seus respectivos estoques.";
    }
    andamento_.Resultado(ResultadoExecucao::Concluida);
    plataforma_.MsgBox(mensagem);
    // Only a run that has completed may take older safety files away.
    if (!arquivoValoresAnteriores_.empty()) RemoverCopiasAntigas();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    andamento_.Resultado(ResultadoExecucao::Falhou);
    // A failed UPDATE leaves its pairs in the shared list; the next run must
    // not send them again.
    if (!liberada_) bd_.EDITAR_Limpar();
    if (situacaoPreparada) andamento_.DefinirSituacao(*situacaoPreparada, false);
    // A failed UPDATE changed nothing: when another user's lock stopped the
    // run before any product changed, the message says so.
    plataforma_.MsgBox(
        "Ocorreu o erro " + TextoErro(erro) + kCrLf + "Converte.cmdLimpaDB_Click" +
        LinhasDoServidor(erro) +
        (total == 0 && BaseOcupada(erro.Numero) ? "\r\n\r\nNenhum produto foi alterado." : ""));
    arquivo.FecharIgnorandoFalha();
    andamento_.DesabilitarIniciar();
  }
}

bool Trabalho::ConferirBase() {
  const std::string banco = bd_.BancoDados->Name();
  // Under the run lock no other run is copying: what a killed one left goes.
  if (bd_.TipoBancoDados == 0)
    dao::RemoverCopiasInterrompidas(std::filesystem::path(banco).parent_path().string());
  try {
    // The indexes of the table the run writes are compared with it too: an
    // UPDATE through a damaged index would damage the file further.
    bd_.BancoDados->VerificarIndices({"TABELA_PRO"});
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    plataforma_.MsgBox("O banco de dados '" + std::filesystem::path(banco).filename().string() +
                           "' está danificado e precisa ser reparado antes da "
                           "atualização.\r\n\r\nErro " +
                           TextoErro(erro) + "\r\n\r\nNenhum produto foi alterado.",
                       Botoes::OK, Icone::Erro);
    return false;
  }
  if (bd_.TipoBancoDados != 0) return true;
  // Another program in the middle of a write would make the first UPDATE
  // fail after the previous values, the copy and the emptied export: an
  // UPDATE that changes no row waits for the write lock as the run's would,
  // and lets it go at once, before anything is written.
  try {
    bd_.BancoDados->Execute("UPDATE TABELA_PRO SET CODIGO = CODIGO WHERE 1 = 0");
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    if (!BaseOcupada(erro.Numero)) throw;
    plataforma_.MsgBox(
        "A movimentação não pode ser efetuada pois a base de dados está "
        "ocupada!\r\n\r\nErro " +
            TextoErro(erro) + "\r\n\r\nNenhum produto foi alterado.",
        Botoes::OK, Icone::Aviso);
    return false;
  }
  return true;
}

bool Trabalho::PrepararDesfazer(const std::vector<ItemLista>& itens, bool semCopia) {
  arquivoValoresAnteriores_.clear();
  copiaBanco_.clear();
  andamento_.ArquivosDeSeguranca(arquivoValoresAnteriores_, copiaBanco_);
  std::vector<catalogo::ItemLido> pares;
  for (const ItemLista& item : itens) {
    if (item.Marcado) pares.push_back(catalogo::LerItem(catalogo::SemContagem(item.Texto)));
  }
  // Nothing marked: the run changes nothing, so there is nothing to keep.
  if (pares.empty()) return true;

  const std::string situacaoAntes = andamento_.Situacao();
  const auto mostrar = [&](const std::string& situacao) {
    andamento_.DefinirSituacao(situacao, true);
    plataforma::Pulso();
  };
  const auto falhar = [&](const std::string& mensagem) {
    andamento_.DefinirIndeterminado(false);
    mostrar(situacaoAntes);
    plataforma_.MsgBox(mensagem, Botoes::OK, Icone::Erro);
    return false;
  };

  andamento_.DefinirIndeterminado(true);
  mostrar("Gravando os valores anteriores dos produtos, aguarde...");
  const std::string caminho = NaPastaAtual(valores_anteriores::kArquivo);
  try {
    valores_anteriores::Gravar(bd_, pares, caminho,
                               plataforma::ModoDoBanco(NaPastaAtual(kArquivoBanco)));
    arquivoValoresAnteriores_ = caminho;
    andamento_.ArquivosDeSeguranca(arquivoValoresAnteriores_, copiaBanco_);
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    return falhar(std::string("Não foi possível gravar o arquivo '") +
                  valores_anteriores::kArquivo +
                  "' com os valores atuais dos produtos.\r\n\r\nErro " + TextoErro(erro) +
                  LinhasDoServidor(erro) + "\r\n\r\nNenhum produto foi alterado.");
  }
  if (bd_.TipoBancoDados != Camada_BaseDados::kBancoAccess || semCopia) {
    andamento_.DefinirIndeterminado(false);
    mostrar(situacaoAntes);
    return true;
  }
  mostrar("Fazendo a cópia de segurança do banco de dados, aguarde...");
  try {
    const std::string copia = NomeDaCopia(bd_.BancoDados->Name());
    dao::CopiarBancoParaArquivo(bd_.BancoDados, copia);
    copiaBanco_ = copia;
    andamento_.ArquivosDeSeguranca(arquivoValoresAnteriores_, copiaBanco_);
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    return falhar("Não foi possível fazer a cópia de segurança do banco de dados.\r\n\r\nErro " +
                  TextoErro(erro) + "\r\n\r\nNenhum produto foi alterado.");
  }
  andamento_.DefinirIndeterminado(false);
  mostrar("Cópia de segurança do banco de dados: " +
          std::filesystem::path(copiaBanco_).filename().string());
  return true;
}

void Trabalho::RemoverCopiasAntigas() {
  std::string falhas;
  try {
    const int manter = configuracao::ManterCopias();
    for (const std::string& falha : retencao::Aplicar(NaPastaAtual(kArquivoBanco), manter).Falhas)
      falhas += kCrLf + falha;
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    falhas = kCrLf + plataforma::ErroDaExcecaoAtual().Descricao;
  }
  if (!falhas.empty()) {
    plataforma_.MsgBox(
        "Não foi possível remover as cópias de segurança antigas desta pasta:" + falhas, Botoes::OK,
        Icone::Aviso);
  }
}
