// The password verifier and the sealing of stored secrets.
#include "engine/local/segredos.h"

#include <sodium.h>

#include "engine/erros_internos.h"
#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/banco.h"
#include "platform/erro.h"
#include "platform/segredo.h"

namespace dao::local {

namespace {

// Argon2id limits of the password verifier and of the sealing key: the
// interactive operations limit with 16 MiB of memory (about 40 ms), so that
// opening stays quick. The verifier string records its own limits; the
// sealing key's are these constants.
constexpr unsigned long long kOperacoesSenha = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemoriaSenha = 16u << 20;

}  // namespace

std::string Hex(const std::vector<uint8_t>& b) {
  std::string r(b.size() * 2 + 1, '\0');
  sodium_bin2hex(r.data(), r.size(), b.data(), b.size());
  r.pop_back();
  return r;
}

std::vector<uint8_t> DeHex(const std::string& s) {
  std::vector<uint8_t> r(s.size() / 2);
  size_t n = 0;
  if (sodium_hex2bin(r.data(), r.size(), s.data(), s.size(), nullptr, &n, nullptr) != 0) r.clear();
  r.resize(n);
  return r;
}

std::string Verificador(const std::string& senha) {
  char saida[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(saida, senha.data(), senha.size(), kOperacoesSenha, kMemoriaSenha) != 0)
    plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
  return saida;
}

bool Confere(const std::string& verificador, const std::string& senha) {
  return crypto_pwhash_str_verify(verificador.c_str(), senha.data(), senha.size()) == 0;
}

void IniciarSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok)
    plataforma::Levantar(51,
                         plataforma::TextoErroPadrao(51) + ": a libsodium não pôde ser iniciada.");
}

const plataforma::Segredo& ArmazenamentoSqlite::Chave() {
  if (chave_.Vazio()) {
    plataforma::Segredo chave = plataforma::Segredo::ComTamanho(crypto_secretbox_KEYBYTES);
    const std::string_view senha = senha_.Ver();
    if (sal_.size() != crypto_pwhash_SALTBYTES ||
        crypto_pwhash(chave.Dados(), chave.Tamanho(), senha.data(), senha.size(), sal_.data(),
                      kOperacoesSenha, kMemoriaSenha, crypto_pwhash_ALG_ARGON2ID13) != 0)
      plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
    chave_ = std::move(chave);
    // The key is all that is needed from now on.
    senha_.Limpar();
  }
  return chave_;
}

std::vector<uint8_t> ArmazenamentoSqlite::Selar(const std::string& texto) {
  // Without a database password the key would come from the empty password
  // and the salt in the file: anyone holding the file could unseal it.
  if (!comSenha_)
    LevantarErroMotorComDetalhe(
        kErroOperacaoInvalida,
        "Uma cadeia de conexão com senha só é guardada lacrada com a senha do "
        "banco de dados, e este banco de dados não tem senha.");
  const plataforma::Segredo& k = Chave();
  std::vector<uint8_t> r(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + texto.size());
  randombytes_buf(r.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(r.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(texto.data()), texto.size(),
                        r.data(), k.Dados());
  return r;
}

std::string ArmazenamentoSqlite::Desselar(const std::vector<uint8_t>& selado) {
  if (selado.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return "";
  const plataforma::Segredo& k = Chave();
  std::string r(selado.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(r.data()), selado.data() + crypto_secretbox_NONCEBYTES,
          selado.size() - crypto_secretbox_NONCEBYTES, selado.data(), k.Dados()) != 0) {
    plataforma::Apagar(r);
    LevantarErroMotor(kErroSenhaInvalida);
  }
  return r;
}

void ArmazenamentoSqlite::TrocarSenha(const std::string& antiga, const std::string& nova) {
  Sqlite();
  if (somenteLeitura_) LevantarErroMotor(kErroSomenteLeitura);
  PrepararEscrita();
  if (!exclusivo_) LevantarErroMotor(kErroSenhaCompartilhado);
  std::string verificador;
  bool comSenha = false;
  {
    Comando q(db_,
              "SELECT chave, valor FROM _cv_banco WHERE chave IN ('verificador', 'com_senha')");
    while (q.Passo()) {
      if (q.ColunaTexto(0) == "verificador")
        verificador = q.ColunaTexto(1);
      else
        comSenha = q.ColunaTexto(1) == "1";
    }
  }
  if (comSenha ? !Confere(verificador, antiga) : !antiga.empty())
    LevantarErroMotor(kErroSenhaInvalida);
  // Unseal everything with the old key, then seal again with the new one.
  struct Selado {
    std::string tabela, nome, texto;
    ~Selado() { plataforma::Apagar(texto); }
  };
  std::vector<Selado> selados;
  for (const char* tabela : {"_cv_vinculos", "_cv_consultas"}) {
    Comando q(db_, std::string("SELECT nome, conexao_selada FROM ") + tabela +
                       " WHERE conexao_selada IS NOT NULL");
    while (q.Passo()) {
      const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(q.get(), 1));
      std::vector<uint8_t> b(p, p + sqlite3_column_bytes(q.get(), 1));
      selados.push_back({tabela, q.ColunaTexto(0), Desselar(b)});
    }
  }
  std::vector<uint8_t> sal(crypto_pwhash_SALTBYTES);
  randombytes_buf(sal.data(), sal.size());
  std::string v = Verificador(nova);
  Sql("SAVEPOINT _cv_senha");
  try {
    Comando up(db_, "UPDATE _cv_banco SET valor = ? WHERE chave = ?");
    auto gravar = [&](const char* c, const std::string& valor) {
      up.Texto(1, valor).Texto(2, c);
      up.Executar();
      sqlite3_reset(up.get());
    };
    gravar("verificador", v);
    gravar("com_senha", nova.empty() ? "0" : "1");
    gravar("sal", Hex(sal));
    plataforma::Segredo senhaAntiga = std::move(senha_);
    plataforma::Segredo chaveAntiga = std::move(chave_);
    const bool comSenhaAntes = comSenha_;
    senha_ = plataforma::Segredo(nova);
    comSenha_ = !nova.empty();
    sal_ = sal;
    try {
      for (const Selado& s : selados) {
        std::vector<uint8_t> b = Selar(s.texto);
        Comando u(db_, "UPDATE " + s.tabela + " SET conexao_selada = ? WHERE nome = ?");
        u.Bytes(1, b);
        u.Texto(2, s.nome);
        u.Executar();
      }
    } catch (...) {
      senha_ = std::move(senhaAntiga);
      chave_ = std::move(chaveAntiga);
      comSenha_ = comSenhaAntes;
      throw;
    }
    Sql("RELEASE _cv_senha");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK TO _cv_senha; RELEASE _cv_senha", nullptr, nullptr, nullptr);
    Comando q(db_, "SELECT valor FROM _cv_banco WHERE chave = 'sal'");
    if (q.Passo()) sal_ = DeHex(q.ColunaTexto(0));
    throw;
  }
}

}  // namespace dao::local
