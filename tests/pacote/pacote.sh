#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build folder,
# unpacked into a scratch folder, and checked for the programs (and nothing
# of the tests), the desktop entry, the icons, the manual pages, the
# completion and the README; the unpacked converte-lote then answers
# --version and --help.
#
# pacote.sh BUILD_DIR WITH_WINDOW(0/1) WITH_MANUALS(0/1)
set -uo pipefail
build=$1 janela=$2 manuais=$3
falhas=0
falha() {
  echo "FALHA: $*"
  falhas=$((falhas + 1))
}

for ferramenta in dpkg-deb dpkg-shlibdeps; do
  if ! command -v $ferramenta >/dev/null; then
    echo "$ferramenta não está instalado (pacote dpkg-dev): o pacote não pode ser feito aqui"
    exit 0
  fi
done

rascunho=$(mktemp -d)
trap 'rm -rf "$rascunho"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$rascunho/cpack" >"$rascunho/cpack.log" 2>&1); then
  cat "$rascunho/cpack.log"
  echo "FALHA: cpack -G DEB"
  exit 1
fi
deb=$(ls "$rascunho"/cpack/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FALHA: nenhum .deb em $rascunho/cpack"; exit 1; }
raiz=$rascunho/raiz
dpkg-deb -x "$deb" "$raiz" || { echo "FALHA: dpkg-deb -x"; exit 1; }

# Dependencies computed from the programs' libraries.
depende=$(dpkg-deb -f "$deb" Depends)
for biblioteca in libsqlite3 libsodium libodbc libc6 libstdc++; do
  [[ $depende == *"$biblioteca"* ]] || falha "Depends sem $biblioteca: $depende"
done
if [ "$janela" = 1 ]; then
  [[ $depende == *libqt6widgets* ]] || falha "Depends sem libqt6widgets: $depende"
fi
[ "$(dpkg-deb -f "$deb" Package)" = converte ] || falha "nome do pacote"

programas=(converte-lote dbshell criar-base-demo)
[ "$janela" = 1 ] && programas+=(converte)
esperados=(usr/share/doc/converte/README.md usr/share/doc/converte/docs/servidor.md
  usr/share/doc/converte/docs/tabelas.sql usr/share/doc/converte/docs/janela.png)
for p in "${programas[@]}"; do
  esperados+=("usr/bin/$p" "usr/share/bash-completion/completions/$p")
  [ "$manuais" = 1 ] && esperados+=("usr/share/man/man1/$p.1.gz")
done
if [ "$janela" = 1 ]; then
  esperados+=(usr/share/applications/converte.desktop)
  for lado in 16 22 24 32 48 64 128 256; do
    esperados+=("usr/share/icons/hicolor/${lado}x${lado}/apps/converte.png")
  done
fi
for f in "${esperados[@]}"; do
  [ -f "$raiz/$f" ] || falha "falta $f"
done
for p in "${programas[@]}"; do
  [ -x "$raiz/usr/bin/$p" ] || falha "usr/bin/$p não é executável"
done

# Nothing of the tests, and nothing but what is listed above.
estranhos=$(cd "$raiz" && find . -type f | sed 's|^\./||' | sort | while read -r f; do
  achou=0
  for e in "${esperados[@]}"; do [ "$f" = "$e" ] && achou=1; done
  # The README's linked notes come whole with it.
  [[ $f == usr/share/doc/converte/docs/* ]] && achou=1
  [ $achou = 1 ] || echo "$f"
done)
[ -z "$estranhos" ] || falha "arquivos a mais no pacote: $estranhos"

if [ "$janela" = 1 ]; then
  if command -v desktop-file-validate >/dev/null; then
    saida=$(desktop-file-validate "$raiz/usr/share/applications/converte.desktop" 2>&1)
    [ -z "$saida" ] || falha "desktop-file-validate: $saida"
  else
    echo "desktop-file-validate não está instalado (desktop-file-utils): a entrada não foi validada"
  fi
  grep -qx 'Exec=converte' "$raiz/usr/share/applications/converte.desktop" || falha "Exec da entrada"
  grep -qx 'Icon=converte' "$raiz/usr/share/applications/converte.desktop" || falha "Icon da entrada"
  for lado in 16 48 256; do
    icone=$raiz/usr/share/icons/hicolor/${lado}x${lado}/apps/converte.png
    # PNG signature, then the IHDR's width and height.
    cabecalho=$(od -An -tx1 -N24 "$icone" | tr -d ' \n')
    [[ $cabecalho == 89504e470d0a1a0a* ]] || falha "ícone $lado não é PNG"
    largura=$((16#${cabecalho:32:8})) altura=$((16#${cabecalho:40:8}))
    [ "$largura" = "$lado" ] && [ "$altura" = "$lado" ] || falha "ícone $lado mede ${largura}x$altura"
  done
fi

if [ "$manuais" = 1 ]; then
  pagina=$(gzip -dc "$raiz/usr/share/man/man1/converte-lote.1.gz")
  [[ $pagina == *'.TH CONVERTE-LOTE "1"'* ]] || falha "cabeçalho da página de converte-lote"
  [[ $pagina == *desfazer* ]] || falha "a página de converte-lote não traz --desfazer"
fi

# The completion offers the options, and files after --lista.
completado=$(bash -c '
  source "$1"
  COMP_WORDS=(converte-lote --des); COMP_CWORD=1; _converte_opcoes; echo "${COMPREPLY[*]}"
  COMP_WORDS=(dbshell --sen); COMP_CWORD=1; _converte_opcoes; echo "${COMPREPLY[*]}"
  complete -p converte-lote' _ "$raiz/usr/share/bash-completion/completions/converte-lote")
[[ $completado == *"--desfazer"* ]] || falha "completar converte-lote --des: $completado"
[[ $completado == *"--senha-env"* ]] || falha "completar dbshell --sen: $completado"
[[ $completado == *"_converte_opcoes converte-lote"* || $completado == *"_converte_opcoes"*"converte-lote"* ]] ||
  falha "complete -p converte-lote: $completado"

# The unpacked programs run from where they were unpacked.
lote=$raiz/usr/bin/converte-lote
versao=$("$lote" --version) || falha "converte-lote --version saiu com $?"
[[ $versao =~ ^converte-lote\ \(Converte\)\ [0-9]+\.[0-9]+ ]] || falha "converte-lote --version: $versao"
[ "$versao" = "converte-lote (Converte) $(dpkg-deb -f "$deb" Version)" ] ||
  falha "versão do programa ($versao) e do pacote ($(dpkg-deb -f "$deb" Version))"
ajuda=$("$lote" --help) || falha "converte-lote --help saiu com $?"
[[ $ajuda == "Uso: converte-lote [opções]"* ]] || falha "converte-lote --help: ${ajuda:0:80}"
for p in "${programas[@]}"; do
  "$raiz/usr/bin/$p" --version >/dev/null || falha "$p --version"
done

if [ $falhas -ne 0 ]; then
  echo "$falhas falha(s); conteúdo do pacote:"
  dpkg-deb -c "$deb"
  exit 1
fi
echo "pacote $(basename "$deb") conferido: ${#esperados[@]} arquivos"
