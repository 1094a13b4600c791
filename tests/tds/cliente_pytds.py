"""A second TDS client for the test server's endpoint: pytds (python3-tds).

Usage: cliente_pytds.py PORT PASSWORD DATABASE
Prints "ok" and exits 0 when every check passes; otherwise the failing check
goes to standard error and the exit status is 1.
"""
import datetime
import decimal
import sys

import pytds

porta, senha, base = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def ligar(usuario="sa", s=senha):
    return pytds.connect(server="127.0.0.1", port=porta, database=base, user=usuario,
                         password=s, autocommit=True, login_timeout=5, timeout=10)


def igual(visto, esperado, caso):
    if visto != esperado:
        sys.stderr.write("%s: %r, expected %r\n" % (caso, visto, esperado))
        sys.exit(1)


# A wrong password is refused with the server's own number and text.
try:
    ligar(s="errada")
    igual("connected", "refused", "wrong password")
except pytds.Error as e:
    igual(getattr(e, "number", None), 18456, "number of the refusal")
    igual(str(e).strip().splitlines()[0], "Login failed for user 'sa'.", "text of the refusal")

c = ligar()
cur = c.cursor()
cur.execute("SET LANGUAGE us_english")
cur.execute("CREATE TABLE py (id INT PRIMARY KEY, nome NVARCHAR(40), v VARCHAR(40), "
            "preco MONEY, d DECIMAL(10,2), dt DATETIME, dd DATE, b BIT, f FLOAT, bi BIGINT)")

# Parameters (sent by pytds as sp_executesql), accents in both text kinds.
linha = (1, "Coração ç ã é º €", "é€º ação", decimal.Decimal("12.3400"),
         decimal.Decimal("-7.25"), datetime.datetime(2024, 2, 29, 13, 45, 10),
         datetime.date(1999, 12, 31), True, 0.5, 1234567890123)
cur.execute("INSERT INTO py VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)", linha)
igual(cur.rowcount, 1, "row count of the insert")
cur.execute("INSERT INTO py (id) VALUES (%s)", (2,))

cur.execute("SELECT * FROM py WHERE id = %s", (1,))
igual(tuple(cur.fetchone()), linha, "row read back")
cur.execute("SELECT nome, v FROM py WHERE nome = %s", ("Coração ç ã é º €",))
igual(cur.fetchall(), [("Coração ç ã é º €", "é€º ação")], "text compared and read back")
cur.execute("SELECT * FROM py WHERE id = 2")
igual(tuple(cur.fetchone()), (2,) + (None,) * 9, "nulls")

# Money and decimal exact to the last digit, both ways: as literals and as
# parameters, read back as the wire carries them.
cur.execute("CREATE TABLE pyx (id INT, d DECIMAL(18,4), m MONEY)")
cur.execute("INSERT INTO pyx VALUES (1, 12345678901234.5678, 922337203685477.5807)")
cur.execute("INSERT INTO pyx VALUES (%s, %s, %s)",
            (2, decimal.Decimal("-12345678901234.5678"), decimal.Decimal("-922337203685477.5808")))
cur.execute("SELECT d, m, CONVERT(decimal(10,2), 1) / CONVERT(decimal(10,2), 3) FROM pyx "
            "ORDER BY id")
igual([tuple(r) for r in cur.fetchall()],
      [(decimal.Decimal("12345678901234.5678"), decimal.Decimal("922337203685477.5807"),
        decimal.Decimal("0.3333333333333")),
       (decimal.Decimal("-12345678901234.5678"), decimal.Decimal("-922337203685477.5808"),
        decimal.Decimal("0.3333333333333"))], "exact decimal and money")

# Several result sets and row counts in one batch.
cur.execute("SELECT 1 AS a; UPDATE py SET f = 1 WHERE id > 0; SELECT id FROM py ORDER BY id")
igual(cur.fetchall(), [(1,)], "first result set")
igual(cur.nextset(), True, "second result")
igual(cur.rowcount, 2, "count of the update")
igual(cur.nextset(), True, "third result")
igual(cur.fetchall(), [(1,), (2,)], "third result set")

# Errors carry number, class and line.
try:
    cur.execute("SET NOCOUNT OFF\nSELECT * FROM falta")
    igual("ran", "failed", "missing table")
except pytds.Error as e:
    igual(e.number, 208, "number of the error")
    igual(e.line, 2, "line of the error")
    igual(e.severity, 16, "class of the error")

# A transaction and its rollback, through the transaction requests.
t = pytds.connect(server="127.0.0.1", port=porta, database=base, user="sa", password=senha,
                  autocommit=False, login_timeout=5)
tc = t.cursor()
tc.execute("INSERT INTO py (id) VALUES (3)")
t.rollback()
tc.execute("SELECT COUNT(*) FROM py")
igual(tc.fetchone()[0], 2, "rows after rollback")
t.close()
c.close()
print("ok")
