// corte-energia: the whole job of converte-lote recorded once, and the states
// a disk can hold after a power cut at moments of that run, each checked.
//
// A sample database is made, and converte-lote --todos --sim runs once on a
// copy of it with the recorder loaded (tools/gravador: every creation,
// write, truncation, sync, rename, link and removal of a file of its folder,
// in order). Each state is then built from the folder as it was before the
// run and the first k operations of the log, k chosen at random (half of the
// time just after a sync):
//
//   - names (creations, renames, links, removals) as the first k operations
//     leave them, the file system's metadata journal keeping their order;
//   - each file holds everything written to it up to its last sync before
//     the cut, and of the writes and truncations after that sync: none, all,
//     a prefix, a random subset, or a prefix whose last write is torn (only
//     some of its 512-byte sectors reached the disk), the same kind of state
//     for every file of one state.
//
// Each state is written to a folder of its own and checked as the kill
// series checks a kill (tools/conferencia/conferencia.h): the database opens
// and passes the full integrity check, every pair wholly updated or not at
// all, the next run completes, --desfazer with the previous values restores
// every product exactly.
//
// With --jet ARQUIVO the sample is a copy of that Access (Jet 4) file instead,
// and each state's file must also be read to the end by the format's two
// independent readers once the engine has opened it.
//
// Prints one line per state that did not hold and the tally; exits 0 when
// every state held.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/erro.h"
#include "tools/conferencia/conferencia.h"
#include "tools/gravador/registro.h"

namespace {

namespace fs = std::filesystem;
using namespace conferencia;
using namespace gravacao;

constexpr const char* kAjuda =
    "Uso: corte-energia [--estados N] [--produtos P | --jet ARQUIVO] [--semente S] [--pasta "
    "PASTA]\n"
    "                   [--manter]\n"
    "\n"
    "Grava as operações de arquivo de uma rodada inteira do converte-lote (--todos\n"
    "--sim) numa cópia de uma base de exemplo de P produtos (300 por padrão) e monta\n"
    "N estados (40 por padrão) que o disco pode guardar depois de uma queda de\n"
    "energia em momentos dessa rodada: cada arquivo com tudo até a sua última\n"
    "sincronização e, das gravações seguintes, nenhuma, todas, um começo, um\n"
    "sorteio, ou um começo com a última gravação rasgada em setores de 512 bytes.\n"
    "Confere em cada estado que o banco abre e passa na verificação completa, que\n"
    "cada par foi atualizado por inteiro ou não foi tocado, que a rodada seguinte\n"
    "termina e que --desfazer devolve todos os produtos ao que eram. Mostra os\n"
    "estados que falharam e o placar; sai com 0 quando todos se sustentaram.\n"
    "\n"
    "  --jet ARQUIVO  usa uma cópia do arquivo do Access (Jet 4) ARQUIVO no lugar\n"
    "                 da base de exemplo (com senha, a sua em CONVERTE_SENHA); cada\n"
    "                 estado também precisa ser lido pelo mdb-export e pelo mdb-reader\n"
    "  --pasta PASTA  trabalha em PASTA (por padrão, uma pasta temporária nova)\n"
    "  --manter       não apaga as pastas dos estados ao terminar\n";

struct Operacao {
  Tipo tipo;
  std::string a, b;  // paths relative to the recorded folder
  int64_t deslocamento = 0;
  std::string dados;
};

// The recorder's log (tools/gravador/gravador.cpp), paths made relative to
// `pasta`.
std::vector<Operacao> LerLog(const std::string& log, const std::string& pasta) {
  const std::string d = LerArquivo(log);
  std::vector<Operacao> r;
  size_t i = 0;
  const auto ler = [&](void* p, size_t n) {
    if (i + n > d.size()) throw Falha{"registro de operações cortado"};
    std::memcpy(p, d.data() + i, n);
    i += n;
  };
  const auto caminho = [&] {
    uint16_t n = 0;
    ler(&n, sizeof n);
    std::string c(n, '\0');
    ler(c.data(), n);
    return c.compare(0, pasta.size(), pasta) == 0 ? c.substr(pasta.size()) : std::string();
  };
  while (i < d.size()) {
    Operacao o;
    uint8_t t = 0;
    ler(&t, 1);
    o.tipo = static_cast<Tipo>(t);
    o.a = caminho();
    if (TemSegundoCaminho(o.tipo)) o.b = caminho();
    uint32_t n = 0;
    ler(&o.deslocamento, sizeof o.deslocamento);
    ler(&n, sizeof n);
    if (o.tipo == kGravar) {
      o.dados.resize(n);
      ler(o.dados.data(), n);
    }
    r.push_back(std::move(o));
  }
  return r;
}

void Aplicar(std::string& conteudo, const Operacao& o) {
  if (o.tipo == kTruncar) {
    conteudo.resize(static_cast<size_t>(o.deslocamento));
  } else if (o.tipo == kGravar) {
    const size_t fim = static_cast<size_t>(o.deslocamento) + o.dados.size();
    if (conteudo.size() < fim) conteudo.resize(fim);
    std::memcpy(conteudo.data() + o.deslocamento, o.dados.data(), o.dados.size());
  }
}

// Only some of the 512-byte sectors of the write `o` (as the file's offsets
// cut them) reach the disk.
void AplicarRasgada(std::string& conteudo, const Operacao& o, std::mt19937& sorteio) {
  if (o.tipo != kGravar) return Aplicar(conteudo, o);
  const int64_t fim = o.deslocamento + static_cast<int64_t>(o.dados.size());
  if (static_cast<int64_t>(conteudo.size()) < fim) conteudo.resize(static_cast<size_t>(fim));
  for (int64_t s = o.deslocamento; s < fim;) {
    const int64_t proximo = std::min(fim, (s / 512 + 1) * 512);
    if (sorteio() % 2)
      std::memcpy(conteudo.data() + s, o.dados.data() + (s - o.deslocamento),
                  static_cast<size_t>(proximo - s));
    s = proximo;
  }
}

enum class Variante { Nenhuma, Todas, Prefixo, Sorteio, Rasgada };
const char* kVariantes[] = {"nenhuma", "todas", "começo", "sorteio", "rasgada"};

struct Arquivo {
  std::string duravel;                  // as of its last sync
  std::vector<const Operacao*> depois;  // writes and truncations since
};

// The folder a disk holds after a cut before operation `corte`.
std::map<std::string, std::string> MontarEstado(const std::map<std::string, std::string>& inicial,
                                                const std::vector<Operacao>& ops, size_t corte,
                                                Variante v, std::mt19937& sorteio) {
  std::vector<Arquivo> arquivos;
  std::map<std::string, size_t> nomes;
  for (const auto& [nome, conteudo] : inicial) {
    nomes[nome] = arquivos.size();
    arquivos.push_back({conteudo, {}});
  }
  const auto de = [&](const std::string& nome) -> Arquivo& {
    auto it = nomes.find(nome);
    if (it == nomes.end()) {
      it = nomes.emplace(nome, arquivos.size()).first;
      arquivos.push_back({});
    }
    return arquivos[it->second];
  };
  for (size_t i = 0; i < corte && i < ops.size(); ++i) {
    const Operacao& o = ops[i];
    if (o.a.empty() && o.tipo != kRenomear) continue;
    switch (o.tipo) {
      case kCriar:
        nomes[o.a] = arquivos.size();
        arquivos.push_back({});
        break;
      case kTruncar:
      case kGravar:
        de(o.a).depois.push_back(&o);
        break;
      case kSincronizar: {
        Arquivo& a = de(o.a);
        for (const Operacao* p : a.depois) Aplicar(a.duravel, *p);
        a.depois.clear();
        break;
      }
      case kRenomear:
      case kVincular:
        if (!o.a.empty() && nomes.count(o.a) && !o.b.empty()) nomes[o.b] = nomes[o.a];
        if (o.tipo == kRenomear && !o.a.empty()) nomes.erase(o.a);
        break;
      case kRemover:
        nomes.erase(o.a);
        break;
    }
  }
  std::vector<std::string> conteudos(arquivos.size());
  for (size_t k = 0; k < arquivos.size(); ++k) {
    const Arquivo& a = arquivos[k];
    std::string c = a.duravel;
    const size_t n = a.depois.size();
    const size_t prefixo = n ? sorteio() % (n + 1) : 0;
    for (size_t j = 0; j < n; ++j) {
      const Operacao& o = *a.depois[j];
      switch (v) {
        case Variante::Nenhuma:
          break;
        case Variante::Todas:
          Aplicar(c, o);
          break;
        case Variante::Prefixo:
          if (j < prefixo) Aplicar(c, o);
          break;
        case Variante::Sorteio:
          if (sorteio() % 2) Aplicar(c, o);
          break;
        case Variante::Rasgada:
          if (j + 1 < prefixo) Aplicar(c, o);
          if (j + 1 == prefixo) AplicarRasgada(c, o, sorteio);
          break;
      }
    }
    conteudos[k] = std::move(c);
  }
  std::map<std::string, std::string> r;
  for (const auto& [nome, k] : nomes) r[nome] = conteudos[k];
  return r;
}

std::map<std::string, std::string> LerPasta(const std::string& pasta) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file())
      r[fs::relative(e.path(), pasta).string()] = LerArquivo(e.path().string());
  return r;
}

void Escrever(const std::string& pasta, const std::map<std::string, std::string>& arquivos) {
  for (const auto& [nome, conteudo] : arquivos) {
    const fs::path p = fs::path(pasta) / nome;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    if (!f) throw Falha{"não foi possível escrever " + p.string()};
  }
}

}  // namespace

int main(int argc, char** argv) {
  Opcoes o;
  o.quantos = 40;
  o.produtos = 300;
  if (const int r = LerOpcoes(argc, argv, "corte-energia", "estados", kAjuda, &o); r >= 0) return r;
  const std::string programa = PastaDoPrograma() + "/converte-lote";
  const std::string gravador = PastaDoPrograma() + "/libconverte_gravador.so";
  const std::string senha = Senha();
  bool temporaria = false;
  if (!CriarPasta("corte-energia", &o.pasta, &temporaria)) return 1;
  o.pasta = fs::canonical(o.pasta).string();
  MostrarInicio(o);

  std::mt19937 sorteio(o.semente);
  std::vector<std::string> falhas;
  int sustentados = 0;
  std::map<std::string, int> porVariante;
  try {
    const std::string base = o.pasta + "/modelo.mdb";
    CriarModelo(base, senha, o);
    const Estado original = LerEstado(base, senha);

    // The recorded run.
    const std::string gravacao = o.pasta + "/gravacao";
    const std::string log = o.pasta + "/operacoes.log";
    fs::remove_all(gravacao);
    fs::remove(log);
    fs::create_directories(gravacao);
    fs::copy_file(base, gravacao + "/Brisvel.mdb");
    const std::map<std::string, std::string> inicial = LerPasta(gravacao);
    const std::string saida = o.pasta + "/saida-gravada.txt";
    // Under AddressSanitizer the recorder is preloaded ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string opcoesAsan = std::string("ASAN_OPTIONS=") + (asan && *asan ? asan : "") +
                                   (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    const Processo p = Iniciar(programa, {"--todos", "--sim"}, gravacao, senha, saida,
                               {"LD_PRELOAD=" + gravador, "CONVERTE_GRAVAR_PASTA=" + gravacao,
                                "CONVERTE_GRAVAR_LOG=" + log, opcoesAsan});
    if (p.pid < 0 || Esperar(p) != 0)
      throw Falha{"a rodada gravada não terminou:\n" + LerArquivo(saida)};
    const std::vector<Par> pares = ParesMarcados(LerArquivo(saida));
    const std::vector<Operacao> ops = LerLog(log, gravacao + "/");
    std::vector<size_t> depoisDeSync;
    for (size_t i = 0; i < ops.size(); ++i)
      if (ops[i].tipo == kSincronizar) depoisDeSync.push_back(i + 1);
    if (ops.empty() || depoisDeSync.empty())
      throw Falha{"a rodada gravada não gravou nada (o gravador foi carregado?)"};
    std::cout << "Rodada gravada: " << ops.size() << " operações, " << depoisDeSync.size()
              << " sincronizações; " << pares.size() << " pares marcados\n"
              << std::flush;

    for (int n = 0; n < o.quantos; ++n) {
      const Variante v = static_cast<Variante>(n % 5);
      const size_t corte =
          n % 2 == 0 ? depoisDeSync[sorteio() % depoisDeSync.size()] : 1 + sorteio() % ops.size();
      const std::string caso = o.pasta + "/estado-" + std::to_string(n + 1);
      fs::remove_all(caso);
      fs::create_directories(caso);
      std::string linha = "estado " + std::to_string(n + 1) + ": corte antes da operação " +
                          std::to_string(corte) + " de " + std::to_string(ops.size()) + ", " +
                          kVariantes[static_cast<int>(v)];
      ++porVariante[kVariantes[static_cast<int>(v)]];
      try {
        // A Jet journal names the file it belongs to by device and inode,
        // which a power cut leaves as they were: the state's database is the
        // recorded run's file itself, rewritten in place.
        if (!o.jet.empty()) fs::create_hard_link(gravacao + "/Brisvel.mdb", caso + "/Brisvel.mdb");
        Escrever(caso, MontarEstado(inicial, ops, corte, v, sorteio));
        if (!o.jet.empty()) ConferirLeitoresJet(caso + "/Brisvel.mdb", senha);
        ConferirDepoisDaInterrupcao(programa, caso, senha, original, pares);
        ++sustentados;
        if (!o.manter) fs::remove_all(caso);
      } catch (const Falha& f) {
        falhas.push_back(linha + ": FALHOU: " + f.motivo);
        std::cout << falhas.back() << "\n" << std::flush;
      } catch (const plataforma::Erro& e) {
        falhas.push_back(linha + ": FALHOU: erro " + std::to_string(e.Numero) + " - " +
                         e.Descricao);
        std::cout << falhas.back() << "\n" << std::flush;
      }
    }
  } catch (const Falha& f) {
    std::cerr << "corte-energia: " << f.motivo << "\n";
    return 1;
  } catch (const plataforma::Erro& e) {
    std::cerr << "corte-energia: erro " << e.Numero << " - " << e.Descricao << "\n";
    return 1;
  }
  std::cout << "\nPlacar: " << o.quantos << " estados, " << sustentados << " sustentados, "
            << falhas.size() << " falhas\n";
  for (const auto& [variante, quantos] : porVariante)
    std::cout << "  " << variante << ": " << quantos << "\n";
  if (temporaria && !o.manter && falhas.empty()) fs::remove_all(o.pasta);
  return falhas.empty() ? 0 : 1;
}
