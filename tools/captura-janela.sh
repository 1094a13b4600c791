#!/usr/bin/env bash
# The picture of the window (PASTA/janela.png; the README's is docs/janela.png):
# the window on a fresh demo database, under a virtual X server, with settings
# of its own in a temporary folder (the user's settings are not touched).
#
#   tools/captura-janela.sh PASTA [BUILD_DIR]
set -euo pipefail
[ $# -ge 1 ] || { echo "Uso: tools/captura-janela.sh PASTA [BUILD_DIR]" >&2; exit 2; }
mkdir -p "$1"
saida=$(realpath "$1")/janela.png
cd "$(dirname "$0")/.."
build=$(realpath "${2:-build}")
for programa in converte criar-base-demo; do
  if [ ! -x "$build/bin/$programa" ]; then
    echo "Falta $build/bin/$programa: compile antes (cmake --build)." >&2
    exit 1
  fi
done
command -v xvfb-run >/dev/null || { echo "Falta xvfb-run (pacote xvfb)." >&2; exit 1; }

temporaria=$(mktemp -d)
trap 'rm -rf "$temporaria"' EXIT
export XDG_CONFIG_HOME="$temporaria/config"
unset CONVERTE_SENHA CONVERTE_SENHA_ANTIGA_1 CONVERTE_SENHA_ANTIGA_2 QT_QPA_PLATFORM
"$build/bin/criar-base-demo" "$temporaria" >/dev/null

(cd "$temporaria" && xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/bin/converte" --capturar "$saida")
echo "Gravado $saida"
