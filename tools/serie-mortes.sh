#!/usr/bin/env bash
# The crash series: converte-lote killed with SIGKILL at moments spread over
# the survey, the previous values, the copy, the updates and a later undo, and
# what each kill leaves checked (see tools/serie-mortes/main.cpp). Builds what is missing in
# BUILD_DIR (build by default) and passes the other arguments on, e.g.
#
#   tools/serie-mortes.sh --mortes 100 --produtos 5000
#   tools/serie-mortes.sh build-asan --mortes 20 --semente 7
#   CONVERTE_SENHA=... tools/serie-mortes.sh --jet COPY_OF_AN_ACCESS_FILE.mdb --mortes 100
#
# Prints one line per kill and the tally; exits 0 when every kill recovered.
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
cmake --build "$build" --target serie-mortes converte-lote >/dev/null
exec "$build/bin/serie-mortes" "$@"
