// ESTRUTURA_Executar: applies the queued structure operations to the open
// database, Access file or SQL Server, and empties the queues.
//
// Every operation is one row of a table: its queue and code, the title and
// lines of its step description, its steps per database type (statements run
// through COMANDO_Executar, or property changes of the engine's definitions)
// and the error numbers that mean "already in place" per database type. The
// walk, the marking of records and the failure rules are the executor's own.
//
// Failure rules, in order, for every failure of a step:
//   1. the number read: on SQL Server the server's own (item 0 of the
//      engine's error list after an ODBC failure), else the failure's;
//   2. 3283 on a primary index creation: drop the table's primary index and
//      run the step again;
//   3. a busy database (3211 on Access, 3262, 3218): ask Retry/Cancel; Retry
//      restarts the walk from the first queue that still holds records;
//   4. the record's IgnorarErro, then 5. the operation's expected errors: go
//      on with the next step;
//   6. otherwise report through Erro_Tratar and end the run, leaving the
//      failing queue and those after it queued.

#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/texto.h"
#include "schema/esquema.h"

namespace esquema {

namespace {

using Registro = Camada_BaseDados_Estrutura;

enum class Fila { Tabela, Campo, Indice };

constexpr int16_t kTempoLimite = 270;

// Thrown within this file only: the end of the run (after its report), and
// the restart of the walk after Retry.
struct FimDaExecucao {};
struct ReinicioDaExecucao {};

class Execucao;

// One step: a statement to build and run through the command path, or a
// property change of the engine's definitions.
struct Passo {
  std::function<std::string(const Registro&, Execucao&)> sql;
  std::function<void(const Registro&, dados::BaseDados&)> propriedade;
};

struct Operacao {
  Fila fila;
  int32_t codigo;
  const char* titulo;
  std::function<std::string(const Registro&)> linhas;  // lines after "Tabela: "
  std::vector<Passo> passosAccess;
  std::vector<Passo> passosServidor;
  std::vector<int32_t> esperadosAccess;
  std::vector<int32_t> esperadosServidor;
  bool vincularNoServidor = false;  // a created table gets its link on SQL Server
};

const Operacao& OperacaoCriarCampo();
const Operacao* BuscarOperacao(Fila fila, int32_t codigo);

std::string DescreverPasso(const Operacao& op, const Registro& r) {
  return std::string(op.titulo) + "\r\n\tTabela: " + r.Tabela + op.linhas(r);
}

class Execucao {
 public:
  Execucao(dados::BaseDados& base, bool mostrarErro) : base_(base), mostrarErro_(mostrarErro) {}

  bool NoServidor() const { return base_.TipoBancoDados == dados::BaseDados::kBancoSQLServer; }

  void Rodar() {
    for (;;) {
      try {
        Caminhar(base_.EstruturaTabela, Fila::Tabela);
        base_.EstruturaTabela = ColecaoEstrutura();
        Caminhar(base_.EstruturaCampo, Fila::Campo);
        base_.EstruturaCampo = ColecaoEstrutura();
        Caminhar(base_.EstruturaIndice, Fila::Indice);
        base_.EstruturaIndice = ColecaoEstrutura();
        descricao_ = "Atualizando os vínculos das tabelas!";
        operacao_ = &OperacaoCriarCampo();
        Tentar([&] { Executor(base_).AtualizarVinculos(); });
        return;
      } catch (const ReinicioDaExecucao&) {
        continue;
      } catch (const FimDaExecucao&) {
        return;
      }
    }
  }

  // Runs `f` under the failure rules. True when it completed, false when its
  // failure was passed over; throws FimDaExecucao or ReinicioDaExecucao.
  template <class F>
  bool Tentar(F&& f) {
    for (;;) {
      try {
        f();
        return true;
      } catch (const std::exception&) {
        if (!TratarFalha(plataforma::ErroDaExcecaoAtual())) return false;
      }
    }
  }

  // Translates one SQL Server field definition under the failure rules; false
  // when the translation failed and the failure was passed over (the caller
  // then leaves the definition out).
  bool Traduzir(const std::string& definicao, std::string& traduzida) {
    return Tentar([&] { traduzida = Executor::TrocarTipoCampo(definicao); });
  }

 private:
  void Caminhar(ColecaoEstrutura& fila, Fila qual) {
    const size_t total = fila.size();
    for (size_t i = 0; i < total && i < fila.size(); ++i) {
      erroRegistro_ = 0;
      ignorar_ = fila[i].IgnorarErro;
      const Operacao* op = BuscarOperacao(qual, fila[i].TipoOperacao);
      if (op == nullptr) continue;
      operacao_ = op;
      const Registro registro = fila[i];
      descricao_ = DescreverPasso(*op, registro);
      for (const Passo& passo : NoServidor() ? op->passosServidor : op->passosAccess) {
        Tentar([&] { RodarPasso(passo, registro); });
      }
      fila[i].Criado = -1;
      if (op->vincularNoServidor && NoServidor() && erroRegistro_ == 0) {
        Tentar([&] { Executor(base_).Vincular(registro.Tabela); });
      }
    }
  }

  void RodarPasso(const Passo& passo, const Registro& r) {
    if (passo.propriedade) {
      passo.propriedade(r, base_);
      return;
    }
    ultimoSQL_ = passo.sql(r, *this);
    std::string comando = ultimoSQL_;
    base_.COMANDO_Executar(comando, -1, 0, 0, kTempoLimite);
  }

  // True: run the failed step again. False: the failure is passed over.
  bool TratarFalha(const plataforma::Erro& erro) {
    int32_t numero = erro.Numero;
    std::string descricao = erro.Descricao;
    const auto& lista = dao::DBEngine().Errors();
    if (NoServidor() && erro.Numero == dao::kErroODBC && !lista.empty()) {
      numero = lista[0].Number;
      descricao = lista[0].Description;
    }
    erroRegistro_ = numero;

    if (erro.Numero == dao::kErroChavePrimariaJaExiste &&
        Executor(base_).ExcluirIndicePrimario(ultimoSQL_)) {
      return true;
    }
    if ((base_.TipoBancoDados == dados::BaseDados::kBancoAccess && numero == 3211) ||
        numero == 3262 || numero == 3218) {
      const int16_t resposta = plataforma::Atual().MsgBox(
          "As modificações na base de dados não puderam ser efetuadas pois a base de dados está "
          "ocupada!\r\n\r\nGostaria de tentar fazer a operação novamente?",
          plataforma::Botoes::RepetirCancelar, plataforma::Icone::Erro);
      if (resposta == plataforma::kRespostaRepetir) throw ReinicioDaExecucao{};
      Relatar(numero, descricao);
    }
    if (ignorar_ != 0) return false;
    const auto& esperados =
        NoServidor() ? operacao_->esperadosServidor : operacao_->esperadosAccess;
    for (int32_t e : esperados) {
      if (e == numero) return false;
    }
    Relatar(numero, descricao);
  }

  [[noreturn]] void Relatar(int32_t numero, const std::string& descricao) {
    base_.ErroNumero = numero;
    base_.ErroDescricao = descricao;
    base_.Erro_Tratar(mostrarErro_ ? -1 : 0, "Camada_BaseDados.ESTRUTURA_Executar", descricao_, -1,
                      0, -1, "");
    throw FimDaExecucao{};
  }

  dados::BaseDados& base_;
  int16_t mostrarErro_;
  std::function<int16_t(const std::string&)> excluirPrimario_;
  int32_t erroRegistro_ = 0;  // last failure number of the current record, 0 for none
  int16_t ignorar_ = 0;       // IgnorarErro of the last record read
  const Operacao* operacao_ = nullptr;
  std::string descricao_;  // step description of the current operation
  std::string ultimoSQL_;  // last statement built
};

// ---- The operations ----

const char* SimNao(bool v) { return v ? "Sim" : "Não"; }

std::string Linha(const std::string& rotulo, const std::string& valor) {
  return "\r\n\t" + rotulo + valor;
}

std::string RestricaoPadrao(const Registro& r) { return "[VP_" + r.Tabela + "_" + r.Campo + "]"; }

std::string ValorPadraoSQL(const Registro& r) {
  return r.CampoTexto != 0 ? "'" + r.ValorPadrao + "'" : r.ValorPadrao;
}

Passo Sql(std::function<std::string(const Registro&)> f) {
  return Passo{[f = std::move(f)](const Registro& r, Execucao&) { return f(r); }, nullptr};
}

Passo SqlNoServidor(std::function<std::string(const Registro&, Execucao&)> f) {
  return Passo{std::move(f), nullptr};
}

Passo Propriedade(std::function<void(const Registro&, dados::BaseDados&)> f) {
  return Passo{nullptr, std::move(f)};
}

dao::TableDefPtr Definicao(dados::BaseDados& b, const std::string& tabela) {
  if (!b.BancoDados) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
  return b.BancoDados->TableDefs().Item(tabela);
}

// SQL Server: every comma splits (a comma inside a definition too); each
// piece is trimmed and translated on its own.
std::string CriarTabelaServidor(const Registro& r, Execucao& ex) {
  std::string lista;
  bool primeiro = true;
  size_t inicio = 0;
  for (;;) {
    const size_t virgula = r.CamposSeparadosPorVirgula.find(',', inicio);
    const std::string pedaco = r.CamposSeparadosPorVirgula.substr(
        inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio);
    std::string traduzida;
    if (ex.Traduzir(texto::Aparar(pedaco), traduzida)) {
      if (!primeiro) lista += ",";
      lista += traduzida;
      primeiro = false;
    }
    if (virgula == std::string::npos) break;
    inicio = virgula + 1;
  }
  return "CREATE TABLE " + r.Tabela + "(" + lista + ")";
}

const std::vector<Operacao>& Operacoes() {
  static const std::vector<Operacao> tabela = {
      {Fila::Tabela,
       0,
       "Criando Tabela",
       [](const Registro& r) { return Linha("Campos: ", r.CamposSeparadosPorVirgula); },
       {Sql([](const Registro& r) {
         return "CREATE TABLE " + r.Tabela + "(" + r.CamposSeparadosPorVirgula + ")";
       })},
       {SqlNoServidor(CriarTabelaServidor)},
       {3010},
       {2714},
       true},
      {Fila::Tabela,
       1,
       "Deletando Tabela",
       [](const Registro&) { return std::string(); },
       {Sql([](const Registro& r) { return "DROP TABLE " + r.Tabela; })},
       {Sql([](const Registro& r) { return "DROP TABLE " + r.Tabela; })},
       {3376, 3265},
       {3701}},
      {Fila::Tabela,
       2,
       "Alterando Nome de Tabela",
       [](const Registro& r) { return Linha("Nova Tabela: ", r.TabelaDestino); },
       {Propriedade([](const Registro& r, dados::BaseDados& b) {
         Definicao(b, r.Tabela)->SetName(r.TabelaDestino);
       })},
       {Sql([](const Registro& r) {
         return "EXEC SP_RENAME '" + r.Tabela + "', '" + r.TabelaDestino + "'";
       })},
       {3010, 3265},
       {15335, 15225}},

      {Fila::Campo,
       0,
       "Criando Campo",
       [](const Registro& r) { return Linha("Campo: ", r.Campo); },
       {Sql(
           [](const Registro& r) { return "ALTER TABLE " + r.Tabela + " ADD COLUMN " + r.Campo; })},
       {Sql([](const Registro& r) {
         return "ALTER TABLE " + r.Tabela + " ADD " + Executor::TrocarTipoCampo(r.Campo);
       })},
       {3380, 3265},
       {2705}},
      {Fila::Campo,
       1,
       "Deletando Campo",
       [](const Registro& r) { return Linha("Campo: ", r.Campo); },
       {Sql([](const Registro& r) {
         return "ALTER TABLE " + r.Tabela + " DROP COLUMN " + r.Campo;
       })},
       {Sql([](const Registro& r) {
          return "ALTER TABLE " + r.Tabela + " DROP CONSTRAINT " + RestricaoPadrao(r);
        }),
        Sql([](const Registro& r) {
          return "ALTER TABLE " + r.Tabela + " DROP COLUMN " + r.Campo;
        })},
       {3381, 3265, 3371},
       {4924, 4902, 3728}},
      {Fila::Campo,
       2,
       "Alterando Nome de Campo",
       [](const Registro& r) {
         return Linha("Campo: ", r.Campo) + Linha("Novo Campo: ", r.CampoDestino);
       },
       {Propriedade([](const Registro& r, dados::BaseDados& b) {
         Definicao(b, r.Tabela)->Fields().Item(r.Campo)->SetName(r.CampoDestino);
       })},
       {Sql([](const Registro& r) {
         return "EXEC SP_RENAME '" + r.Tabela + ".[" + r.Campo + "]', '" + r.CampoDestino +
                "', 'COLUMN'";
       })},
       {3191, 3265},
       {15335, 15248}},
      {Fila::Campo,
       3,
       "Alterando Valor Padrão de Campo",
       [](const Registro& r) {
         return Linha("Campo: ", r.Campo) + Linha("Valor Padrão: ", r.ValorPadrao) +
                Linha("Campo Texto: ", SimNao(r.CampoTexto == -1));
       },
       {Propriedade([](const Registro& r, dados::BaseDados& b) {
          Definicao(b, r.Tabela)->Fields().Item(r.Campo)->SetDefaultValue(r.ValorPadrao);
        }),
        Sql([](const Registro& r) {
          return "UPDATE " + r.Tabela + " SET " + r.Campo + " = " + ValorPadraoSQL(r) +
                 " WHERE ISNULL(" + r.Campo + ")";
        })},
       {Sql([](const Registro& r) {
          return "ALTER TABLE " + r.Tabela + " DROP CONSTRAINT " + RestricaoPadrao(r);
        }),
        Sql([](const Registro& r) {
          return "ALTER TABLE " + r.Tabela + " ADD CONSTRAINT " + RestricaoPadrao(r) + " DEFAULT " +
                 ValorPadraoSQL(r) + " FOR " + r.Campo;
        }),
        Sql([](const Registro& r) {
          return "UPDATE " + r.Tabela + " SET " + r.Campo + " = " + ValorPadraoSQL(r) + " WHERE " +
                 r.Campo + " IS NULL";
        })},
       {},
       {3728}},
      {Fila::Campo,
       4,
       "Alterando Tamanho do Campo",
       [](const Registro& r) {
         return Linha("Campo: ", r.Campo) + Linha("Tamanho: ", r.CampoDestino) +
                Linha("Campo Texto: ", "Sim");
       },
       {Sql([](const Registro& r) {
         return "ALTER TABLE " + r.Tabela + " ALTER COLUMN " + r.Campo + " " + "TEXT" +
                r.CampoDestino;
       })},
       {Sql([](const Registro& r) {
         return "ALTER TABLE " + r.Tabela + " ALTER COLUMN " + r.Campo + " " +
                Executor::TrocarTipoCampo("TEXT" + r.CampoDestino);
       })},
       {},
       {3728}},

      {Fila::Indice,
       0,
       "Criando Índice",
       [](const Registro& r) {
         return Linha("Índice: ", r.Indice) + Linha("Campos: ", r.CamposSeparadosPorVirgula) +
                Linha("Índice Único: ", SimNao(r.Unico != 0)) +
                Linha("Índice Primário: ", SimNao(r.Primario != 0));
       },
       {Sql([](const Registro& r) {
         return std::string("CREATE ") + (r.Unico != 0 ? "UNIQUE" : "") + " INDEX " + r.Indice +
                " ON " + r.Tabela + " (" + r.CamposSeparadosPorVirgula + ")" +
                (r.Primario != 0 ? " WITH PRIMARY" : "");
       })},
       {Sql([](const Registro& r) {
         return std::string("CREATE ") + (r.Unico != 0 ? " UNIQUE " : "") +
                (r.Primario != 0 ? " CLUSTERED " : "") + " INDEX " + r.Indice + " ON " + r.Tabela +
                " (" + r.CamposSeparadosPorVirgula + ")" + (r.Primario != 0 ? " ON [PRIMARY]" : "");
       })},
       {3375, 3283},
       {1913, 1902}},
      {Fila::Indice,
       1,
       "Deletando Índice",
       [](const Registro& r) { return Linha("Índice: ", r.Indice); },
       {Sql([](const Registro& r) { return "DROP INDEX " + r.Indice + " ON " + r.Tabela; })},
       {Sql([](const Registro& r) { return "DROP INDEX " + r.Indice + " ON " + r.Tabela; })},
       {3372, 3265, 3371},
       {3701}},
      {Fila::Indice,
       2,
       "Alterando Nome de Índice",
       [](const Registro& r) {
         return Linha("Índice: ", r.Indice) + Linha("Novo Índice: ", r.IndiceDestino);
       },
       {Propriedade([](const Registro& r, dados::BaseDados& b) {
         Definicao(b, r.Tabela)->Indexes().Item(r.Indice)->SetName(r.IndiceDestino);
       })},
       {Sql([](const Registro& r) {
         return "EXEC SP_RENAME '" + r.Tabela + ".[" + r.Indice + "]', '" + r.IndiceDestino +
                "', 'INDEX'";
       })},
       {3284, 3265},
       {15335, 15248}},
  };
  return tabela;
}

const Operacao* BuscarOperacao(Fila fila, int32_t codigo) {
  for (const Operacao& op : Operacoes()) {
    if (op.fila == fila && op.codigo == codigo) return &op;
  }
  return nullptr;
}

const Operacao& OperacaoCriarCampo() { return *BuscarOperacao(Fila::Campo, 0); }

}  // namespace

void Executor::Executar(bool mostrarErro) {
  if (!base_.BancoDados) return;
  Execucao(base_, mostrarErro).Rodar();
}

bool Executor::ExcluirIndicePrimario(const std::string& vSQL) {
  dao::DatabasePtr& BancoDados = base_.BancoDados;
  try {
    if (!BancoDados) return false;
    const size_t on = vSQL.find(" ON ");
    if (on == std::string::npos) return false;
    const std::string resto = vSQL.substr(on + 4);
    const std::string tabela = resto.substr(0, resto.find(' '));
    auto definicao = BancoDados->TableDefs().Item(tabela);
    auto& indices = definicao->Indexes();
    for (int32_t i = 0; i < indices.Count(); ++i) {
      auto indice = indices.Item(i);
      if (indice->Primary() != 0) {
        BancoDados->Execute("DROP INDEX " + indice->Name() + " ON " + tabela, dao::dbFailOnError);
        return true;
      }
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace esquema
