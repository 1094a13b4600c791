// dbshell: opens a database file through our engine and runs SQL of the local
// dialect, to create, inspect and repair databases by hand and in scripts.
// The usage text below (kAjuda) is the tool's contract.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "data/configuracao.h"
#include "engine/cadeia_conexao.h"
#include "engine/dao.h"
#include "engine/importacao.h"
#include "platform/erro.h"
#include "platform/linha_comando.h"
#include "tools/dbshell/shell.h"

namespace {

const char kAjuda[] =
    "Uso: dbshell [opções] ARQUIVO [SQL ...]\n"
    "     dbshell --importar ORIGEM.mdb DESTINO.mdb [SQL ...]\n"
    "\n"
    "As opções podem vir em qualquer lugar da linha, antes ou depois do ARQUIVO;\n"
    "depois de \"--\" tudo é ARQUIVO ou SQL (para um SQL que comece com \"-\").\n"
    "\n"
    "Abre o banco de dados ARQUIVO pelo motor do Converte e executa cada SQL\n"
    "dado, em ordem, no dialeto local. Sem SQL na linha de comando, lê as\n"
    "instruções da entrada padrão: cada uma termina com \";\" no fim de uma\n"
    "linha, e todas correm numa só transação (todas ou nenhuma).\n"
    "\n"
    "Opções:\n"
    "  --criar           cria o arquivo (vazio) em vez de abrir um existente\n"
    "  --importar ORIGEM cria o ARQUIVO, novo, no formato do Converte, com o\n"
    "                    conteúdo do banco do Access (Jet 4) ORIGEM: as tabelas com\n"
    "                    seus campos (tipos, tamanhos, valores padrão, Required,\n"
    "                    AllowZeroLength), índices e registros, os vínculos com\n"
    "                    suas conexões e as consultas salvas com seu SQL. O que o\n"
    "                    arquivo novo não guarda (uma consulta que o motor não\n"
    "                    executa, relacionamentos, outras propriedades dos campos)\n"
    "                    é listado. ORIGEM abre com a senha do banco (abaixo), que é\n"
    "                    também a do ARQUIVO. Um ARQUIVO que já existe nunca é\n"
    "                    substituído; numa falha, nada fica em seu lugar. Depois,\n"
    "                    o SQL dado corre no ARQUIVO novo (sem SQL, nada é lido da\n"
    "                    entrada padrão).\n"
    "  --senha-env VAR   lê a senha do banco da variável de ambiente VAR (vazia\n"
    "                    quando não definida). Sem --senha-env, a senha é a da\n"
    "                    configuração, como para converte e converte-lote:\n"
    "                    CONVERTE_SENHA ou, quando não definida, a linha senha=\n"
    "                    do arquivo converte/senhas.conf da pasta de\n"
    "                    configurações do usuário; vazia quando não há nenhuma.\n"
    "                    A senha nunca é aceita na linha de comando.\n"
    "  --tabelas         depois do SQL, lista as tabelas com seus campos e índices\n"
    "  --todos           com --tabelas, lista também os índices automáticos\n"
    "                    (ocultos) que o motor criou no arquivo\n"
    "  --vincular CONEXAO\n"
    "                    antes do SQL, vincula ao arquivo cada tabela de usuário do\n"
    "                    servidor de CONEXAO (\"ODBC;DRIVER=...;SERVER=...;DATABASE=...;\n"
    "                    UID=...\"): faz dele um front-end. A senha do servidor vem da\n"
    "                    variável de ambiente CONVERTE_SQL_SENHA e entra na conexão\n"
    "                    guardada como PWD= (selada no arquivo); uma CONEXAO com PWD=\n"
    "                    é recusada. Um vínculo de mesmo nome passa a apontar para\n"
    "                    CONEXAO; uma tabela local de mesmo nome fica como está.\n"
    "  --help            mostra este texto\n"
    "  --version         mostra a versão do programa\n"
    "\n"
    "Saída:\n"
    "  Consulta (SELECT ou TRANSFORM): uma linha de cabeçalho com os nomes dos\n"
    "  campos e uma linha por registro, campos separados por tabulação; nulo é\n"
    "  NULL, números usam \".\" como separador decimal, datas dd/mm/aaaa e, com\n"
    "  hora, \" hh:mm:ss\".\n"
    "  Outras instruções: \"N linha(s) afetada(s)\".\n"
    "  --vincular: uma linha \"vinculada\tNOME\" por tabela vinculada.\n"
    "  --importar: uma linha \"importada\tNOME\tREGISTROS\" por tabela, uma\n"
    "    \"vinculada\tNOME\" por vínculo, uma \"consulta\tNOME\" por consulta salva\n"
    "    e uma \"não importado\tO QUÊ\" para cada coisa da ORIGEM que o ARQUIVO\n"
    "    não guarda.\n"
    "  Num front-end, o SQL sobre tabelas vinculadas corre no servidor (funções\n"
    "  do dialeto local escritas como as do servidor), cada instrução por si:\n"
    "  a transação do script não desfaz o que o servidor já gravou.\n"
    "  --tabelas: para cada tabela, as linhas (campos separados por tabulação)\n"
    "    tabela  NOME  [vinculada  ORIGEM]\n"
    "    campo   NOME  TIPO  TAMANHO\n"
    "    indice  NOME  CAMPO1,CAMPO2  PRIMARIO  UNICO   (-1 sim, 0 não)\n"
    "    indice_automatico  CAMPO                     (com --todos)\n"
    "\n"
    "Códigos de saída: 0 sucesso; 1 falha do motor, escrita na saída de erros\n"
    "como a lista de erros do motor, uma linha \"erro NÚMERO: DESCRIÇÃO\" cada,\n"
    "os erros do servidor primeiro (a primeira falha encerra); 2 uso incorreto\n"
    "(uma opção desconhecida, uma opção sem o seu valor, falta do ARQUIVO).\n";

struct Opcoes {
  bool criar = false;
  bool tabelas = false;
  bool todos = false;
  bool ajuda = false;
  bool versao = false;
  std::string vincular;
  std::string importar;       // --importar: the Access file to bring into ARQUIVO
  std::string variavelSenha;  // --senha-env; empty: the password settings
  std::string arquivo;
  std::vector<std::string> sql;
};

struct Opcao {
  const char* nome;
  bool temValor;
  std::function<void(Opcoes&, const std::string&)> aplicar;
};

// The options, one row each; a new option is a new row.
const std::vector<Opcao>& TabelaDeOpcoes() {
  static const std::vector<Opcao> tabela = {
      {"--criar", false, [](Opcoes& o, const std::string&) { o.criar = true; }},
      {"--senha-env", true, [](Opcoes& o, const std::string& v) { o.variavelSenha = v; }},
      {"--tabelas", false, [](Opcoes& o, const std::string&) { o.tabelas = true; }},
      {"--todos", false, [](Opcoes& o, const std::string&) { o.todos = true; }},
      {"--vincular", true, [](Opcoes& o, const std::string& v) { o.vincular = v; }},
      {"--importar", true, [](Opcoes& o, const std::string& v) { o.importar = v; }},
      {"--help", false, [](Opcoes& o, const std::string&) { o.ajuda = true; }},
      {"-h", false, [](Opcoes& o, const std::string&) { o.ajuda = true; }},
      {"--version", false, [](Opcoes& o, const std::string&) { o.versao = true; }},
  };
  return tabela;
}

// Fills `o` from the command line; false with `erro` set on bad usage.
bool LerArgumentos(int argc, char** argv, Opcoes& o, std::string& erro) {
  bool soPosicionais = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!soPosicionais && a == "--") {
      soPosicionais = true;
      continue;
    }
    // Options may come anywhere, before or after the file and the SQL; after
    // "--" everything is the file or SQL.
    if (!soPosicionais && a.size() > 1 && a[0] == '-') {
      const Opcao* achada = nullptr;
      for (const Opcao& op : TabelaDeOpcoes()) {
        if (a == op.nome) achada = &op;
      }
      if (!achada) {
        erro = "opção desconhecida: " + a;
        return false;
      }
      std::string valor;
      if (achada->temValor) {
        if (i + 1 >= argc) {
          erro = "a opção " + a + " pede um valor";
          return false;
        }
        valor = argv[++i];
      }
      achada->aplicar(o, valor);
      continue;
    }
    if (o.arquivo.empty()) {
      o.arquivo = a;
    } else {
      o.sql.push_back(a);
    }
  }
  if (!o.ajuda && !o.versao && o.arquivo.empty()) {
    erro = "falta o ARQUIVO do banco de dados";
    return false;
  }
  if (!o.vincular.empty() && !dbshell::ConexaoDeVinculo(o.vincular, "", erro)) return false;
  if (!o.importar.empty() && (o.criar || !o.vincular.empty())) {
    erro = "--importar cria o ARQUIVO: não se combina com --criar nem com --vincular";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Tied to the output, the input would flush it before every line it reads:
  // a write per statement of a script. Someone typing at a terminal still
  // sees each statement's answer before typing the next.
  if (!isatty(STDIN_FILENO)) std::cin.tie(nullptr);
  Opcoes o;
  std::string erro;
  if (!LerArgumentos(argc, argv, o, erro)) {
    return linha_comando::ErroDeUso("dbshell", erro);
  }
  if (o.ajuda) {
    std::cout << kAjuda;
    return 0;
  }
  if (o.versao) {
    std::cout << linha_comando::TextoVersao("dbshell");
    return 0;
  }
  std::string senha;
  if (!o.variavelSenha.empty()) {
    const char* valor = std::getenv(o.variavelSenha.c_str());
    senha = valor ? valor : "";
  } else {
    try {
      if (configuracao::SenhaConfigurada()) senha = configuracao::SenhaAtual();
    } catch (...) {
      const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
      std::cerr << "erro " << e.Numero << ": " << e.Descricao << "\n";
      return 1;
    }
  }
  const char* senhaServidor = std::getenv("CONVERTE_SQL_SENHA");
  if (!o.vincular.empty() && senhaServidor && *senhaServidor && senha.empty()) {
    // Sealed under no password, the server password would come back to
    // anyone holding the file.
    std::cerr << "dbshell: sem senha do arquivo, a senha do servidor não é guardada: defina a "
                 "senha do arquivo em "
              << (o.variavelSenha.empty() ? "CONVERTE_SENHA" : o.variavelSenha)
              << " e crie-o com --criar\n";
    return 2;
  }
  if (!o.importar.empty()) {
    try {
      const dao::ResultadoImportacao r = dao::ImportarBanco(o.importar, senha, o.arquivo, senha);
      for (const auto& [nome, registros] : r.tabelas)
        std::cout << "importada\t" << nome << "\t" << registros << "\n";
      for (const std::string& nome : r.vinculos) std::cout << "vinculada\t" << nome << "\n";
      for (const std::string& nome : r.consultas) std::cout << "consulta\t" << nome << "\n";
      for (const std::string& item : r.naoImportados)
        std::cout << "não importado\t" << item << "\n";
    } catch (...) {
      std::cout.flush();
      const plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
      std::cerr << "erro " << e.Numero << ": " << plataforma::DescricaoComCaminho(e) << "\n";
      return 1;
    }
    if (o.sql.empty() && !o.tabelas) {
      std::cout.flush();
      return 0;
    }
  }
  dbshell::Sessao sessao(std::cout);
  // A file made by --criar for links that then cannot be made is removed.
  bool apagarSeFalhar = false;
  const auto apagarArquivo = [&] {
    try {
      sessao.Fechar();
    } catch (...) {
      // The failure of the links is the one reported.
    }
    std::error_code ignorado;
    std::filesystem::remove(o.arquivo, ignorado);
  };
  try {
    sessao.Abrir(o.arquivo, senha, o.criar);
    for (const std::string& aviso : sessao.Avisos())
      std::cerr << "dbshell: aviso: " << aviso << "\n";
    if (!o.vincular.empty()) {
      apagarSeFalhar = o.criar;
      std::string conexao;
      dbshell::ConexaoDeVinculo(o.vincular, senhaServidor ? senhaServidor : "", conexao);
      if (sessao.Vincular(conexao) == 0) {
        // A mistyped DATABASE= or a server database without tables: nothing
        // to link is a failure, not a front-end without tables.
        const std::string banco = dao::conexao::Valor(conexao, "DATABASE");
        std::cerr << "dbshell: nenhuma tabela vinculada: "
                  << (banco.empty() ? std::string("o banco padrão do login")
                                    : "o banco '" + banco + "'")
                  << " do servidor não tem tabelas de usuário a vincular\n";
        if (o.criar) apagarArquivo();
        return 1;
      }
      apagarSeFalhar = false;
    }
    if (!o.sql.empty()) {
      for (const std::string& s : o.sql) sessao.Executar(s);
    } else if (o.importar.empty()) {
      sessao.ExecutarScript(std::cin);
    }
    if (o.tabelas) sessao.ListarTabelas(o.todos);
    sessao.Fechar();
  } catch (...) {
    std::cout.flush();
    plataforma::Erro e = plataforma::ErroDaExcecaoAtual();
    // A server's failure says what happened in the errors before its 3146.
    if (e.Numero == dao::kErroODBC)
      for (const dao::ErroDoMotor& x : dao::DBEngine().Errors())
        if (x.Number != dao::kErroODBC)
          std::cerr << "erro " << x.Number << ": " << x.Description << "\n";
    std::cerr << "erro " << e.Numero << ": " << plataforma::DescricaoComCaminho(e) << "\n";
    if (apagarSeFalhar) apagarArquivo();
    return 1;
  }
  std::cout.flush();
  return 0;
}
