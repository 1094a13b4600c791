#!/usr/bin/env bash
# Checks the include rules the build does not: prints each offending line and
# exits 1 when it finds one.
#
# 1. No include names a path with "../" (or "./"): headers are included as
#    "folder/file.h" from the source root, so that the layers' trees of links
#    decide what a library sees.
# 2. A header whose opening comment says "Private to FOLDER." (for instance
#    "Private to engine/local." or "Private to engine/.") is included only by
#    files under FOLDER. Tests, benchmarks and fuzz targets (tests/, bench/,
#    fuzz/) sit on top and may include any header, to try a folder's insides.
#    The mark is the one way to say a header is not part of its folder's
#    interface; a header without it may be included by any layer above.
set -uo pipefail
cd "$(dirname "$0")/.."

falhas=0
fontes=$(git ls-files '*.cpp' '*.h' '*.cc')

# 1. Relative includes.
relativos=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\.?/|[^">]*/\.\.?/)' $fontes)
if [ -n "$relativos" ]; then
  echo "== inclusões com ../ ou ./ (escreva \"pasta/arquivo.h\" a partir da raiz):"
  echo "$relativos" | sed 's/^/   /'
  falhas=1
fi

# 2. Private headers. The mark is read from the comment lines before the
# first other line, joined, so it may wrap.
declare -A privado
for h in $(git ls-files '*.h'); do
  comentario=$(awk '/^\/\//{sub(/^\/\/ ?/, ""); printf "%s ", $0; next} {exit}' "$h")
  pasta=$(printf '%s' "$comentario" | grep -oE 'Private to [A-Za-z0-9_/]+' | head -1 | cut -d' ' -f3)
  [ -n "$pasta" ] && privado[$h]=${pasta%/}
done
for f in $fontes; do
  case $f in tests/* | bench/* | fuzz/*) continue ;; esac
  while IFS= read -r linha; do
    [ -z "$linha" ] && continue
    incluido=$(printf '%s' "$linha" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/')
    pasta=${privado[$incluido]:-}
    [ -z "$pasta" ] && continue
    if [[ $f != "$pasta"/* ]]; then
      echo "== $f:${linha%%:*} inclui $incluido, privado de $pasta/"
      falhas=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f")
done

exit $falhas
