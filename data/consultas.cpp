// The query path: recordsets from the local engine or, for read-only queries
// on a SQL Server front-end, from the server through a saved pass-through
// query; the two saved pass-through queries; record counts; keyed lookups.
#include <optional>

#include "data/globais.h"
#include "dialect/dialeto.h"
#include "platform/plataforma.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kSQLConsultaPassagem = "SELECT VERSAO FROM TABELA_CONFIG";

// Splits a "|" list; an empty text has no items.
std::vector<std::string> Itens(const std::string& lista) {
  std::vector<std::string> itens;
  if (lista.empty()) return itens;
  size_t inicio = 0;
  for (;;) {
    const size_t barra = lista.find('|', inicio);
    itens.push_back(
        lista.substr(inicio, barra == std::string::npos ? std::string::npos : barra - inicio));
    if (barra == std::string::npos) break;
    inicio = barra + 1;
  }
  return itens;
}

const std::string& Item(const std::vector<std::string>& itens, size_t i) {
  if (i >= itens.size()) plataforma::LevantarErroPadrao(plataforma::kIndiceForaDoIntervalo);
  return itens[i];
}

bool EhNulo(const std::string& valor) { return texto::Maiusculas(valor) == "NULL"; }

}  // namespace

dao::RecordsetPtr dados::BaseDados::CONSULTA_Carregar(std::string vSQL, int16_t vEdit,
                                                      int16_t vRotinaQueChamaTemTratamentoErro,
                                                      int16_t& vTimeOut) {
  if (!BancoDados) return nullptr;
  Erro_Limpar();
  try {
    if (EmTransacao != 0) vTimeOut = 3;
    if (TipoBancoDados == kBancoAccess) {
      if (vEdit == -1) return BancoDados->OpenRecordset(vSQL);
      return BancoDados->OpenRecordset(vSQL, dao::dbOpenSnapshot);
    }
    if (TipoBancoDados != kBancoSQLServer) return nullptr;
    if (texto::Maiusculas(texto::Esquerda(vSQL, 7)) == "TABELA_") vSQL = "SELECT * FROM " + vSQL;
    if (vEdit != 0) return BancoDados->OpenRecordset(vSQL, dao::dbOpenDynaset, dao::dbSeeChanges);
    CONSULTA_CriarConsultaPassagem(0);
    vSQL = Con_Idioma() + kCRLF + "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" + kCRLF + vSQL;
    dao::QueryDefPtr consulta = BancoDados->QueryDefs().Item(cConsultaPadrao);
    consulta->SetODBCTimeout(vTimeOut);
    consulta->SetSQL(vSQL);
    return BancoDados->OpenRecordset(cConsultaPadrao, dao::dbOpenSnapshot);
  } catch (const std::exception&) {
    if (vRotinaQueChamaTemTratamentoErro == -1) throw;
    Erro_Carregar(plataforma::ErroDaExcecaoAtual());
    Erro_Tratar(-1, "Camada_BaseDados.CONSULTA_Carregar", "", 0, 0, -1, " SQL = " + vSQL);
    return nullptr;
  }
}

void dados::BaseDados::CONSULTA_CriarConsultaPassagem(int16_t vExecutar) {
  std::string nome;
  try {
    try {
      if (!BancoDados) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
      const std::string executavel = plataforma::Atual().NomeExecutavel();
      if (texto::Aparar(cConsultaExecutar).empty())
        cConsultaExecutar = "ConsultaExecutar" + executavel;
      if (texto::Aparar(cConsultaPadrao).empty()) cConsultaPadrao = "ConsultaPadrao" + executavel;
      nome = vExecutar != 0 ? cConsultaExecutar : cConsultaPadrao;
      if (Existe_Consulta(nome) == 0) {
        dao::QueryDefPtr consulta = BancoDados->CreateQueryDef(nome, kSQLConsultaPassagem);
        consulta->SetConnect(BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect());
        consulta->SetReturnsRecords(-1);
      }
    } catch (const plataforma::Erro& e) {
      if (e.Numero != dao::kErroObjetoJaExiste) throw;
      // The collection was out of date: the query exists after all.
      BancoDados->QueryDefs().Refresh();
      dao::QueryDefPtr consulta = BancoDados->QueryDefs().Item(nome);
      const std::string vinculo = BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect();
      if (consulta->Connect() != vinculo) {
        consulta->SetConnect(vinculo);
        consulta->SetReturnsRecords(-1);
      }
    }
  } catch (const std::exception&) {
    Erro_Carregar(plataforma::ErroDaExcecaoAtual());
    Erro_Tratar(-1, "Camada_BaseDados.CONSULTA_CriarConsultaPassagem", "", 0, 0, -1, "");
  }
}

int16_t dados::BaseDados::Existe_Consulta(const std::string& vNome) {
  if (!BancoDados) return 0;
  try {
    BancoDados->QueryDefs().Item(vNome)->Name();
    return -1;
  } catch (...) {
    return 0;
  }
}

void dados::BaseDados::CONSULTA_Limpar() {
  if (!BancoDados) return;
  std::string executavel;
  try {
    executavel = plataforma::Atual().NomeExecutavel();
  } catch (...) {
  }
  int32_t total = 0;
  try {
    total = BancoDados->QueryDefs().Count();
  } catch (...) {
  }
  // Names first, deletions after: deleting moves the later queries down, and
  // walking the positions while deleting would pass over some of them.
  std::vector<std::string> excluir;
  for (int32_t i = 0; i < total; ++i) {
    try {
      dao::QueryDefPtr consulta = BancoDados->QueryDefs().Item(i);
      if (texto::Aparar(consulta->Connect()).empty()) continue;
      std::string nome = consulta->Name();
      if (nome.find(executavel) == std::string::npos) continue;
      excluir.push_back(std::move(nome));
    } catch (...) {
    }
  }
  for (const std::string& nome : excluir) {
    try {
      BancoDados->QueryDefs().Delete(nome);
    } catch (...) {
    }
  }
  try {
    BancoDados->QueryDefs().Refresh();
  } catch (...) {
  }
}

void dados::BaseDados::CONSULTA_Refresh(dao::RecordsetPtr& vRecordset, int16_t vNoAccess,
                                        int16_t vNoSQLServer) {
  const bool pedido = (TipoBancoDados == kBancoAccess && vNoAccess != 0) ||
                      (TipoBancoDados == kBancoSQLServer && vNoSQLServer != 0);
  if (!pedido) return;
  if (!vRecordset) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
  if (vRecordset->Eof() == 0 && vRecordset->RecordCount() == 1) {
    vRecordset->MoveLast(0);
    vRecordset->MoveFirst();
  }
}

int16_t dados::BaseDados::CONSULTA_TamanhoCampo(const std::string& vTabela,
                                                const std::string& vCampo) {
  try {
    BaseDados& base = ObterGlobal();
    if (base.TipoBancoDados == kBancoAccess) {
      if (!base.BancoDados) return -1;
      return dao::Valor(base.BancoDados->TableDefs().Item(vTabela)->Fields().Item(vCampo)->Size())
          .ComoInteger();
    }
    // The names go into the query as text literals, apostrophes doubled.
    const std::string sql =
        "SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = '" +
        texto::Substituir(vTabela, "'", "''") + "' AND COLUMN_NAME = '" +
        texto::Substituir(vCampo, "'", "''") + "'";
    dao::RecordsetPtr rs = base.CONSULTA_Carregar(sql, 0, -1, 270);
    if (!rs) return -1;
    int16_t tamanho = -1;
    if (rs->Eof() == 0) tamanho = (*rs)["CHARACTER_MAXIMUM_LENGTH"].ComoInteger();
    rs->Close();
    return tamanho;
  } catch (...) {
    return -1;
  }
}

int16_t dados::BaseDados::CONSULTA_Seek(dao::RecordsetPtr& vRecordset, const std::string& vTabela,
                                        const std::string& vIndex, const std::string& vCampos,
                                        const std::string& vValores, const std::string& vFormato,
                                        int16_t vRotinaQueChamaTemTratamentoErro) {
  if (!BancoDados) return 0;
  Erro_Limpar();
  try {
    const std::vector<std::string> campos = Itens(vCampos);
    const std::vector<std::string> valores = Itens(vValores);
    const std::vector<std::string> formatos = Itens(vFormato);
    if (TipoBancoDados == kBancoAccess) {
      if (!vRecordset) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
      vRecordset->SetIndex(vIndex);
      if (!valores.empty() && valores.size() <= 5) {
        std::vector<dao::Valor> chaves;
        for (const std::string& v : valores)
          chaves.push_back(EhNulo(v) ? dao::Valor() : dao::Valor(v));
        vRecordset->Seek("=", chaves);
      }
      return vRecordset->NoMatch();
    }
    if (TipoBancoDados != kBancoSQLServer) return 0;
    if (!valores.empty()) {
      std::string condicao;
      for (size_t i = 0; i < valores.size(); ++i) {
        if (!texto::Aparar(condicao).empty()) condicao += " AND ";
        const std::string& campo = Item(campos, i);
        if (EhNulo(valores[i])) {
          condicao += Con_IsNull(texto::Aparar(campo), 0);
        } else {
          const std::optional<double> formato =
              regional::LerNumero(texto::Aparar(Item(formatos, i)));
          const bool comoTexto = formato && *formato == 1;
          condicao +=
              campo + " = " +
              (comoTexto ? "'" + texto::Substituir(valores[i], "'", "''") + "'" : valores[i]);
        }
      }
      vRecordset =
          CONSULTA_Carregar("SELECT * FROM " + vTabela + " WHERE " + condicao, -1, -1, 270);
    }
    if (!vRecordset) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
    return vRecordset->Eof();
  } catch (const std::exception&) {
    if (vRotinaQueChamaTemTratamentoErro == -1) throw;
    Erro_Carregar(plataforma::ErroDaExcecaoAtual());
    Erro_Tratar(-1, "Camada_BaseDados.CONSULTA_Seek", "", 0, 0, -1, "");
    return 0;
  }
}
