#!/usr/bin/env bash
# dbshell against the sqlite3 shell on the same rows, side by side:
#
#   insert  a script of N single-row INSERTs (one transaction) into a new file;
#   select  SELECT * of those N rows written to a pipe.
#
# Prints for each the best wall time of R repetitions, the peak resident
# memory (ru_maxrss, from /usr/bin/time) and the ratio dbshell / sqlite3.
#
#   bench/dbshell.sh [BUILD_DIR] [--linhas N] [--repeticoes R] [--dbshell PROGRAMA]
#
# BUILD_DIR defaults to build-bench (bench/run dbshell builds it in release
# mode first). --dbshell runs another build of dbshell instead, to set a
# change against the one before it.
set -euo pipefail

construcao=build-bench
linhas=1000000
repeticoes=3
dbshell=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --linhas) linhas="$2"; shift 2 ;;
    --repeticoes) repeticoes="$2"; shift 2 ;;
    --dbshell) dbshell="$2"; shift 2 ;;
    *) construcao="$1"; shift ;;
  esac
done
dbshell="${dbshell:-$construcao/bin/dbshell}"
for p in sqlite3 /usr/bin/time "$dbshell"; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done

pasta="$(mktemp -d)"
trap 'rm -rf "$pasta"' EXIT
unset CONVERTE_SENHA

# The same rows for both: a number, two texts (one with an apostrophe) and a
# fraction.
awk -v n="$linhas" 'BEGIN {
  for (i = 1; i <= n; i++)
    printf "INSERT INTO T (A, B, C, D) VALUES (%d, \047produto %d d\047\047agua\047, %d.25, \047%05d\047);\n", i, i, i % 1000, i % 99991
}' >"$pasta/linhas.sql"
{ echo "BEGIN;"; echo "CREATE TABLE T (A INTEGER, B TEXT, C REAL, D TEXT);"; cat "$pasta/linhas.sql"; echo "COMMIT;"; } >"$pasta/sqlite3.sql"
{ echo "CREATE TABLE T (A LONG, B TEXT(60), C DOUBLE, D TEXT(10));"; cat "$pasta/linhas.sql"; } >"$pasta/dbshell.sql"

# Runs "$@" R times; prints "best_seconds peak_kib".
medir() {
  local melhor="" pico=0 s k
  for ((r = 0; r < repeticoes; r++)); do
    [[ -n "${preparar:-}" ]] && eval "$preparar"
    /usr/bin/time -f "%e %M" -o "$pasta/tempo" "$@" >/dev/null
    read -r s k <"$pasta/tempo"
    if [[ -z "$melhor" ]] || awk -v a="$s" -v b="$melhor" 'BEGIN { exit !(a < b) }'; then melhor="$s"; fi
    ((k > pico)) && pico=$k
  done
  echo "$melhor $pico"
}

preparar='rm -f "$pasta/s.db"'
read -r is im < <(medir sh -c "sqlite3 '$pasta/s.db' <'$pasta/sqlite3.sql'")
preparar='rm -f "$pasta/d.mdb"'
read -r id idm < <(medir sh -c "'$dbshell' --criar '$pasta/d.mdb' <'$pasta/dbshell.sql'")
preparar=""
read -r ss sm < <(medir sh -c "sqlite3 -header -separator '	' '$pasta/s.db' 'SELECT * FROM T' | cat >/dev/null")
read -r sd sdm < <(medir sh -c "'$dbshell' '$pasta/d.mdb' 'SELECT * FROM T' | cat >/dev/null")

printf '%d linhas, melhor de %d      sqlite3 (s)  dbshell (s)  razão   memória sqlite3 / dbshell (MiB)\n' "$linhas" "$repeticoes"
awk -v a="$is" -v b="$id" -v m="$im" -v n="$idm" 'BEGIN { printf "  INSERTs, uma transação  %11.2f  %11.2f  %5.2f   %6.1f / %6.1f\n", a, b, (a > 0 ? b / a : 0), m / 1024, n / 1024 }'
awk -v a="$ss" -v b="$sd" -v m="$sm" -v n="$sdm" 'BEGIN { printf "  SELECT * para um pipe   %11.2f  %11.2f  %5.2f   %6.1f / %6.1f\n", a, b, (a > 0 ? b / a : 0), m / 1024, n / 1024 }'
