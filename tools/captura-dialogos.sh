#!/usr/bin/env bash
# Pictures of the window as a user meets it on a Linux desktop, under a
# virtual X server with a window manager (openbox): the list file dialog in
# Portuguese with its filters open, the message after an invalid list file and
# the window after it, and the window at twice the scale. Installs openbox,
# x11-apps (xwd), xdotool and imagemagick when they are missing (Debian, as
# root or with sudo); settings of its own in a temporary folder.
#
#   tools/captura-dialogos.sh PASTA [BUILD_DIR]
set -euo pipefail
[ $# -ge 1 ] || { echo "Uso: tools/captura-dialogos.sh PASTA [BUILD_DIR]" >&2; exit 2; }
mkdir -p "$1"
saida=$(realpath "$1")
cd "$(dirname "$0")/.."
build=$(realpath "${2:-build}")
for programa in converte criar-base-demo; do
  [ -x "$build/bin/$programa" ] || { echo "Falta $build/bin/$programa: compile antes." >&2; exit 1; }
done
faltam=()
for par in Xvfb:xvfb openbox:openbox xwd:x11-apps xdotool:xdotool; do
  command -v "${par%%:*}" >/dev/null || faltam+=("${par#*:}")
done
convert -version 2>/dev/null | grep -q ImageMagick || faltam+=(imagemagick)
if [ ${#faltam[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Instalando: ${faltam[*]}"
  $sudo apt-get install -y -qq "${faltam[@]}" >/dev/null
fi

temporaria=$(mktemp -d)
pids=()
encerrar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$temporaria"
}
trap encerrar EXIT
export XDG_CONFIG_HOME="$temporaria/config"
unset CONVERTE_SENHA CONVERTE_SENHA_ANTIGA_1 CONVERTE_SENHA_ANTIGA_2 QT_QPA_PLATFORM QT_SCALE_FACTOR
"$build/bin/criar-base-demo" "$temporaria/loja" >/dev/null
printf '# titulo: Decreto 99.999\n85171231 - 2105301\n8517 - 211100\n' >"$temporaria/loja/ListaNCM.txt"

# tela LARGURA ALTURA: a virtual screen with openbox on it.
tela() {
  local n
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 "${1}x${2}x24" -dpi 96 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}
foto() {
  sleep "${2:-1}"
  xwd -root -silent | convert xwd:- "$saida/$1"
  echo "Gravado $saida/$1"
}
janela() {
  (cd "$temporaria/loja" && exec "$build/bin/converte") &
  pids+=($!)
  xdotool search --sync --name "Alterar produtos por NCM x CEST" >/dev/null
  sleep 1.5
}

tela 1024 768
janela
# The dialog offers ListaNCM.txt, here a list with a CEST of six digits: the
# message, then the window, which keeps the list it had.
xdotool key ctrl+o
xdotool search --sync --name "Indique o local" >/dev/null
sleep 1
xdotool key Return
foto lista-invalida-mensagem.png 1.5
xdotool key Return
foto lista-invalida-janela.png
# The list dialog again, with its list of file types opened.
xdotool key ctrl+o
xdotool search --sync --name "Indique o local" >/dev/null
sleep 1
xdotool key Tab
xdotool key alt+Down
foto dialogo-lista.png
kill "${pids[@]}" 2>/dev/null || true
pids=()
sleep 0.5

# Twice the scale, as on a screen of high density.
tela 2048 1536
QT_SCALE_FACTOR=2 janela
foto janela-2x.png 1
