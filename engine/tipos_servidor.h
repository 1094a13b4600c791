// The one table of SQL Server column types as the engine presents them.
//
// Both server routes use it: the ODBC connection for the columns the catalog
// calls and result sets describe, the links for the fields they learn; the
// T-SQL test server of the tests describes its columns through it too, so a
// column has one engine type whichever way it is reached.
//
//   server type                            engine type        size
//   bit                                    dbBoolean          1
//   tinyint                                dbByte             1
//   smallint                               dbInteger          2
//   int, integer                           dbLong             4
//   bigint                                 dbBigInt           8
//   real                                   dbSingle           4
//   float, double                          dbDouble           8
//   decimal, numeric                       dbDouble           8
//   money, smallmoney                      dbCurrency         8
//   datetime, smalldatetime, datetime2,
//   date                                   dbDate             8
//   time                                   dbTime             8
//   char, varchar, nchar, nvarchar (n)     dbText             n, up to 255
//     longer than 255, (max) or no size    dbMemo             0
//   text, ntext                            dbMemo             0
//   uniqueidentifier                       dbGUID             16
//   binary, varbinary (n)                  dbBinary           n, up to 510
//     longer than 510, (max) or no size    dbLongBinary       0
//   image                                  dbLongBinary       0
//   any other name                         dbText             255
//
// Sizes of text are in characters, of binary in bytes, as the server gives
// them; the limits 255 and 510 are the engine's own for its text and binary
// fields.
#pragma once

#include <cstdint>
#include <string>

namespace dao::servidor {

struct TipoMotor {
  int16_t tipo = 0;        // engine type code (dao::TipoCampo)
  int32_t tamanho = 0;     // engine size
  bool conhecido = false;  // the name is in the table (else the dbText 255 of any other name)
};

// The engine type of a server column. `tipoServidor` is the server's type
// name in any case, with or without "(n)", "(max)" or " identity"
// ("nvarchar(50)", "INT IDENTITY"); `tamanhoServidor` is the column size the
// server reports (characters or bytes; 0 or less for no limit), used when the
// name carries none.
TipoMotor TipoDoServidor(const std::string& tipoServidor, int32_t tamanhoServidor);

}  // namespace dao::servidor
