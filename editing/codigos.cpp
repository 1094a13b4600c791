// Document code counters: the temporary code taken before an INSERT into one
// of the seven document tables, and the swap to the final code after it.

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "editing/documentos.h"
#include "editing/edicao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace editing {

const DocumentoComCodigo kDocumentos[kQuantidadeDocumentos] = {
    {"TABELA_FLUXO", &dados::BaseDados::CodigoFluxoTemp, "CODIGO", "CODIGO_FLUXO", "DATA_INCLUSAO",
     "SELECT CODIGO FROM TABELA_FLUXO WHERE CODIGO_FLUXO = "},
    {"TABELA_MOV", &dados::BaseDados::CodigoMovTemp, "CONTADOR", "CODIGO_CONTADOR", "DATA_INCLUSAO",
     "SELECT CONTADOR FROM TABELA_MOV WHERE CODIGO_CONTADOR = "},
    {"TABELA_MOV_BANCARIA", &dados::BaseDados::CodigoMovBancariaTemp, "CODIGO",
     "CODIGO_MOV_BANCARIA", "DATA_INCLUSAO",
     "SELECT CODIGO FROM TABELA_MOV_BANCARIA WHERE CODIGO_MOV_BANCARIA = "},
    {"TABELA_CHEQUE", &dados::BaseDados::CodigoChequeTemp, "CONTADOR", "CODIGO", "DATA_INCLUSAO",
     "SELECT CONTADOR FROM TABELA_CHEQUE WHERE CODIGO = "},
    {"TABELA_CREDITOS", &dados::BaseDados::CodigoCreditoTemp, "CODIGO", "CODIGO_CONTADOR",
     "DATA_ATUALIZADO", "SELECT CODIGO FROM TABELA_CREDITOS WHERE CODIGO_CONTADOR = "},
    {"TABELA_USO_SENHA", &dados::BaseDados::CodigoSenhaTemp, "CONTADOR", "CODIGO_CONTADOR",
     "DATA_INCLUSAO", "SELECT CONTADOR FROM TABELA_USO_SENHA WHERE CODIGO_CONTADOR = "},
    {"TABELA_USO_CUPONS", &dados::BaseDados::CodigoCupomTemp, "CONTADOR", "CODIGO_CONTADOR",
     "DATA_ATUALIZADO", "SELECT CONTADOR FROM TABELA_USO_CUPONS WHERE CODIGO_CONTADOR = "},
};

int PosicaoDocumento(const std::string& tabela) {
  const std::string nome = texto::Maiusculas(tabela);
  for (int i = 0; i < kQuantidadeDocumentos; ++i) {
    if (nome == kDocumentos[i].tabela) return i;
  }
  return -1;
}

int32_t CodigoFinal(int16_t unidade, int32_t contador) {
  char unidadeTexto[16];
  char contadorTexto[24];
  std::snprintf(unidadeTexto, sizeof unidadeTexto, "%s%02d", unidade < 0 ? "-" : "",
                unidade < 0 ? -static_cast<int>(unidade) : static_cast<int>(unidade));
  std::snprintf(contadorTexto, sizeof contadorTexto, "%08ld", static_cast<long>(contador));
  const std::string codigo = std::string(unidadeTexto) + contadorTexto;

  int64_t valor = 0;
  const auto [fim, erro] = std::from_chars(codigo.data(), codigo.data() + codigo.size(), valor);
  if (erro != std::errc() || fim != codigo.data() + codigo.size() ||
      valor > std::numeric_limits<int32_t>::max() || valor < std::numeric_limits<int32_t>::min()) {
    plataforma::LevantarErroPadrao(plataforma::kEstouro);
  }
  return static_cast<int32_t>(valor);
}

namespace {

// The temporary code of Data model: -(n, minute, second) followed by the
// workstation number, n drawn from the platform's unseeded generator.
std::string NovoCodigoTemporario(const std::string& maquina) {
  plataforma::Plataforma& p = plataforma::Atual();
  const float r = p.Rnd();
  const float produto = 987.0f * r;
  const float soma = produto + 1.0f;
  const int n = static_cast<int>(soma);
  const regional::DataHora agora = regional::DataDeSerial(p.Agora());

  char digitos[32];
  std::snprintf(digitos, sizeof digitos, "%03d%02d%02d", n, agora.minuto, agora.segundo);
  std::string semZeros = digitos;
  semZeros.erase(0, semZeros.find_first_not_of('0'));
  return "-" + semZeros + maquina;
}

std::string BuscarCodigo(dados::BaseDados& base, int documento) {
  std::string& temp = base.*kDocumentos[documento].codigoTemp;
  temp = NovoCodigoTemporario(base.MinhaMaquina);
  return temp;
}

}  // namespace
}  // namespace editing

namespace edicao {

std::string CodigosDocumento::Buscar(Documento documento) {
  return editing::BuscarCodigo(base_, static_cast<int>(documento));
}

void CodigosDocumento::Trocar(Documento documento) {
  const editing::DocumentoComCodigo& doc = editing::kDocumentos[static_cast<int>(documento)];
  std::string& temp = base_.*doc.codigoTemp;
  constexpr int kTentativas = 10;

  int32_t contador = 0;
  for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
    dao::RecordsetPtr rs = base_.CONSULTA_Carregar(doc.consulta + temp, 0, 0, 270);
    if (!rs) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
    {
      dao::FecharAoSair fechar(rs);
      if (rs->Eof() == 0) contador = (*rs)[doc.contador].ComoLong();
    }

    if (contador > 0) {
      const int32_t codigo = editing::CodigoFinal(base_.MinhaUN, contador);
      const std::string codigoTexto = std::to_string(codigo);
      ListaCampoValor lista(base_);
      lista.Acrescentar(doc.chave, dao::Valor(codigoTexto), TipoValor::Numero);
      lista.Acrescentar(doc.data, dao::Valor::Data(regional::Hoje()), TipoValor::Data);
      lista.ExecutarUpdate(doc.tabela, std::string(doc.chave) + " = " + temp, {.tempoLimite = 3});
      // The field receives the final code even when the UPDATE failed; the
      // command path has reported that failure and left it in ErroNumero.
      temp = codigoTexto;
      return;
    }
    AguardarSegundos(0.5);
  }
}

void CodigosDocumento::AguardarSegundos(double vSegundos) {
  if (vSegundos <= 0) return;
  plataforma::Plataforma& p = plataforma::Atual();
  const double inicio = p.Monotonico();
  while (p.Monotonico() - inicio < vSegundos) p.DoEvents();
}

}  // namespace edicao
