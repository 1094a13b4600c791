// Prepared statements, and values bound to and read from them.
#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "platform/erro.h"
#include "platform/regional.h"

namespace dao::local {

// Wraps SQLite statements and moves values between SQLite's storage classes and the engine's
// Valor. A Comando prepares on construction, is bound by position, stepped with Passo or run
// through Executar, and finalized on destruction. Ligar and Ler do the same work on a bare
// statement, guided by the field type, and Ler hands the raw value to Converter. Return codes from
// binding go through Conferir, which raises the SQLite error with the statement's text. Parameters
// count from 1, columns from 0.
void Conferir(sqlite3_stmt* st, int rc) {
  if (rc != SQLITE_OK)
    ErroSqlite(sqlite3_db_handle(st), rc, sqlite3_sql(st) ? sqlite3_sql(st) : "");
}

Comando::Comando(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so the statement is released here.
    sqlite3_finalize(st_);
    st_ = nullptr;
    ErroSqlite(db, rc, sql);
  }
}

Comando::~Comando() { sqlite3_finalize(st_); }

// True means a row is ready to read, false that the statement has finished. Relies on ErroSqlite
// throwing for any other code.
bool Comando::Passo() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  try {
    ErroSqlite(db_, rc, sql_);
  } catch (...) {
    // The error is built first, from the connection's current state. The reset then ends the
    // failed statement, so that it does not stay active during a rollback.
    sqlite3_reset(st_);
    throw;
  }
}

// Steps to the end and discards any rows; a single step would not finish a statement that returns
// rows.
void Comando::Executar() {
  while (Passo()) {
  }
}

Comando& Comando::Texto(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's string may be a
  // temporary.
  Conferir(st_, sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  return *this;
}
Comando& Comando::Inteiro(int i, int64_t v) {
  Conferir(st_, sqlite3_bind_int64(st_, i, v));
  return *this;
}
Comando& Comando::Duplo(int i, double v) {
  Conferir(st_, sqlite3_bind_double(st_, i, v));
  return *this;
}
Comando& Comando::Bytes(int i, const std::vector<uint8_t>& v) {
  Conferir(st_, sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  return *this;
}
Comando& Comando::Nulo(int i) {
  Conferir(st_, sqlite3_bind_null(st_, i));
  return *this;
}
std::string Comando::ColunaTexto(int i) {
  // The text is asked for before the byte count, since the conversion to text can change the
  // length. A null column gives an empty string.
  const unsigned char* t = sqlite3_column_text(st_, i);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(st_, i)))
           : std::string();
}
// A null column reads as 0.
int64_t Comando::ColunaInteiro(int i) { return sqlite3_column_int64(st_, i); }

// The field type decides how the value is stored, not the type it comes with. A type outside the
// switch, such as the binary ones, falls through to the value's own type at the end.
void Ligar(sqlite3_stmt* st, int i, const Valor& v, int16_t tipo) {
  if (v.EhNulo()) {
    Conferir(st, sqlite3_bind_null(st, i));
    return;
  }
  try {
    switch (tipo) {
      case dbText:
      case dbMemo:
      case dbGUID: {
        std::string s = v.ComoTexto();
        Conferir(st,
                 sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
        return;
      }
      case dbBoolean:
        Conferir(st, sqlite3_bind_int64(st, i, v.ComoFlag()));
        return;
      case dbByte:
      case dbInteger:
      case dbLong:
      case dbBigInt:
        Conferir(st, sqlite3_bind_int64(st, i, v.ComoInteiro()));
        return;
      case dbCurrency:
        // The number passes through the currency type first, so what is stored is what that type
        // can hold.
        Conferir(st, sqlite3_bind_double(st, i, Valor::Moeda(v.ComoDuplo()).ComoDuplo()));
        return;
      case dbSingle:
      case dbDouble:
      case dbDate:
      case dbTime:
        if (v.Tipo() == TipoValor::Texto && (tipo == dbDate || tipo == dbTime)) {
          // A date in text is read in the regional form (day first).
          if (std::optional<double> s = regional::LerData(v.ComoTexto())) {
            Conferir(st, sqlite3_bind_double(st, i, *s));
            return;
          }
        }
        // Text that LerData cannot read as a date also comes here and is tried as a number.
        Conferir(st, sqlite3_bind_double(st, i, v.ComoDuplo()));
        return;
      default:
        break;
    }
  } catch (const plataforma::Erro& e) {
    // A mismatch or an overflow becomes the engine's own conversion error; other errors pass
    // unchanged.
    if (e.Numero == plataforma::kTiposIncompativeis || e.Numero == plataforma::kEstouro)
      LevantarErroMotor(kErroConversaoDeTipo);
    throw;
  }
  switch (v.Tipo()) {
    case TipoValor::Flag:
    case TipoValor::Inteiro:
      Conferir(st, sqlite3_bind_int64(st, i, v.ComoInteiro()));
      break;
    case TipoValor::Duplo:
    case TipoValor::Moeda:
    case TipoValor::Data:
      Conferir(st, sqlite3_bind_double(st, i, v.ComoDuplo()));
      break;
    default: {
      std::string s = v.ComoTexto();
      Conferir(st,
               sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
    }
  }
}

Valor Ler(sqlite3_stmt* st, int i, int16_t tipo) {
  // The class must be read before any column value is fetched, because a fetch may convert the
  // column.
  int classe = sqlite3_column_type(st, i);
  switch (classe) {
    case SQLITE_NULL:
      return Valor();
    case SQLITE_INTEGER:
      return Converter(classe, sqlite3_column_int64(st, i), 0, nullptr, 0, tipo);
    case SQLITE_FLOAT:
      // A dialect function's date result carries the subtype 'D'.
      if (tipo == 0 && sqlite3_value_subtype(sqlite3_column_value(st, i)) == 'D')
        return Valor::Data(sqlite3_column_double(st, i));
      return Converter(classe, 0, sqlite3_column_double(st, i), nullptr, 0, tipo);
    default: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Converter(SQLITE_TEXT, 0, 0, t, static_cast<size_t>(sqlite3_column_bytes(st, i)),
                       tipo);
    }
  }
}

// Turns a raw value into the Valor for its field type, with no statement needed. Type 0 keeps the
// stored class.
Valor Converter(int classe, int64_t inteiro, double real, const char* texto, size_t bytes,
                int16_t tipo) {
  if (classe == SQLITE_NULL) return Valor();
  // A text, whatever the column: affinity could not turn it into a number.
  if (classe == SQLITE_TEXT || classe == SQLITE_BLOB)
    return Valor(std::string(texto ? texto : "", bytes));
  double d = classe == SQLITE_INTEGER ? static_cast<double>(inteiro) : real;
  switch (tipo) {
    case dbBoolean:
      return Valor::Flag(d != 0);
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
      // A fraction found in a whole-number field is kept: 2.5 is returned as 2.5, not cut to 2.
      if (classe == SQLITE_INTEGER) return Valor(inteiro);
      return Valor(real);
    case dbCurrency:
      return Valor::Moeda(d);
    case dbSingle:
    case dbDouble:
      return Valor(d);
    case dbDate:
    case dbTime:
      return Valor::Data(d);
    case dbText:
    case dbMemo:
      // A number found in a text field is given back as text, so 12 becomes "12".
      return classe == SQLITE_INTEGER ? Valor(std::to_string(inteiro))
                                      : Valor(Valor(real).ComoTexto());
    default:
      if (classe == SQLITE_INTEGER) return Valor(inteiro);
      return Valor(real);
  }
}

}  // namespace dao::local
