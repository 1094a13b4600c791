// Connect strings: the one reader of every "KEY=value;KEY=value" text.
//
// Two kinds of connect string meet the engine:
//
//   kind                      example                                  read by
//   server (ODBC)             ODBC;DRIVER={FreeTDS};SERVER=h;PWD={a;b}   Itens, Valor, TemSenha,
//                                                                        SemSenha, ComSenha
//   database file password    ;pwd=secret                              SenhaDoBanco
//
// Server strings: items are separated by ";"; an item without "=" (the
// leading "ODBC") is skipped. A key is trimmed and compared without regard to
// case; a key written between braces ("{PWD}") is the key inside them. A value
// is taken without the blanks around it; a value between braces is taken as
// it is inside them and may hold ";" and "=", with "}}" standing for "}".
// The password keys are PWD and PASSWORD.
//
// The database password is opaque bytes: everything after the "=" of the
// first password key, to the end of the string, with nothing trimmed or
// unescaped (";pwd= a;b{c}" is the password " a;b{c}").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/segredo.h"

namespace dao::conexao {

struct Item {
  std::string chave;                // trimmed, braces removed, as written (case kept)
  plataforma::TextoSensivel valor;  // as read: blanks or braces removed; wiped when it goes
  size_t inicioChave = 0;           // where the item begins in the string
  size_t inicioValor = 0;           // where the raw value begins
  size_t fimValor = 0;              // one past its end (the closing brace included)
  bool semFecho = false;            // a value between braces that the string ends inside
};

// The items KEY=value of a connect string, in order.
std::vector<Item> Itens(const std::string& conexao);

// Whether `chave` (any case, blanks around ignored) names a password.
bool EhChaveDeSenha(const std::string& chave);

// The value of the first item whose key is `chave` (without "="; any case);
// "" when there is none.
std::string Valor(const std::string& conexao, const std::string& chave);

// Whether the string has an item whose key is a password key (whatever its
// value, the empty one included).
bool TemSenha(const std::string& conexao);

// The string with the raw value of every password item replaced by "***", for
// messages.
std::string SemSenha(const std::string& conexao);

// The string with the item PWD=`senha` appended (after a ";" when needed, and
// after closing a brace that the string leaves open, which would take it in),
// the value between braces when it holds ";", braces or blanks at an end, so that Valor(..., "PWD")
// gives `senha` back exactly.
std::string ComSenha(const std::string& conexao, const std::string& senha);

// The string without its leading "ODBC;" (any case, blanks before it
// ignored).
std::string SemPrefixoODBC(const std::string& conexao);

// The password of a database file's connect string (";pwd=secret"): the bytes
// after the first password key's "=" to the end; "" without one.
std::string SenhaDoBanco(const std::string& conexao);

// ---- Windows connect strings -----------------------------------------------
//
// The links of a front-end made on Windows name Windows drivers and Windows
// ways of reaching a server. ParaFreeTDS gives such a string the form this
// machine's FreeTDS driver takes, item by item (keys in any case):
//
//   written on Windows                              given to FreeTDS
//   DRIVER={SQL Server}, {SQL Native Client},       DRIVER={FreeTDS} (the name its package
//     {SQL Server Native Client 10.0|11.0},           registers)
//     {ODBC Driver 11|13|13.1|17|18 for SQL Server}
//   SERVER=host,port  (also tcp:host,port)          SERVER=host;PORT=port
//   SERVER=host\INSTANCE                            SERVER=host and `instancia`: the port is
//                                                     asked of the SQL Server Browser (UDP 1434)
//   Trusted_Connection=yes, Integrated Security=    refused: a Windows login cannot be used
//     SSPI|true|yes                                   from Linux
//   Encrypt=yes|true|mandatory                      Encryption=require
//   Encrypt=no|false|optional                       Encryption=request (encrypted when the
//                                                     server asks for it, as on Windows)
//   Encrypt=strict                                  refused: TDS 8 is not in FreeTDS 1.3
//   TrustServerCertificate=yes|true                 (dropped: FreeTDS does not check it)
//   TrustServerCertificate=no|false, encrypted      the certificate checked (`verificar`):
//                                                     against CAFile=PATH (our own key, dropped),
//                                                     else the system's authorities, and the
//                                                     host name against it
//   APP=, WSID=                                     as written (the application and machine
//                                                     names the server sees)
//
// {ODBC Driver 18 for SQL Server} encrypts unless told Encrypt=no, as it does
// on Windows. Every other item passes as written.
struct ParaFreeTDS {
  std::string conexao;     // the string for the driver
  std::string servidor;    // with `instancia`: the host whose Browser knows the instance
  std::string instancia;   // SERVER=host\INSTANCE: the instance; PORT= is still to be added
  std::string recusa;      // not empty: the string cannot be honoured here, and why
  bool verificar = false;  // encrypted, with the server's certificate to be checked
  std::string arquivoCA;   // CAFile=: the authorities to check it against ("" the system's)
};
ParaFreeTDS TraduzirParaFreeTDS(const std::string& conexao);

}  // namespace dao::conexao
