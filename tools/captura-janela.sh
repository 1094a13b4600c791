#!/usr/bin/env bash
# Makes the README's picture of the window (docs/janela.png by default): the
# window on a fresh demo database, under a virtual X server, with settings of
# its own in a temporary folder (the user's settings are not touched).
#
#   tools/captura-janela.sh [BUILD_DIR] [SAIDA.png]
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)
build=$(realpath "${1:-build}")
saida=${2:-docs/janela.png}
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

mkdir -p "$(dirname "$saida")"
destino=$(realpath "$saida")
(cd "$temporaria" && xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/bin/converte" --capturar "$destino")
echo "Gravado ${destino#"$raiz"/}"
