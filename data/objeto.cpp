// Camada_BaseDados itself: creation and release, the error state, the report
// of Erro_Tratar and the catalogue lookups.
#include <algorithm>

#include "data/base_dados.h"
#include "platform/plataforma.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace {

constexpr const char* kCRLF = "\r\n";

// Errors of a locked or busy database: the user may retry.
constexpr int32_t kErrosBaseOcupada[] = {3008, 3046, 3072, 3158, 3186, 3187, 3188,
                                         3189, 3197, 3218, 3260, 3261, 3263};

// A match makes `Erro_Tratar` offer retry or cancel before it looks at any other rule.
bool BaseOcupada(int32_t numero) {
  return std::find(std::begin(kErrosBaseOcupada), std::end(kErrosBaseOcupada), numero) !=
         std::end(kErrosBaseOcupada);
}

// The connection to the server was lost.
bool ConexaoPerdida(int32_t numero) { return numero == 3151 || numero == 10054; }

}  // namespace

dados::BaseDados::BaseDados() {
  dao::DBEngine().SetOption(dao::dbMaxLocksPerFile, dao::Valor(120000));
  dao::DBEngine().SetOption(dao::dbMaxBufferSize, dao::Valor(60000));
}

dados::BaseDados::~BaseDados() {
  Liberar();
  plataforma::Apagar(BancoDados_Senha);
}

void dados::BaseDados::Liberar() {
  try {
    EstruturaTabela.clear();
  } catch (...) {
  }
  try {
    EstruturaCampo.clear();
  } catch (...) {
  }
  try {
    EstruturaIndice.clear();
  } catch (...) {
  }
  dao::FecharSemErro(BancoDados);
}

void dados::BaseDados::Erro_Limpar() {
  ErroNumero = 0;
  ErroDescricao.clear();
}

void dados::BaseDados::Erro_Carregar(const plataforma::Erro& erro) {
  ErroNumero = erro.Numero;
  ErroDescricao = erro.Descricao;
  if (erro.Numero == dao::kErroODBC && TipoBancoDados != kBancoAccess) {
    try {
      const std::vector<dao::ErroDoMotor>& erros = dao::DBEngine().Errors();
      if (!erros.empty()) {
        ErroNumero = erros[0].Number;
        ErroDescricao = erros[0].Description;
      }
    } catch (...) {
    }
  }
  EditarCampoValor = {};
}

int16_t dados::BaseDados::Erro_Tratar(int16_t vMostrarErro, const std::string& vRotinaErro,
                                      const std::string& vDetalhe, int16_t vAtualizacao,
                                      int16_t vLinkDuplicado, int16_t vMsgMovimentacao,
                                      const std::string& /*sSQL*/) {
  std::string m = "Ocorreu o erro " + std::to_string(ErroNumero) +
                  (vAtualizacao != 0 ? " na ATUALIZAÇÃO da" : " na") + " base de dados ";
  if (TipoBancoDados == kBancoAccess) {
    m += "(Access).";
  } else if (TipoBancoDados == kBancoSQLServer) {
    m += "(SQL Server).";
  }
  m += " " + ErroDescricao;
  if (!texto::Aparar(vDetalhe).empty()) m += std::string(kCRLF) + kCRLF + vDetalhe;
  if (!ConexaoPerdida(ErroNumero) && vMsgMovimentacao != 0) {
    m += std::string(kCRLF) + kCRLF +
         "A movimentação não foi efetuada. Você deve refazer a operação.";
  } else if (TipoBancoDados == kBancoSQLServer && ConexaoPerdida(ErroNumero)) {
    m += std::string(kCRLF) + "Não foi possível se conectar ao SQL Server.";
  } else {
    m += kCRLF;
  }
  if (!texto::Aparar(vRotinaErro).empty()) m += std::string(kCRLF) + "(" + vRotinaErro + ")";
  ErroDescricao = m;

  plataforma::Plataforma& p = plataforma::Atual();
  if (TipoBancoDados != kBancoAccess && TipoBancoDados != kBancoSQLServer) return 0;
  if (BaseOcupada(ErroNumero)) {
    const int16_t resposta =
        p.MsgBox("A movimentação não pode ser efetuada pois a base de dados está ocupada!" +
                     std::string(kCRLF) + kCRLF + m,
                 plataforma::Botoes::RepetirCancelar, plataforma::Icone::Aviso);
    return resposta == plataforma::kRespostaRepetir ? plataforma::kRespostaRepetir
                                                    : plataforma::kRespostaCancelar;
  }
  if (vLinkDuplicado != 0 && (ErroNumero == dao::kErroChaveDuplicada ||
                              (TipoBancoDados == kBancoSQLServer && ErroNumero == 2601))) {
    return plataforma::kRespostaRepetir;
  }
  if (TipoBancoDados == kBancoSQLServer && ErroNumero == 1205) return plataforma::kRespostaRepetir;
  if (TipoBancoDados == kBancoSQLServer && ConexaoPerdida(ErroNumero)) {
    p.MsgBox(m + kCRLF + kCRLF + "O programa será encerrado!", plataforma::Botoes::OK,
             plataforma::Icone::Erro, "A T E N Ç Ã O");
    p.Encerrar();
  }
  if (vMostrarErro != 0) p.MsgBox(m, plataforma::Botoes::OK, plataforma::Icone::Erro);
  return plataforma::kRespostaCancelar;
}

int16_t dados::BaseDados::Existe_Tabela(const std::string& vTabela) {
  if (!BancoDados) return 0;
  try {
    BancoDados->TableDefs().Item(vTabela);
    return -1;
  } catch (...) {
    return 0;
  }
}

int16_t dados::BaseDados::Existe_Campo(const std::string& vTabela, const std::string& vCampo) {
  if (!BancoDados) return 0;
  try {
    BancoDados->TableDefs().Item(vTabela)->Fields().Item(vCampo);
    return -1;
  } catch (...) {
    return 0;
  }
}

int16_t dados::BaseDados::Existe_Indice(const std::string& vTabela, const std::string& vIndice) {
  if (!BancoDados) return 0;
  try {
    BancoDados->TableDefs().Item(vTabela)->Indexes().Item(vIndice);
    return -1;
  } catch (...) {
    return 0;
  }
}

int16_t dados::BaseDados::Existe_Indice_PrimarioExclusivo(const std::string& vTabela,
                                                          const std::string& vIndice) {
  if (!BancoDados) return 0;
  try {
    dao::IndexPtr indice = BancoDados->TableDefs().Item(vTabela)->Indexes().Item(vIndice);
    return indice->Primary() != 0 && indice->Unique() != 0 ? -1 : 0;
  } catch (...) {
    return 0;
  }
}

int16_t dados::BaseDados::Tipo_Campo_Tabela(const std::string& vTabela, const std::string& vCampo) {
  if (!BancoDados) return 0;
  try {
    return BancoDados->TableDefs().Item(vTabela)->Fields().Item(vCampo)->Type();
  } catch (...) {
    return 0;
  }
}

int16_t dados::BaseDados::Tamanho_Campo(const std::string& vTabela, const std::string& vCampo) {
  if (!BancoDados) return 0;
  try {
    const int32_t tamanho = BancoDados->TableDefs().Item(vTabela)->Fields().Item(vCampo)->Size();
    if (tamanho < INT16_MIN || tamanho > INT16_MAX) return 0;
    return static_cast<int16_t>(tamanho);
  } catch (...) {
    return 0;
  }
}
