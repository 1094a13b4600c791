// converte-lote: the job of the window Converte from a terminal, on the same
// window logic, with the console platform for its messages and questions.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/converte.h"
#include "app/lote/opcoes.h"
#include "app/valores_anteriores.h"
#include "camada/camada_basedados.h"
#include "platform/console.h"
#include "platform/erro.h"
#include "platform/linha_comando.h"
#include "platform/plataforma.h"
#include "platform/pulso.h"
#include "platform/texto.h"

namespace {

constexpr const char* kAjuda =
    "Uso: converte-lote [opções]\n"
    "\n"
    "Faz o trabalho da janela \"Alterar produtos por NCM x CEST\" sem janela: abre\n"
    "\"Brisvel.mdb\" na pasta de trabalho, marca os pares NCM x CEST que os produtos\n"
    "possuem, pede a confirmação, atualiza os produtos dos pares marcados e grava\n"
    "\"Estoque de ST.csv\" na mesma pasta.\n"
    "\n"
    "Opções:\n"
    "  --pasta PASTA        trabalha em PASTA (por padrão, a pasta atual)\n"
    "  --marcar \"NCM - CEST\"\n"
    "                       marca exatamente os itens com esse texto, como a lista\n"
    "                       os mostra (ex.: \"8517 - 2111000\"), no lugar das marcas\n"
    "                       do levantamento; pode ser repetida\n"
    "  --todos              marca todos os itens do catálogo\n"
    "  --cfop-industria     marca a opção \"Colocar CFOP de Indústria\" (5.101/6.101\n"
    "                       no lugar de 5.102/6.102)\n"
    "  --sim                responde Sim à confirmação, sem perguntar\n"
    "  --previa             só mostra, para cada item marcado, quantos produtos a\n"
    "                       atualização alteraria, e o total; nada é alterado\n"
    "  --sem-copia          não faz a cópia do banco de dados antes da atualização\n"
    "                       (para quem tem a sua própria cópia de segurança); o\n"
    "                       arquivo dos valores anteriores é gravado assim mesmo\n"
    "  --lista ARQUIVO      usa os pares NCM x CEST do arquivo de lista ARQUIVO no\n"
    "                       lugar do catálogo embutido (um par por linha, \"NCM -\n"
    "                       CEST\"; linhas em branco e com \"#\" no começo são\n"
    "                       ignoradas; \"# titulo: ...\" na primeira linha dá o\n"
    "                       decreto do cabeçalho)\n"
    "  --exportar-lista     mostra o catálogo embutido (ou o de --lista) no formato\n"
    "                       do arquivo de lista, para servir de ponto de partida\n"
    "  --desfazer ARQUIVO   devolve aos produtos os valores gravados em ARQUIVO\n"
    "                       (o \"Estoque de ST - valores anteriores.csv\" de uma\n"
    "                       atualização) e mostra quantos foram restaurados e os\n"
    "                       códigos não encontrados; rodar de novo não muda nada\n"
    "  --help               mostra esta ajuda\n"
    "  --version            mostra a versão do programa\n"
    "\n"
    "Antes do primeiro UPDATE, a atualização grava \"Estoque de ST - valores\n"
    "anteriores.csv\" na mesma pasta com os valores atuais dos campos que serão\n"
    "alterados (o arquivo de uma atualização anterior é mantido com a data e a\n"
    "hora no nome) e, num banco local, uma cópia do banco de dados ao lado dele\n"
    "(\"Brisvel - copia AAAA-MM-DD HH-MM-SS.mdb\", aberta com a mesma senha), a não\n"
    "ser com --sem-copia. Sem esse arquivo ou essa cópia a atualização não começa;\n"
    "sem nenhum item marcado, nenhum dos dois é feito. Depois de uma atualização\n"
    "concluída ficam na pasta só as 5 cópias e os 5 arquivos de valores anteriores\n"
    "mais novos (manter_copias= no arquivo de configurações ou\n"
    "CONVERTE_MANTER_COPIAS; 0 guarda todos).\n"
    "\n"
    "Num terminal, o levantamento, a preparação, a atualização e --desfazer\n"
    "mostram o seu andamento e o tempo decorrido numa linha que some ao terminar.\n"
    "\n"
    "Sem --sim a confirmação é perguntada no terminal, mesmo com a saída\n"
    "redirecionada para um arquivo (que recebe a pergunta e a resposta); sem\n"
    "terminal, vale a resposta padrão, Não. A senha do banco vem da configuração\n"
    "(CONVERTE_SENHA ou o arquivo converte/senhas.conf da pasta de configurações\n"
    "do usuário).\n"
    "\n"
    "Ctrl+C (ou SIGTERM) durante a atualização termina o item que está sendo\n"
    "gravado e para antes do próximo: os itens processados e o comando\n"
    "--desfazer que devolve os valores anteriores são mostrados. Um segundo\n"
    "Ctrl+C cancela a instrução que espera o servidor SQL Server, se houver, ou\n"
    "encerra na hora.\n"
    "\n"
    "Saída: 0 quando a atualização terminou (ou quando nenhum item ficou marcado),\n"
    "1 quando parou numa falha (a mensagem da falha é mostrada), 2 para opções\n"
    "inválidas, 3 quando a confirmação foi recusada, 130 (Ctrl+C) ou 143\n"
    "(SIGTERM) quando foi interrompida. --previa e --desfazer saem com 0 quando\n"
    "terminam e 1 numa falha.\n";

// A stop asked for during the run (SIGINT, SIGTERM): the number of the
// signal, or 0. The run finishes the item it is writing and stops before the
// next; a second signal cancels a statement that waits for the server, or
// else ends the program at once, as it would have.
volatile std::sig_atomic_t gSinalParada = 0;

void AoSinalDeParada(int sinal) {
  if (gSinalParada == 0) {
    gSinalParada = sinal;
    return;
  }
  // A second one: the statement waited on is cancelled (the run then stops
  // as on any failure of the server), or the program ends as it would have.
  if (plataforma::EsperandoServidor()) {
    plataforma::PedirCancelamento();
    return;
  }
  ::signal(sinal, SIG_DFL);
  ::raise(sinal);
}

// Set by SIGWINCH: the progress line measures the terminal again.
volatile std::sig_atomic_t gLarguraMudou = 0;

void AoMudarLargura(int) { gLarguraMudou = 1; }

// The handlers of the stop signals while the update runs; the previous ones
// come back when it ends.
class SinaisDeParada {
 public:
  SinaisDeParada() {
    struct sigaction acao {};
    acao.sa_handler = AoSinalDeParada;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &acao, &anteriorInt_);
    ::sigaction(SIGTERM, &acao, &anteriorTerm_);
  }
  ~SinaisDeParada() {
    ::sigaction(SIGINT, &anteriorInt_, nullptr);
    ::sigaction(SIGTERM, &anteriorTerm_, nullptr);
  }
  SinaisDeParada(const SinaisDeParada&) = delete;
  SinaisDeParada& operator=(const SinaisDeParada&) = delete;

 private:
  struct sigaction anteriorInt_ {};
  struct sigaction anteriorTerm_ {};
};

// The columns of the terminal on standard output (80 when it does not say).
int LarguraTerminal() {
  struct winsize tamanho {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &tamanho) == 0 && tamanho.ws_col > 0)
    return tamanho.ws_col;
  return 80;
}

// The rows of that terminal (24 when it does not say).
int AlturaTerminal() {
  struct winsize tamanho {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &tamanho) == 0 && tamanho.ws_row > 0)
    return tamanho.ws_row;
  return 24;
}

// The columns `texto` takes (UTF-8: a character is one column).
int Colunas(const std::string& texto) {
  int n = 0;
  for (const char c : texto)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// `texto` cut to at most `colunas` characters (UTF-8: a character is one
// column, as every text of the program is).
std::string Ajustar(const std::string& texto, int colunas) {
  int contados = 0;
  for (size_t i = 0; i < texto.size(); ++i) {
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;
    if (contados == colunas) return texto.substr(0, i);
    ++contados;
  }
  return texto;
}

// While the window logic works, a line on the terminal that says the phase,
// what it is doing, how far it is and the time since the phase began; redrawn
// at most ten times a second from the work's pulses (and at once when the
// terminal changes its width), never wider than the terminal so that it never
// wraps, and cleared before any other output and when the work ends. Only
// when standard output is a terminal: a script or a file gets the same lines
// as before.
class ProgressoTerminal : public VisaoConverte {
 public:
  explicit ProgressoTerminal(Converte& janela) : janela_(janela) {
    anterior_ = plataforma::DefinirReceptorPulso([this] { Desenhar(false); });
    struct sigaction acao {};
    acao.sa_handler = AoMudarLargura;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &acao, &anteriorWinch_);
  }
  ~ProgressoTerminal() override {
    Limpar();
    ::sigaction(SIGWINCH, &anteriorWinch_, nullptr);
    plataforma::DefinirReceptorPulso(std::move(anterior_));
  }
  ProgressoTerminal(const ProgressoTerminal&) = delete;
  ProgressoTerminal& operator=(const ProgressoTerminal&) = delete;

  void OcupadoAlterado() override {
    // The clock restarts only when the phase really changes; a notification within the same phase
    // keeps the time already counted.
    if (janela_.FaseAtual() != fase_) {
      fase_ = janela_.FaseAtual();
      inicio_ = Agora();
    }
    if (janela_.Ocupado()) {
      Desenhar(true);
    } else {
      Limpar();
    }
  }
  // Drawn at once, so that a new Label2 is not held back by the time limit. Outside the work
  // Desenhar returns without output, so marking items while idle prints nothing.
  void EstadoAlterado() override { Desenhar(true); }

  // The undo of --desfazer, which is not a phase of the window.
  void IniciarRestauracao() {
    restaurando_ = true;
    inicio_ = Agora();
    Desenhar(true);
  }
  void TerminarRestauracao() {
    restaurando_ = false;
    Limpar();
  }

  // Takes the line off the terminal, so that other output starts clean.
  void Limpar() {
    MedirDeNovo();
    if (!desenhada_) return;
    std::cout << "\r\033[K" << std::flush;
    desenhada_ = false;
  }

 private:
  static double Agora() {
    // A steady clock, because only differences are used: setting the system's time during a run
    // does not disturb the elapsed time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // What the work is doing, in converte-lote's words where the window's
  // line speaks of its own buttons.
  std::string Situacao() const {
    if (gSinalParada != 0) return "parando depois deste item (de novo: para já)...";
    if (restaurando_) return "Restaurando os valores anteriores dos produtos...";
    const std::string situacao = janela_.LinhaDeSituacao();
    if (!situacao.empty() && situacao.rfind("Clique em", 0) != 0) return situacao;
    switch (janela_.FaseAtual()) {
      case Fase::Levantamento:
        return "Procurando os pares NCM x CEST dos produtos...";
      case Fase::Preparacao:
        return "Preparando a atualização...";
      case Fase::Execucao:
        return "Atualizando os produtos...";
      case Fase::Nenhuma:
        break;
    }
    return "";
  }

  // After SIGWINCH: the new width, and a line drawn wider than it taken off
  // whole. Terminals that rewrap their lines to the new width (most do)
  // have made it several rows, with the cursor on the last.
  void MedirDeNovo() {
    if (gLarguraMudou == 0) return;
    gLarguraMudou = 0;
    largura_ = LarguraTerminal();
    if (desenhada_ && colunasDesenhadas_ > largura_) {
      const int acima = (colunasDesenhadas_ - 1) / largura_;
      std::cout << "\r\033[" << acima << "A\033[J" << std::flush;
      desenhada_ = false;
    }
    redesenhar_ = true;
  }

  void Desenhar(bool jaAgora) {
    if (!janela_.Ocupado() && !restaurando_) return;
    MedirDeNovo();
    if (redesenhar_) {
      redesenhar_ = false;
      jaAgora = true;
    }
    const double agora = Agora();
    if (!jaAgora && agora - ultimo_ < 0.1) return;
    ultimo_ = agora;
    const char* nome = "";
    switch (restaurando_ ? Fase::Nenhuma : janela_.FaseAtual()) {
      case Fase::Levantamento:
        nome = "Levantamento";
        break;
      case Fase::Preparacao:
        nome = "Preparação";
        break;
      case Fase::Execucao:
        nome = "Atualização";
        break;
      case Fase::Nenhuma:
        if (!restaurando_) return;
        nome = "Restauração";
        break;
    }
    constexpr int kLargura = 20;
    std::string barra;
    if (restaurando_ || janela_.ProgressoIndeterminado() || janela_.Maximo() <= 0) {
      // A block that runs back and forth: the work goes on.
      const int passo = static_cast<int>((agora - inicio_) * 8) % (2 * (kLargura - 3));
      const int pos = passo < kLargura - 3 ? passo : 2 * (kLargura - 3) - passo;
      barra = std::string(static_cast<size_t>(pos), ' ') + "###" +
              std::string(static_cast<size_t>(kLargura - 3 - pos), ' ');
      barra = "[" + barra + "]";
    } else {
      const int cheio = static_cast<int>(int64_t{janela_.Valor()} * kLargura / janela_.Maximo());
      barra = "[" + std::string(static_cast<size_t>(cheio), '#') +
              std::string(static_cast<size_t>(kLargura - cheio), '.') + "] " +
              std::to_string(int64_t{janela_.Valor()} * 100 / janela_.Maximo()) + "%";
    }
    const int segundos = static_cast<int>(agora - inicio_);
    char tempo[16];
    std::snprintf(tempo, sizeof tempo, "%d:%02d", segundos / 60, segundos % 60);
    // Three columns short of the width: a line that fills the last column
    // leaves some terminals' cursor on the next row, and the terminal's own
    // "^C" after the line must not wrap it either.
    const std::string linha =
        Ajustar(std::string(nome) + " " + barra + " " + tempo + "  " + Situacao(), largura_ - 3);
    std::cout << "\r\033[K" << linha << std::flush;
    desenhada_ = true;
    colunasDesenhadas_ = Colunas(linha);
  }

  Converte& janela_;
  std::function<void()> anterior_;
  struct sigaction anteriorWinch_ {};
  Fase fase_ = Fase::Nenhuma;
  double inicio_ = Agora();
  double ultimo_ = 0;
  int largura_ = LarguraTerminal();
  int colunasDesenhadas_ = 0;
  bool desenhada_ = false;
  bool redesenhar_ = false;
  bool restaurando_ = false;
};

// The console platform of converte-lote: the run's confirmation answered with
// Yes when asked to; a question asked on the terminal even when standard
// output goes to a file (never into the file, where nobody would see it);
// the stop signals taken over once the run is confirmed.
class PlataformaLote : public plataforma::PlataformaConsole {
 public:
  bool responderSim = false;
  ProgressoTerminal* progresso = nullptr;
  // The last message shown with only OK: the run's final message.
  std::string ultimaMensagem;

  int16_t MsgBox(const std::string& texto, plataforma::Botoes botoes, plataforma::Icone icone,
                 const std::string& titulo) override {
    if (progresso) progresso->Limpar();
    const std::string mensagem = ComCaminho(texto);
    int16_t resposta;
    if (responderSim && botoes == plataforma::Botoes::SimNao) {
      responderSim = false;
      std::cout << TituloPrograma() << "\n"
                << texto::Substituir(mensagem, "\r\n", "\n") << "\nSim (--sim)\n"
                << std::flush;
      resposta = plataforma::kRespostaSim;
    } else if (botoes != plataforma::Botoes::OK && ::isatty(STDIN_FILENO) &&
               !(::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO))) {
      resposta = PerguntarNoTerminal(mensagem, botoes, icone, titulo);
    } else {
      resposta = PlataformaConsole::MsgBox(mensagem, botoes, icone, titulo);
    }
    if (botoes == plataforma::Botoes::OK) ultimaMensagem = mensagem;
    if (botoes == plataforma::Botoes::SimNao && resposta == plataforma::kRespostaSim && !sinais_)
      sinais_.emplace();
    return resposta;
  }

  bool ParadaPedida() override { return gSinalParada != 0; }

  // The window's failure message ("Ocorreu o erro 75 - Erro de acesso ao
  // caminho/arquivo" and the handler) names no file; on the terminal the
  // file or folder the error was about follows it.
  static std::string ComCaminho(const std::string& mensagem) {
    static constexpr char kInicio[] = "Ocorreu o erro ";
    if (mensagem.rfind(kInicio, 0) != 0) return mensagem;
    const char* numero = mensagem.c_str() + sizeof kInicio - 1;
    char* fim = nullptr;
    const long n = std::strtol(numero, &fim, 10);
    if (fim == numero || std::strncmp(fim, " - ", 3) != 0) return mensagem;
    const std::string caminho = plataforma::CaminhoDoUltimoErro(static_cast<int32_t>(n));
    if (caminho.empty() || mensagem.find(caminho) != std::string::npos) return mensagem;
    return mensagem + "\r\nArquivo: '" + caminho + "'";
  }

  // Gives the stop signals back to their previous handlers.
  void DevolverSinais() { sinais_.reset(); }

 private:
  // The question on the terminal the user types at, then the question and
  // its answer on standard output as well, so that a log says what was
  // answered.
  int16_t PerguntarNoTerminal(const std::string& mensagem, plataforma::Botoes botoes,
                              plataforma::Icone icone, const std::string& titulo) {
    std::ofstream terminal("/dev/tty");
    if (!terminal) return PlataformaConsole::MsgBox(mensagem, botoes, icone, titulo);
    std::streambuf* saida = std::cout.rdbuf(terminal.rdbuf());
    std::streambuf* erros = std::cerr.rdbuf(terminal.rdbuf());
    int16_t resposta;
    try {
      resposta = PlataformaConsole::MsgBox(mensagem, botoes, icone, titulo);
    } catch (...) {
      std::cout.rdbuf(saida);
      std::cerr.rdbuf(erros);
      throw;
    }
    terminal.flush();
    std::cout.rdbuf(saida);
    std::cerr.rdbuf(erros);
    const char* texto = "";
    switch (resposta) {
      case plataforma::kRespostaSim:
        texto = "Sim";
        break;
      case plataforma::kRespostaNao:
        texto = "Não";
        break;
      case plataforma::kRespostaRepetir:
        texto = "Repetir";
        break;
      case plataforma::kRespostaCancelar:
        texto = "Cancelar";
        break;
    }
    std::ostream& log = icone == plataforma::Icone::Erro ? std::cerr : std::cout;
    log << (titulo.empty() ? TituloPrograma() : titulo) << "\n"
        << texto::Substituir(mensagem, "\r\n", "\n") << "\n"
        << texto << " (respondido no terminal)\n"
        << std::flush;
    return resposta;
  }

  std::optional<SinaisDeParada> sinais_;
};

// `texto` as one word of a shell command line.
std::string ParaShell(const std::string& texto) {
  return "'" + texto::Substituir(texto, "'", "'\\''") + "'";
}

// The window's messages separate lines with CR LF; a terminal needs only the LF.
std::string NoTerminal(const std::string& texto) { return texto::Substituir(texto, "\r\n", "\n"); }

int ErroDeUso(const std::string& texto) { return linha_comando::ErroDeUso("converte-lote", texto); }

// The counts of a run, without running it.
int Previa(Converte& janela) {
  int64_t total = 0;
  std::cout << "Prévia (nada é alterado):\n";
  // The counts carry list indices, which give the text back through Itens(). A failure while
  // counting is not handled here: it reaches the handler in main, which prints it and exits with
  // 1.
  for (const Converte::ContagemPrevia& c : janela.Previa()) {
    std::cout << "  " << janela.Itens()[c.indice].Texto << " - " << c.quantos << " produto(s)\n";
    total += c.quantos;
  }
  std::cout << "Total: " << total << " produto(s) seriam alterados.\n";
  gBaseDados.Liberar();
  return 0;
}

int Desfazer(Converte& janela, const std::string& arquivo, ProgressoTerminal* progresso) {
  const std::unique_ptr<trava_execucao::Trava> trava = janela.TomarTravaDaExecucao();
  if (!trava) return 1;
  janela.AbrirBaseDados();
  valores_anteriores::Restauracao r;
  try {
    if (progresso) progresso->IniciarRestauracao();
    r = valores_anteriores::Restaurar(*gBaseDados, arquivo);
    if (progresso) progresso->TerminarRestauracao();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    if (progresso) progresso->TerminarRestauracao();
    const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
    std::cerr << "converte-lote: a restauração parou: " << plataforma::DescricaoComCaminho(e)
              << " (erro " << e.Numero << ")" << NoTerminal(LinhasDoServidor(e))
              << "\nNenhum produto foi alterado.\n";
    gBaseDados.Liberar();
    return 1;
  }
  gBaseDados.Liberar();
  std::cout << "Produtos restaurados: " << r.Restaurados << "\n";
  if (r.NaoEncontrados.empty()) {
    std::cout << "Códigos não encontrados: nenhum\n";
  } else {
    std::cout << "Códigos não encontrados (" << r.NaoEncontrados.size() << "):\n";
    for (const std::string& codigo : r.NaoEncontrados) std::cout << "  " << codigo << "\n";
  }
  return 0;
}

// The marks the options ask for, over those of the survey: all items, or
// exactly those named. An error text for a name the list does not hold.
std::optional<std::string> AplicarMarcas(Converte& janela, const lote::Opcoes& opcoes) {
  if (opcoes.todos) {
    janela.mnu_Marcar_Todos_Click();
  } else if (!opcoes.marcar.empty()) {
    const std::set<std::string> pedidos(opcoes.marcar.begin(), opcoes.marcar.end());
    std::set<std::string> achados;
    janela.mnu_Desmarcar_Todos_Click();
    for (size_t i = 0; i < janela.Itens().size(); ++i) {
      const std::string& texto = janela.Itens()[i].Texto;
      if (pedidos.count(texto)) {
        janela.MarcarItem(static_cast<int>(i), true);
        achados.insert(texto);
      }
    }
    for (const std::string& pedido : pedidos) {
      if (!achados.count(pedido)) return "item fora do catálogo: \"" + pedido + "\"";
    }
  }
  return std::nullopt;
}

// After "&Iniciar": the safety files and the processed items; the exit status.
// A run that changed products and did not complete says how to undo them. On
// a terminal, the final message comes again below the item lines when these
// pushed it out of sight.
int RelatarExecucao(const Converte& janela, const std::vector<int>& marcados,
                    const PlataformaLote& lote) {
  const ResultadoExecucao resultado = janela.UltimaExecucao();
  if (resultado != ResultadoExecucao::Concluida && resultado != ResultadoExecucao::Falhou &&
      resultado != ResultadoExecucao::Interrompida) {
    std::cout << "Operação cancelada: nenhum produto foi alterado.\n";
    return 3;
  }
  std::vector<std::string> processados;
  for (int i : marcados) {
    const std::string& texto = janela.Itens()[i].Texto;
    if (texto.find(" atualizado(s)") != std::string::npos) processados.push_back(texto);
  }
  const int sinal = gSinalParada;
  if (resultado == ResultadoExecucao::Interrompida) {
    std::cout << "Atualização interrompida (" << (sinal == SIGTERM ? "SIGTERM" : "Ctrl+C")
              << ") entre dois itens: " << processados.size() << " de " << marcados.size()
              << " itens foram processados, cada um por inteiro; os demais não foram "
                 "alterados.\n";
  }
  if (!janela.ArquivoValoresAnteriores().empty())
    std::cout << "Valores anteriores: " << janela.ArquivoValoresAnteriores() << "\n";
  if (!janela.CopiaBanco().empty())
    std::cout << "Cópia do banco de dados: " << janela.CopiaBanco() << "\n";
  std::cout << "Itens processados:\n";
  for (const std::string& texto : processados) std::cout << "  " << texto << "\n";
  if (resultado == ResultadoExecucao::Concluida) {
    const int linhas = static_cast<int>(processados.size()) + 4;
    if (::isatty(STDOUT_FILENO) && !lote.ultimaMensagem.empty() && linhas >= AlturaTerminal())
      std::cout << "\n" << NoTerminal(lote.ultimaMensagem) << "\n";
    return 0;
  }
  if (!processados.empty() && !janela.ArquivoValoresAnteriores().empty()) {
    std::cout << "Para devolver aos produtos os valores de antes da atualização:\n  converte-lote "
                 "--pasta "
              << ParaShell(plataforma::Atual().PastaAtual()) << " --desfazer "
              << ParaShell(janela.ArquivoValoresAnteriores()) << "\n";
  }
  std::cout << std::flush;
  if (resultado == ResultadoExecucao::Interrompida) return 128 + (sinal != 0 ? sinal : SIGINT);
  return 1;
}

// The job in the folder of the options, on the console platform.
int Rodar(const lote::Opcoes& opcoes, catalogo::Lista lista) {
  PlataformaLote lote;
  lote.DefinirTitulo("Converte");
  plataforma::Definir(&lote);
  try {
    if (!opcoes.pasta.empty()) lote.MudarPasta(opcoes.pasta);

    Converte janela;
    std::unique_ptr<ProgressoTerminal> progresso;
    if (::isatty(STDOUT_FILENO)) {
      progresso = std::make_unique<ProgressoTerminal>(janela);
      janela.DefinirVisao(progresso.get());
      lote.progresso = progresso.get();
    }
    janela.DefinirSemCopia(opcoes.semCopia);
    janela.DefinirListaNcm(std::move(lista));
    janela.Form_Load();
    if (!opcoes.desfazer.empty()) return Desfazer(janela, opcoes.desfazer, progresso.get());
    janela.Form_Activate();
    // A survey that failed (its message is printed) marks nothing: no run,
    // and the job is reported as failed, not as "nothing marked".
    if (janela.LevantamentoFalhou()) {
      gBaseDados.Liberar();
      return 1;
    }

    if (const std::optional<std::string> erro = AplicarMarcas(janela, opcoes)) {
      return ErroDeUso(*erro);
    }
    if (opcoes.industria) janela.DefinirCheck1(1);
    janela.lstTabelas_Click();

    std::vector<int> marcados;
    for (size_t i = 0; i < janela.Itens().size(); ++i) {
      if (janela.Itens()[i].Marcado) marcados.push_back(static_cast<int>(i));
    }
    if (!janela.IniciarHabilitado()) {
      std::cout << "Nenhum item marcado: nenhum produto a atualizar.\n";
      return 0;
    }
    std::cout << "Itens marcados (" << marcados.size() << "):\n";
    for (int i : marcados) std::cout << "  " << janela.Itens()[i].Texto << "\n";
    std::cout << std::flush;
    if (opcoes.previa) return Previa(janela);

    lote.responderSim = opcoes.sim;
    janela.cmdLimpaDB_Click();
    lote.DevolverSinais();
    if (progresso) progresso->Limpar();
    return RelatarExecucao(janela, marcados, lote);
  } catch (const plataforma::Erro& e) {
    lote.progresso = nullptr;
    std::cerr << "converte-lote: " << plataforma::DescricaoComCaminho(e) << " (erro " << e.Numero
              << ")" << NoTerminal(LinhasDoServidor(e)) << "\n";
    return 1;
  }
}

}  // namespace

// Ctrl+C while a statement waits for the server cancels that statement: the
// job then stops as on any failure of the server (its message, exit 1). At
// any other moment, or at a second Ctrl+C, the program ends as before.
void AoInterromper(int) {
  if (plataforma::EsperandoServidor()) {
    plataforma::PedirCancelamento();
    return;
  }
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
}

int main(int argc, char** argv) {
  struct sigaction interromper {};
  interromper.sa_handler = AoInterromper;
  interromper.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &interromper, nullptr);
  const lote::LeituraOpcoes leitura =
      lote::LerOpcoes(std::vector<std::string>(argv + 1, argv + argc));
  if (!leitura.opcoes) return ErroDeUso(leitura.erro);
  lote::Opcoes opcoes = *leitura.opcoes;
  if (opcoes.ajuda) {
    std::cout << kAjuda;
    return 0;
  }
  if (opcoes.versao) {
    std::cout << linha_comando::TextoVersao("converte-lote");
    return 0;
  }
  if (!opcoes.desfazer.empty()) {
    // Read from where the command was started, not from --pasta.
    std::error_code erro;
    const std::filesystem::path absoluto = std::filesystem::absolute(opcoes.desfazer, erro);
    if (!erro) opcoes.desfazer = absoluto.string();
  }

  // The list is read, from where the command was started, before anything
  // else: a list that cannot be used runs nothing.
  catalogo::Lista lista = catalogo::ListaEmbutida();
  if (!opcoes.lista.empty()) {
    try {
      lista = catalogo::LerArquivoLista(opcoes.lista);
    } catch (const catalogo::ErroLista& erro) {
      std::cerr << "converte-lote: " << erro.what() << "\n";
      return 2;
    }
  }
  if (opcoes.exportarLista) {
    std::cout << catalogo::TextoArquivoLista(lista) << std::flush;
    return 0;
  }
  return Rodar(opcoes, std::move(lista));
}
