#!/usr/bin/env bash
# The pictures of the window at work (PASTA/janela-preparacao.png and
# PASTA/janela-execucao.png; the README's are in docs/), and how long the
# window went without handling its events in each phase: the whole job in the
# window on a fresh demo database of PRODUTOS products (300,000 by default),
# under a virtual X server, with settings of its own in a temporary folder.
#
#   tools/captura-trabalho.sh PASTA [BUILD_DIR] [PRODUTOS]
set -euo pipefail
[ $# -ge 1 ] || { echo "Uso: tools/captura-trabalho.sh PASTA [BUILD_DIR] [PRODUTOS]" >&2; exit 2; }
mkdir -p "$1"
saida=$(realpath "$1")
cd "$(dirname "$0")/.."
build=$(realpath "${2:-build}")
produtos=${3:-300000}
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
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$programa" --produtos "$produtos" --pasta "$temporaria/demo" --capturas "$saida"
