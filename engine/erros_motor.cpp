// The engine's error table; see erros_motor.h.
#include "engine/erros_motor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/dao.h"

namespace dao {

namespace {

struct LinhaErro {
  ErroMotor numero;
  const char* texto;
};

// Sorted by number.
constexpr LinhaErro kErros[] = {
    {kErroInterno, "Erro interno do mecanismo de banco de dados: {1}"},
    {kErroArgumentoInvalido, "Argumento inválido."},
    {kErroTabelaJaExiste, "A tabela '{1}' já existe."},
    {kErroObjetoNaoEncontrado,
     "O mecanismo de banco de dados não encontrou o objeto '{1}'. Verifique se o objeto existe e "
     "se o seu nome e o seu caminho estão escritos corretamente."},
    {kErroObjetoJaExiste, "O objeto '{1}' já existe."},
    {kErroSemIndiceAtual, "Operação inválida sem um índice atual."},
    {kErroSemEdicao, "Update ou CancelUpdate sem AddNew ou Edit."},
    {kErroSemRegistroAtual, "Não há registro atual."},
    {kErroChaveDuplicada,
     "As alterações solicitadas para a tabela não tiveram êxito porque criariam valores "
     "duplicados no índice, chave primária ou relação. Altere os dados do campo ou dos campos "
     "que contêm valores duplicados, remova o índice ou redefina-o para aceitar valores "
     "duplicados e tente novamente."},
    {kErroArquivoNaoEncontrado, "Não foi possível encontrar o arquivo '{1}'."},
    {kErroSomenteLeitura,
     "Não é possível atualizar. O banco de dados ou o objeto é somente para leitura."},
    {kErroSenhaInvalida, "Senha inválida."},
    {kErroSemTransacao, "Tentativa de confirmar ou desfazer uma transação que não foi iniciada."},
    {kErroFormatoNaoSuportado,
     "O banco de dados '{1}' está no formato {2}, que este programa não abre. Abra-o no Access e "
     "salve-o no formato do Access 2000-2003 (.mdb)."},
    {kErroDiscoOuRede, "Erro de disco ou de rede."},
    {kErroArquivoNaoPodeAbrir,
     "'{1}' não é um caminho válido. Verifique se o caminho está escrito corretamente e se há "
     "conexão com o servidor onde o arquivo está."},
    {kErroArquivoEmUso, "O arquivo '{1}' está em uso."},
    {kErroBancoDanificado,
     "Não é possível abrir o banco de dados '{1}'. Ele pode não ser um banco de dados que o "
     "aplicativo reconhece, ou o arquivo pode estar danificado."},
    {kErroArquivoBloqueado,
     "Não é possível abrir o arquivo '{1}'. Ele já está aberto de forma exclusiva por outro "
     "usuário, ou é preciso permissão para ver os seus dados."},
    {kErroPoucosParametros, "Poucos parâmetros. Era esperado 1."},
    {kErroConsultaSelecao, "Não é possível executar uma consulta seleção."},
    {kErroSintaxeExpressao, "Erro de sintaxe na expressão de consulta '{1}'."},
    {kErroEntradaNaoEncontrada,
     "O mecanismo de banco de dados não encontrou a tabela ou consulta de entrada '{1}'. "
     "Verifique se ela existe e se o seu nome está escrito corretamente."},
    {kErroFuncaoIndefinida, "Função '{1}' não definida na expressão."},
    {kErroReferenciaCircular, "Referência circular causada por '{1}'."},
    {kErroNomeInvalido,
     "'{1}' não é um nome válido. Verifique se ele não contém caracteres inválidos ou pontuação "
     "e se não é longo demais."},
    {kErroInstrucaoInvalida,
     "Instrução SQL inválida; era esperado 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT' ou "
     "'UPDATE'."},
    {kErroSintaxeInsert, "Erro de sintaxe na instrução INSERT INTO."},
    {kErroSintaxeUpdate, "Erro de sintaxe na instrução UPDATE."},
    {kErroODBC, "Falha na chamada ODBC."},
    {kErroCampoPequeno,
     "O campo é pequeno demais para os dados que se tentou gravar. Tente gravar menos dados."},
    {kErroCampoNaoAtualizavel, "O campo não pode ser atualizado."},
    {kErroRegistroExcluido, "O registro foi excluído."},
    {kErroCampoDuplicado, "Não é possível definir um campo mais de uma vez."},
    {kErroConflitoDeEscrita,
     "O mecanismo de banco de dados interrompeu o processo porque você e outro usuário estão "
     "tentando alterar os mesmos dados ao mesmo tempo."},
    {kErroBancoJaExiste, "O banco de dados já existe."},
    {kErroTabelaBloqueada,
     "O mecanismo de banco de dados não pôde bloquear a tabela porque ela já está em uso por "
     "outra pessoa ou processo."},
    {kErroBloqueado, "Não foi possível atualizar; o banco de dados está bloqueado no momento."},
    {kErroOperacaoInvalida, "Operação inválida."},
    {kErroOperacaoNaoSuportada, "A operação não é suportada para este tipo de objeto."},
    {kErroTipoDeCampoInvalido, "Tipo de dados de campo inválido."},
    {kErroSemCampos, "Nenhum campo definido: não é possível acrescentar a tabela ou o índice."},
    {kErroItemNaoEncontrado, "Item não encontrado nesta coleção."},
    {kErroCampoEmIndice,
     "Não é possível excluir um campo que faz parte de um índice ou que é necessário às "
     "relações do sistema."},
    {kErroChavePrimariaJaExiste, "A chave primária já existe."},
    {kErroIndiceJaExiste, "O índice já existe."},
    {kErroSintaxeCriacao, "Erro de sintaxe na instrução {1}."},
    {kErroSintaxeAlterTable, "Erro de sintaxe na instrução ALTER TABLE."},
    {kErroSintaxeDrop, "Erro de sintaxe na instrução DROP TABLE ou DROP INDEX."},
    {kErroCampoObrigatorio,
     "O campo '{1}' não pode conter um valor nulo porque a sua propriedade Required é True. "
     "Informe um valor para este campo."},
    {kErroComprimentoZero,
     "O campo '{1}' não pode ser uma seqüência de caracteres de comprimento zero."},
    {kErroRegraDeValidacao,
     "Um ou mais valores são proibidos pela regra de validação da tabela. Informe um valor que "
     "a expressão deste campo aceite."},
    {kErroPassagemSemRegistros,
     "A consulta de passagem com a propriedade ReturnsRecords igual a True não retornou nenhum "
     "registro."},
    {kErroFormatoNaoReconhecido, "Formato de banco de dados não reconhecido: '{1}'."},
    {kErroAbertoExclusivo,
     "O arquivo '{1}' já está em uso por outro usuário ou aberto de forma exclusiva; ele não pode "
     "ser aberto agora."},
    {kErroConsultaComplexa, "A consulta é complexa demais."},
    {kErroTabelaOuRestricaoNaoEncontrada, "Não foi possível encontrar a tabela ou a restrição."},
    {kErroIndiceNaoExiste, "Não há índice chamado '{1}' na tabela '{2}'."},
    {kErroIndiceNomeJaExiste, "A tabela '{1}' já tem um índice chamado '{2}'."},
    {kErroTabelaNaoExiste, "A tabela '{1}' não existe."},
    {kErroCampoJaExiste, "O campo '{1}' já existe na tabela '{2}'."},
    {kErroCampoNaoExiste, "Não há campo chamado '{1}' na tabela '{2}'."},
    {kErroObjetoInvalido, "Objeto inválido ou não mais definido."},
    {kErroConversaoDeTipo, "Erro de conversão de tipo de dados."},
    {kErroTiposIncompativeis, "Tipos de dados incompatíveis na expressão de critério."},
    {kErroSenhaCompartilhado,
     "Não é possível alterar a senha de um banco de dados aberto de forma compartilhada."},
    {kErroNaoEhIndice, "'{1}' não é um índice desta tabela."},
};

constexpr bool Ordenada() {
  for (size_t i = 1; i < std::size(kErros); ++i)
    if (kErros[i - 1].numero >= kErros[i].numero) return false;
  return true;
}
static_assert(Ordenada(),
              "the rows are looked up by binary search: keep them sorted, one a number");

const LinhaErro* Procurar(int32_t numero) {
  const auto it = std::lower_bound(std::begin(kErros), std::end(kErros), numero,
                                   [](const LinhaErro& l, int32_t n) { return l.numero < n; });
  return it != std::end(kErros) && it->numero == numero ? it : nullptr;
}

}  // namespace

std::string DescricaoAvisoDiarioEstranho(const std::string& arquivo, const std::string& guardado) {
  return "O arquivo '" + arquivo +
         "' não pertence a este banco de dados e não foi aplicado a ele; foi guardado como '" +
         guardado + "'.";
}

std::string TextoDiarioNaoApartado(const std::string& arquivo, int erroSistema) {
  return "O arquivo '" + arquivo +
         "', que não pertence a este banco de dados, não pôde ser posto de lado: " +
         std::strerror(erroSistema) + ".";
}

std::string TextoArquivoTrocado(const std::string& arquivo) {
  return "O arquivo foi substituído ou alterado por outro programa enquanto estava aberto: '" +
         arquivo + "'. Nada foi gravado nele.";
}

bool ErroMotorConhecido(int32_t numero) { return Procurar(numero) != nullptr; }

std::string DescricaoErroMotor(int32_t numero, std::initializer_list<std::string> argumentos,
                               const std::string& detalhe) {
  const LinhaErro* linha = Procurar(numero);
  std::string modelo =
      linha ? linha->texto : "Erro " + std::to_string(numero) + " do mecanismo de banco de dados.";
  // One pass over the model, so that an argument holding "{2}" stays as it is.
  std::string texto;
  for (size_t i = 0; i < modelo.size(); ++i) {
    if (modelo[i] == '{' && i + 2 < modelo.size() && modelo[i + 2] == '}' && modelo[i + 1] >= '1' &&
        modelo[i + 1] <= '9') {
      const size_t k = static_cast<size_t>(modelo[i + 1] - '1');
      if (k < argumentos.size()) texto += *(argumentos.begin() + k);
      i += 2;
      continue;
    }
    texto += modelo[i];
  }
  if (!detalhe.empty()) texto += " " + detalhe;
  return texto;
}

void LevantarErroMotor(ErroMotor numero, std::initializer_list<std::string> argumentos) {
  LevantarErroMotor(static_cast<int32_t>(numero), DescricaoErroMotor(numero, argumentos));
}

void LevantarErroMotorComDetalhe(ErroMotor numero, const std::string& detalhe,
                                 std::initializer_list<std::string> argumentos) {
  LevantarErroMotor(static_cast<int32_t>(numero), DescricaoErroMotor(numero, argumentos, detalhe));
}

}  // namespace dao
