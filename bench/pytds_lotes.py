# Replays, through pytds (a TDS client written apart from FreeTDS), the
# batches a run of the job sent to the T-SQL test server, in order, reading
# every result; prints the seconds they took.
#   python3 pytds_lotes.py PORT PASSWORD DATABASE FILE   (batches separated by NUL)
import sys
import time

import pytds

porta, senha, base, arquivo = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
with open(arquivo, "rb") as f:
    lotes = [l for l in f.read().decode("utf-8").split("\0") if l]
c = pytds.connect(server="127.0.0.1", port=int(porta), database=base, user="sa",
                  password=senha, autocommit=True)
cur = c.cursor()
t0 = time.monotonic()
for lote in lotes:
    cur.execute(lote)
    while True:
        if cur.description:
            cur.fetchall()
        if not cur.nextset():
            break
print("%.6f %d" % (time.monotonic() - t0, len(lotes)))
