#!/usr/bin/env bash
# Makes the README's pictures of the window at work (docs/janela-preparacao.png
# and docs/janela-execucao.png) and prints how long the window went without
# handling its events in each phase: the whole job in the window on a fresh
# demo database of PRODUTOS products (300,000 by default), under a virtual X
# server, with settings of its own in a temporary folder.
#
#   tools/captura-trabalho.sh [BUILD_DIR] [PRODUTOS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
produtos=${2:-300000}
programa="$build/bin/bench_janela_pulsos"
if [ ! -x "$programa" ]; then
  echo "Falta $programa: compile antes (cmake --build)." >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "Falta xvfb-run (pacote xvfb)." >&2; exit 1; }

temporaria=$(mktemp -d)
trap 'rm -rf "$temporaria"' EXIT
export XDG_CONFIG_HOME="$temporaria/config" CONVERTE_SENHA=captura-trabalho
unset CONVERTE_SENHA_ANTIGA_1 CONVERTE_SENHA_ANTIGA_2 QT_QPA_PLATFORM
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$programa" --produtos "$produtos" --pasta "$temporaria/demo" --capturas "$(realpath docs)"
