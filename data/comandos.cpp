// The command path: action and DDL statements on the local engine, or framed
// as a pass-through batch that returns the server's own row count.
#include "data/base_dados.h"
#include "platform/plataforma.h"
#include "platform/texto.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kLimiteDeDados = "(Tamanho do banco de dados atingiu o limite de dados)";

}  // namespace

void dados::BaseDados::COMANDO_Executar(std::string& vSQL, int16_t vRotinaQueChamaTemTratamentoErro,
                                        int16_t vRodarComoAccess, int16_t vDefinirIdioma,
                                        int16_t vTimeOut) {
  if (!BancoDados) return;
  Erro_Limpar();
  RegistrosAfetados = 0;
  dao::RecordsetPtr rs;
  try {
    if (TipoBancoDados == kBancoAccess ||
        (TipoBancoDados == kBancoSQLServer && vRodarComoAccess != 0)) {
      BancoDados->Execute(vSQL, dao::dbFailOnError);
      const int32_t afetados = BancoDados->RecordsAffected();
      const std::string maiusculo = texto::Maiusculas(vSQL);
      if (maiusculo.find("MS ACCESS;DATABASE") == std::string::npos && afetados == 0 &&
          texto::Esquerda(maiusculo, 6) == "INSERT") {
        EditarCampoValor = {};
        dao::LevantarErroMotor(
            dao::kErroChaveDuplicada,
            std::string("As alterações solicitadas para a tabela não tiveram êxito porque criariam "
                        "valores duplicados no índice, chave primária ou relação.") +
                kCRLF + kCRLF + "RecordsAffected = 0" + kCRLF + "Comando: " + vSQL);
      }
      RegistrosAfetados = afetados;
    } else if (TipoBancoDados == kBancoSQLServer) {
      CONSULTA_CriarConsultaPassagem(-1);
      vSQL = (vDefinirIdioma != 0 ? Con_Idioma() + kCRLF : std::string()) + " SET NOCOUNT ON " +
             kCRLF + vSQL + kCRLF + " SELECT @@RowCount AS RegistroAfetados ";
      dao::QueryDefPtr consulta = BancoDados->QueryDefs().Item(cConsultaExecutar);
      consulta->SetSQL(vSQL);
      consulta->SetODBCTimeout(vTimeOut);
      rs = consulta->OpenRecordset();
      if (rs->Eof() == 0) RegistrosAfetados = (*rs)["RegistroAfetados"].ComoLong();
      rs->Close();
      rs.reset();
    }
  } catch (const std::exception&) {
    RegistrosAfetados = 0;
    if (vRotinaQueChamaTemTratamentoErro == -1) throw;
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    bool limite = false;
    if (TipoBancoDados == kBancoSQLServer) {
      try {
        const std::vector<dao::ErroDoMotor>& erros = dao::DBEngine().Errors();
        limite = !erros.empty() && (erros[0].Number == 5701 || erros[0].Number == 5703);
      } catch (...) {
      }
    }
    dao::FecharSemErro(rs);
    Erro_Carregar(erro);
    if (limite) ErroDescricao = kLimiteDeDados;
    Erro_Tratar(-1, "Camada_BaseDados.COMANDO_Executar", "", 0, 0, -1, " SQL = " + vSQL);
  }
}
