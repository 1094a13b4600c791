#!/usr/bin/env bash
# The power-cut series: a run of converte-lote recorded once (tools/gravador,
# loaded with LD_PRELOAD) and the states a disk can hold after a cut at
# moments of it, each checked as the kill series checks a kill (see
# tools/corte-energia/main.cpp). Builds what is missing in BUILD_DIR (build
# by default) and passes the other arguments on, e.g.
#
#   tools/corte-energia.sh --estados 2000 --produtos 2000
#   tools/corte-energia.sh build-asan --estados 200 --semente 7
#   CONVERTE_SENHA=... tools/corte-energia.sh --jet COPY_OF_AN_ACCESS_FILE.mdb --estados 200
#
# Prints the states that did not hold and the tally; exits 0 when all held.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [[ $# -gt 0 && "$1" != --* ]]; then
  build=$1
  shift
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target corte-energia converte-lote converte_gravador >/dev/null
exec "$build/bin/corte-energia" "$@"
