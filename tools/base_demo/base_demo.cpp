// The sample ERP database: its two tables and a deterministic product list.
#include "tools/base_demo/base_demo.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "app/catalogo.h"
#include "platform/erro.h"
#include "platform/regional.h"

namespace demo {

namespace {

// Builds the sample in two separate stages. ProdutosDemo composes the products in memory from the
// catalogue's pairs, the name tables and a generator with a fixed seed, without touching a
// database. CriarBase then creates the file and both tables and writes the given products in one
// transaction. The generator's state runs on from one product to the next, so adding, removing or
// reordering a draw changes the data that follows it. Brands, bar codes and the active flag come
// from the running number instead.
struct Coluna {
  const char* nome;
  int16_t tipo;
  int32_t tamanho;
};

// CriarBase fills these columns by name, so a renamed column must be changed there too. Text
// columns carry their maximum length; the other types pass 0.
constexpr Coluna kColunasProduto[] = {
    {"Codigo", dao::dbText, 14},
    {"descricao", dao::dbText, 120},
    {"NCM", dao::dbText, 10},
    {"CEST", dao::dbText, 7},
    {"qt_estoque", dao::dbDouble, 0},
    {"Preco_Venda", dao::dbCurrency, 0},
    {"Preco_Compra", dao::dbCurrency, 0},
    {"Custo_Medio", dao::dbCurrency, 0},
    {"Situacao_Tributaria_ICM_Entrada", dao::dbInteger, 0},
    {"Situacao_Tributaria_ICM_Saida_NE", dao::dbInteger, 0},
    {"Situacao_Tributaria_ICM_Saida_FE", dao::dbInteger, 0},
    {"Modelo_Determinacao_ICM", dao::dbInteger, 0},
    {"Aliquota_ICM_Saida_NE", dao::dbDouble, 0},
    {"Base_ICM_Saida_NE", dao::dbDouble, 0},
    {"CSOSN_Geral_NE", dao::dbInteger, 0},
    {"CSOSN_Simples_NE", dao::dbInteger, 0},
    {"CSOSN_Geral_FE", dao::dbInteger, 0},
    {"CSOSN_Simples_FE", dao::dbInteger, 0},
    {"CSOSN_Ent_Simples", dao::dbInteger, 0},
    {"Cod_Beneficio_Fiscal", dao::dbText, 10},
    {"CfopVendaNoEstado", dao::dbText, 5},
    {"CfopVendaForaEstado", dao::dbText, 5},
    {"DATA_ATUALIZADO", dao::dbDate, 0},
    {"DATA_TKZ", dao::dbDate, 0},
    {"DATA_WEB", dao::dbDate, 0},
    {"Unidade", dao::dbText, 3},
    {"Marca", dao::dbText, 30},
    {"Codigo_Barras", dao::dbText, 14},
    {"Ativo", dao::dbBoolean, 0},
};

// Works in two steps: the table is appended with its fields, then fetched again from the database
// to receive its primary index. A null `chave` leaves the table without an index, as for
// TABELA_CONFIG.
void CriarTabela(dao::Database& bd, const std::string& nome, std::span<const Coluna> colunas,
                 const char* chave) {
  dao::TableDefPtr tabela = bd.CreateTableDef(nome);
  for (const Coluna& c : colunas) {
    dao::FieldPtr campo = tabela->CreateField(c.nome, c.tipo, c.tamanho);
    // Lets text columns hold "" as distinct from null; ProdutosDemo produces both for CEST.
    if (c.tipo == dao::dbText) campo->SetAllowZeroLength(-1);
    tabela->Fields().Append(campo);
  }
  bd.TableDefs().Append(tabela);
  if (chave) {
    dao::TableDefPtr criada = bd.TableDefs().Item(nome);
    dao::IndexPtr indice = criada->CreateIndex("PrimaryKey");
    indice->SetFields({chave});
    indice->SetPrimary(-1);
    indice->SetUnique(-1);
    criada->Indexes().Append(indice);
  }
}

// A small deterministic generator, so the same quantity gives the same file.
class Sorteio {
 public:
  // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. The low
  // eight bits are dropped because they repeat in short cycles, which leaves values from 0 to
  // 16777215.
  uint32_t Proximo() {
    estado_ = estado_ * 1664525u + 1013904223u;
    return estado_ >> 8;
  }
  // Both ends are included: Entre(0, 9) takes the remainder by 10. `maximo` must not be below
  // `minimo`, since one below would make the divisor zero.
  int Entre(int minimo, int maximo) {
    return minimo + static_cast<int>(Proximo() % static_cast<uint32_t>(maximo - minimo + 1));
  }
  // Splits the range into 100000 steps and rounds to whole cents. With limits 1.5 and 2500, a
  // remainder of 50000 gives 1.5 + 1249.25 = 1250.75.
  double Centavos(double minimo, double maximo) {
    const double v = minimo + (maximo - minimo) * (Proximo() % 100000) / 100000.0;
    return std::round(v * 100) / 100;
  }
  // N is deduced from the array, so a list can grow without a change here, though its new length
  // alters which entries are picked.
  template <class T, size_t N>
  const T& Um(const T (&lista)[N]) {
    return lista[Proximo() % N];
  }

 private:
  // Fixed rather than taken from the clock; a different seed would change the generated products.
  uint32_t estado_ = 20260718u;
};

// Product names by the NCM's chapter (its first two digits).
struct Capitulo {
  // Exactly two digits, as NomePara compares it with the first two characters of the NCM.
  const char* capitulo;
  // Rows must fill all six places: Um picks among the six, and a missing name would be a null
  // pointer, which ProdutosDemo would then assign to a std::string.
  const char* nomes[6];
};

constexpr Capitulo kNomes[] = {
    {"32",
     {"Tinta guache 6 cores", "Tinta para tecido 37ml", "Tinta acrílica fosca", "Tinta PVA 250ml",
      "Tinta nanquim", "Tinta de carimbo azul"}},
    {"37",
     {"Filme fotográfico 36 poses", "Papel fotográfico A4", "Chapa de raio-x", "Filme instantâneo",
      "Filme 35mm colorido", "Papel fotográfico 10x15"}},
    {"39",
     {"Pote plástico 500ml", "Porta-documentos; sanfonado", "Pasta catálogo", "Régua de 30cm",
      "Prendedor de roupa c/ 12", "Capa p/ caderno"}},
    {"40",
     {"Pneu de bicicleta aro 26", "Câmara de ar aro 29", "Borracha escolar", "Protetor de borda",
      "Vedação de porta", "Anel de vedação"}},
    {"42",
     {"Mochila escolar", "Estojo com zíper", "Bolsa térmica", "Pasta executiva", "Necessaire",
      "Lancheira infantil"}},
    {"44",
     {"Cabo de vassoura", "Cabo de enxada", "Cabo de martelo", "Cabo para pá", "Cabo de machado",
      "Cabo p/ rodo"}},
    {"48",
     {"Caderno universitário 200 fls", "Papel sulfite A4 c/ 500", "Envelope ofício",
      "Bloco de notas", "Agenda 2027", "Etiqueta adesiva; 100 un"}},
    {"49",
     {"Álbum de figurinhas", "Cartão postal", "Calendário de mesa", "Decalque infantil",
      "Livro de colorir", "Mapa do Brasil"}},
    {"52",
     {"Tecido de algodão", "Tecido xadrez", "Brim leve", "Tecido estampado", "Chita floral",
      "Tricoline"}},
    {"68",
     {"Disco de corte", "Pedra de amolar", "Rebolo reto", "Lixa d'água 220", "Disco flap",
      "Pedra para afiar"}},
    {"69",
     {"Prato de porcelana", "Xícara de chá c/ pires", "Travessa de cerâmica", "Caneca 300ml",
      "Jogo de pratos 6 peças", "Bule de porcelana"}},
    {"70",
     {"Copo d'água 300ml", "Jarra de vidro 1L", "Taça de cristal", "Pote de vidro hermético",
      "Conjunto de copos; 6 un", "Travessa refratária"}},
    {"73",
     {"Fogão 4 bocas", "Fogão de piso 5 bocas", "Cooktop a gás", "Grelha p/ fogão", "Fogareiro",
      "Trempe de ferro"}},
    {"74",
     {"Conector de cobre", "Luva de cobre", "Cabo de cobre nu", "Terminal de cobre",
      "Cordoalha de cobre", "Emenda de cobre"}},
    {"76",
     {"Papel alumínio 30cm", "Fio de alumínio", "Cabo de alumínio", "Bandeja de alumínio",
      "Marmita de alumínio", "Folha de alumínio"}},
    {"82",
     {"Alicate universal 8\"", "Chave de fenda 1/4", "Serrote 20\"", "Martelo de unha",
      "Jogo de chaves; 12 peças", "Broca de aço rápido"}},
    {"84",
     {"Ventilador de mesa 40cm", "Ar-condicionado split 9000 BTU", "Lavadora de roupas 11kg",
      "Impressora multifuncional", "Geladeira frost free", "Notebook 15,6\""}},
    {"85",
     {"Carregador de celular", "Fone de ouvido sem fio", "Extensão elétrica 3m", "Smartphone 128GB",
      "Ferro de passar a vapor", "Liquidificador 600W"}},
    {"90",
     {"Termômetro clínico", "Trena de 5m", "Nível de bolha", "Esquadro de aço", "Balança digital",
      "Paquímetro digital"}},
    {"91",
     {"Relógio de parede", "Despertador digital", "Relógio de mesa", "Cronômetro", "Relógio cuco",
      "Timer de cozinha"}},
    {"94",
     {"Luminária de mesa", "Lâmpada LED 9W", "Lustre de 3 lâmpadas", "Arandela", "Spot de embutir",
      "Refletor LED 50W"}},
    {"95",
     {"Videogame portátil", "Controle sem fio", "Console de jogos", "Jogo de tabuleiro",
      "Quebra-cabeça 500 peças", "Baralho"}},
    {"96",
     {"Caneta esferográfica azul", "Caneta marca-texto", "Lapiseira 0,5mm", "Caneta gel",
      "Refil p/ caneta", "Caneta nanquim"}},
};

// Picked by running number modulo the array's size, so product 1 takes index 1 and product 8 index
// 0. Both the description and the Marca column use this rule, which keeps them in agreement when
// CriarBase receives the list of ProdutosDemo in its order.
constexpr const char* kMarcas[] = {"Tramontina", "Mondial",    "Tilibra", "Faber-Castell",
                                   "D'Ávila",    "Multilaser", "Brinox",  "São Jorge"};

// Products outside the catalogue: an NCM and CEST that no item carries.
struct Fora {
  const char* ncm;
  const char* cest;
  const char* nome;
};

constexpr Fora kForaDoCatalogo[] = {
    {"22021000", "0300700", "Refrigerante lata 350ml"},
    {"19053100", "1705600", "Biscoito recheado; 140g"},
    {"30049099", "1300100", "Analgésico 500mg c/ 20"},
    {"33051000", "2003800", "Xampu anticaspa 200ml"},
    {"61091000", "2800100", "Camiseta algodão"},
    {"85171299", "2105302", "Telefone fixo sem fio"},
};

// Pads with zeros to six digits: 42 becomes "000042". The min keeps the unsigned subtraction from
// wrapping for longer numbers, so 1234567 stays as it is.
std::string Codigo(int n) {
  std::string s = std::to_string(n);
  return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
}

// Draws from the generator only when the chapter is listed; an unlisted one gets the fixed name
// and leaves the sequence where it was.
const char* NomePara(Sorteio& sorteio, const std::string& ncm) {
  for (const Capitulo& c : kNomes) {
    if (ncm.compare(0, 2, c.capitulo) == 0) return sorteio.Um(c.nomes);
  }
  return "Produto diverso";
}

// Makes three draws: purchase price, margin, stock. The margin runs from 35% to 85%, so a purchase
// at 100.00 with a margin draw of 20 sells at 155.00, with an average cost of 104.00.
void Precos(Sorteio& sorteio, Produto& p) {
  const double compra = sorteio.Centavos(1.5, 2500);
  p.PrecoCompra = dao::Valor::Moeda(compra);
  p.PrecoVenda =
      dao::Valor::Moeda(std::round(compra * (1.35 + sorteio.Entre(0, 50) / 100.0) * 100) / 100);
  p.CustoMedio = dao::Valor::Moeda(std::round(compra * 1.04 * 100) / 100);
  const int estoque = sorteio.Entre(0, 400);
  // Multiples of 7 gain half a unit, so that fractional quantities occur: 14 becomes 14.5 while 15
  // stays 15. A draw of 0 becomes 0.5, so no product has zero stock.
  p.Estoque = estoque % 7 == 0 ? estoque + 0.5 : static_cast<double>(estoque);
}

}  // namespace

void CriarBase(const std::string& caminho, const std::string& senha,
               const std::vector<Produto>& produtos) {
  // With the error_code form, a path that cannot be examined counts as absent instead of throwing
  // a filesystem exception, and the code goes on to CreateDatabase.
  std::error_code erro;
  if (std::filesystem::exists(caminho, erro))
    plataforma::Levantar(plataforma::kArquivoJaExiste, "O arquivo '" + caminho + "' já existe.");
  dao::DatabasePtr bd = dao::DBEngine().CreateDatabase(caminho, ";pwd=" + senha);

  constexpr Coluna kColunasConfig[] = {{"MINHA_UN", dao::dbInteger, 0},
                                       {"Versao", dao::dbText, 10}};
  CriarTabela(*bd, "TABELA_CONFIG", kColunasConfig, nullptr);
  CriarTabela(*bd, "TABELA_PRO", kColunasProduto, "Codigo");

  // The rows of both tables share this transaction, committed once after the last product; an
  // insert that raises leaves before the commit.
  bd->BeginTrans();
  {
    dao::RecordsetPtr config = bd->OpenRecordset("TABELA_CONFIG", dao::dbOpenDynaset);
    config->AddNew();
    config->Fields().Item("MINHA_UN")->SetValue(1);
    config->Fields().Item("Versao")->SetValue("9.1");
    config->Update();
    config->Close();
  }

  // A constant date, so the rows do not depend on the day the file is made.
  const dao::Valor dataAntiga = dao::Valor::Data(regional::SerialDeData({2024, 3, 15}));
  dao::RecordsetPtr rs = bd->OpenRecordset("TABELA_PRO", dao::dbOpenDynaset);
  int sequencia = 0;
  for (const Produto& p : produtos) {
    // Counts rows from 1 whatever p.Codigo holds; the brand, bar code and active flag below derive
    // from it.
    ++sequencia;
    rs->AddNew();
    dao::Colecao<dao::Field>& f = rs->Fields();
    f.Item("Codigo")->SetValue(p.Codigo);
    f.Item("descricao")->SetValue(p.Descricao);
    f.Item("NCM")->SetValue(p.Ncm);
    f.Item("CEST")->SetValue(p.Cest);
    f.Item("qt_estoque")->SetValue(p.Estoque);
    f.Item("Preco_Venda")->SetValue(p.PrecoVenda);
    f.Item("Preco_Compra")->SetValue(p.PrecoCompra);
    f.Item("Custo_Medio")->SetValue(p.CustoMedio);
    for (const char* campo : {"Situacao_Tributaria_ICM_Entrada", "Situacao_Tributaria_ICM_Saida_NE",
                              "Situacao_Tributaria_ICM_Saida_FE"})
      f.Item(campo)->SetValue(60);
    f.Item("Modelo_Determinacao_ICM")->SetValue(1);
    f.Item("Aliquota_ICM_Saida_NE")->SetValue(0.0);
    f.Item("Base_ICM_Saida_NE")->SetValue(0.0);
    for (const char* campo : {"CSOSN_Geral_NE", "CSOSN_Simples_NE", "CSOSN_Geral_FE",
                              "CSOSN_Simples_FE", "CSOSN_Ent_Simples"})
      f.Item(campo)->SetValue(500);
    f.Item("Cod_Beneficio_Fiscal")->SetValue("SP070010");
    f.Item("CfopVendaNoEstado")->SetValue("5.405");
    f.Item("CfopVendaForaEstado")->SetValue("6.404");
    f.Item("DATA_ATUALIZADO")->SetValue(dataAntiga);
    f.Item("DATA_TKZ")->SetValue(dataAntiga);
    // Only DATA_WEB can be set per product; the other two dates keep the fixed one.
    f.Item("DATA_WEB")->SetValue(p.DataWeb ? dao::Valor::Data(*p.DataWeb) : dataAntiga);
    f.Item("Unidade")->SetValue("UN");
    f.Item("Marca")->SetValue(kMarcas[sequencia % std::size(kMarcas)]);
    // Gives 13 characters for numbers up to six digits, so row 1 has "7890000000001". A
    // seven-digit number gives 14, which just fills the column.
    f.Item("Codigo_Barras")->SetValue("789" + std::string(4, '0') + Codigo(sequencia));
    // Every seventeenth row is inactive: 17, 34, 51 and so on.
    f.Item("Ativo")->SetValue(dao::Valor::Flag(sequencia % 17 != 0));
    rs->Update();
  }
  rs->Close();
  bd->CommitTrans();
  bd->Close();
}

// Each call starts a new generator and goes through the numbers in order, so a shorter list equals
// the beginning of a longer one. The catalogue must hold at least one pair, because its size is
// the divisor that selects the pair.
std::vector<Produto> ProdutosDemo(int quantidade) {
  Sorteio sorteio;
  const std::span<const catalogo::Par> pares = catalogo::Pares();
  std::vector<Produto> produtos;
  // A negative quantity would become a huge size here; it reserves nothing, and the loop then
  // returns an empty list.
  produtos.reserve(quantidade > 0 ? quantidade : 0);
  for (int n = 1; n <= quantidade; ++n) {
    Produto p;
    p.Codigo = Codigo(n);
    // Out of each 20 consecutive products, two fall outside the catalogue (3 and 11), one has a
    // null CEST (7), one has an empty CEST (15) and the other 16 carry a full pair.
    const int tipo = n % 20;
    std::string ncm;
    std::string nome;
    if (tipo == 3 || tipo == 11) {
      const Fora& f = sorteio.Um(kForaDoCatalogo);
      ncm = f.ncm;
      nome = f.nome;
      p.Cest = f.cest;
    } else {
      // Steps of three through the catalogue: 247 products touch every pair.
      const catalogo::Par& par = pares[(static_cast<size_t>(n) * 3) % pares.size()];
      // The catalogue's value may be only a prefix. The loop below completes it to eight digits
      // with one draw per missing digit, so a prefix of four takes four draws and a full code
      // none.
      ncm = par.Ncm;
      while (ncm.size() < 8) ncm += static_cast<char>('0' + sorteio.Entre(0, 9));
      nome = NomePara(sorteio, ncm);
      if (tipo == 7) {
        p.Cest = dao::Valor();  // no CEST recorded yet
      } else if (tipo == 15) {
        // Kept apart from the null case above, so that readers of the sample meet both forms of a
        // missing CEST.
        p.Cest = "";
      } else {
        p.Cest = par.Cest;
      }
    }
    p.Ncm = ncm;
    p.Descricao = nome + " " + kMarcas[n % std::size(kMarcas)];
    Precos(sorteio, p);
    produtos.push_back(std::move(p));
  }
  return produtos;
}

}  // namespace demo
