// The T-SQL test server over the network: a TDS 7.4 endpoint on 127.0.0.1.
//
// Clients reach it as they reach SQL Server (FreeTDS, through unixODBC or
// its own tools; any TDS 7.4 client). Without a certificate encryption is not
// offered: a client that requires it ends the connection at the pre-login,
// and the endpoint writes why on standard error (see OpcoesTDS::certificado). LOGIN7 is checked
// against the one login of the endpoint (the user without regard to case, the password exactly);
// otherwise 18456 "Login failed for user '...'." A login names its database
// (one of the databases ExecutarNoServidor and the in-process driver see) or
// gets the endpoint's default one, which the endpoint creates when it starts;
// a database the server does not have fails the login with 4060, as SQL
// Server does. Every
// connection is a session of its own (servidor_tsql_sessao.h), served by a
// thread of its own; batches run one at a time against a database.
//
// Requests: SQL batches; RPC calls of sp_executesql, sp_prepare,
// sp_execute, sp_prepexec and sp_unprepare (by name or by the numbers
// 10..15), of the catalogue procedures sp_tables, sp_columns, sp_pkeys,
// sp_statistics, sp_special_columns, sp_server_info, and of any of these
// in an EXEC batch; attention (the running batch stops and its answer ends
// with DONE and the attention flag); transaction manager requests (begin,
// commit, rollback).
//
// Fault hooks, for tests of a client that loses its server: each applies to
// the requests and connections that come after it is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace teste {

// The path of FreeTDS's ODBC driver library, for DRIVER= in a connect string.
inline constexpr const char* kDriverFreeTDS = CONVERTE_DRIVER_FREETDS;

struct OpcoesTDS {
  uint16_t porta = 0;            // 0: a free port
  std::string banco = "master";  // for a login that names no database
  std::string usuario = "sa";
  std::string senha;
  // A named instance: the endpoint then takes an address of its own among
  // 127.0.0.0/8 (Endereco()) and answers the SQL Server Browser there (UDP
  // 1434) for this instance, naming its TCP port, as a host with named
  // instances does; requests for other names get no answer.
  std::string instancia;
  // TLS as TDS 7.x carries it: with a certificate and its key (PEM files),
  // a client that asks for encryption gets it (the handshake inside
  // pre-login packets, then TLS on the socket for the whole session); one
  // that does not is served in the clear, unless `forcarCifra`, which
  // answers every client ENCRYPT_REQ and refuses one that cannot encrypt.
  std::string certificado, chave;
  bool forcarCifra = false;
};

enum class FalhaTDS {
  Nenhuma,
  CairAposLotes,    // after N more requests (batches, RPC), the connection of the next is
                    // dropped unanswered, and every connection after it is closed at once
  NuncaResponder,   // connections are accepted and read, never answered
  FecharAoAceitar,  // every connection is closed as soon as it is accepted
  Lixo,             // every request is answered with bytes that are no TDS
};

class ServidorTDS {
 public:
  // Listens at once; raises std::runtime_error when the port cannot be had.
  explicit ServidorTDS(OpcoesTDS opcoes);
  // Stops: closes every connection and waits for their threads.
  ~ServidorTDS();
  ServidorTDS(const ServidorTDS&) = delete;
  ServidorTDS& operator=(const ServidorTDS&) = delete;

  uint16_t Porta() const;
  // The address it listens on: 127.0.0.1, or its own with an instance.
  std::string Endereco() const;

  // "ODBC;DRIVER=<FreeTDS>;SERVER=127.0.0.1;PORT=N;DATABASE=base;UID=...;PWD=...;
  // TDS_Version=7.4;ClientCharset=UTF-8", with `driver` as written (a name
  // of odbcinst.ini or the library's path).
  std::string ConexaoODBC(const std::string& driver, const std::string& base) const;

  // Sets a fault (`n` counts requests for CairAposLotes); Falha(Nenhuma)
  // puts the server back up for new connections.
  void Falha(FalhaTDS falha, int n = 0);
  // Requests answered so far (batches, RPC, transaction requests).
  int64_t Requisicoes() const;
  // Connections open now.
  int ConexoesAbertas() const;
  // Logins made over TLS so far.
  int64_t LoginsCifrados() const;
  // Waits `ms` milliseconds before answering each request (attention during
  // the wait cancels the request), to make a client's time-out happen.
  void Atraso(int ms);

  // Stops at once: every connection dropped, the port closed.
  void Parar();

  struct Estado;

 private:
  std::shared_ptr<Estado> e_;
};

}  // namespace teste
