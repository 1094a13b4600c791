#!/usr/bin/env bash
# The race of a database file copied over while dbshell runs statements on
# it (tests/falhas/arquivo_trocado_test.cpp), longer than in ./test. Builds
# what is missing in BUILD_DIR (build by default):
#
#   tools/corrida-arquivo-trocado.sh [BUILD_DIR] [CORRIDAS]   # 3000 by default
#
# Prints the tally of runs done, refused with an engine error and crashed;
# exits 0 when none crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [[ $# -gt 0 && ! "$1" =~ ^[0-9]+$ ]]; then
  build=$1
  shift
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target test_falhas dbshell >/dev/null
CONVERTE_CORRIDAS_ARQUIVO_TROCADO=${1:-3000} CONVERTE_BIN_DIR="$PWD/$build/bin" \
  exec "$build/bin/test_falhas" --gtest_filter='ArquivoTrocado.*'
