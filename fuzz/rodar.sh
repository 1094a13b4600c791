#!/usr/bin/env bash
# Runs the fuzz targets of this folder.
#
#   fuzz/rodar.sh [SEGUNDOS] [ALVO...]
#
# Builds them (clang, libFuzzer, ASan+UBSan) in build-fuzz, then runs each
# ALVO (all of them by default: lexico, sentenca, conexao, lista,
# valores_anteriores, consultas) for SEGUNDOS seconds (60 by default) on a
# working corpus in build-fuzz/corpus/ALVO, seeded from fuzz/corpus/ALVO. An
# input that takes longer than CONVERTE_FUZZ_LIMITE seconds (3 by default)
# counts as a hang.
# Prints, per target, the inputs run and what was found; what made a target
# fail is kept in build-fuzz/achados/ALVO. Exits non-zero when any target
# found a crash, a sanitizer report, a leak or a hang.
#
# Environment: CONVERTE_FUZZ_PROCESSOS=N runs N fuzzing processes per target
# (default 1).
set -uo pipefail
cd "$(dirname "$0")/.."

segundos=${1:-60}
shift || true
alvos=("$@")
[ ${#alvos[@]} -eq 0 ] && alvos=(lexico sentenca conexao lista valores_anteriores consultas)
limite=${CONVERTE_FUZZ_LIMITE:-3}
processos=${CONVERTE_FUZZ_PROCESSOS:-1}
pasta=build-fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ não encontrado; os alvos de fuzzing não foram rodados"
  exit 0
fi

echo "== fuzz: compilando em $pasta"
if ! CC=clang CXX=clang++ cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCONVERTE_FUZZ=ON >/dev/null; then
  echo "fuzz: falha na configuração"
  exit 1
fi
nomes=()
for a in "${alvos[@]}"; do nomes+=("fuzz_$a"); done
if ! cmake --build "$pasta" -j "${CONVERTE_JOBS:-$(nproc)}" --target "${nomes[@]}" >"$pasta/compilacao.log" 2>&1; then
  tail -30 "$pasta/compilacao.log"
  echo "fuzz: falha na compilação"
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
falhou=0
for a in "${alvos[@]}"; do
  corpus="$pasta/corpus/$a"
  achados="$pasta/achados/$a"
  mkdir -p "$corpus" "$achados"
  [ -d "fuzz/corpus/$a" ] && cp -n fuzz/corpus/"$a"/* "$corpus"/ 2>/dev/null
  log="$pasta/fuzz_$a.log"
  extra=()
  [ "$processos" -gt 1 ] && extra=(-fork="$processos" -ignore_crashes=0)
  "$pasta/bin/fuzz_$a" "$corpus" -max_total_time="$segundos" -timeout="$limite" \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$achados/" \
    "${extra[@]}" >"$log" 2>&1
  rc=$?
  execucoes=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  entradas=$(ls "$corpus" | wc -l)
  if [ "$rc" -eq 0 ]; then
    printf '   %-20s %10s entradas rodadas, corpus de %s, nada encontrado\n' "$a" "${execucoes:-?}" "$entradas"
  else
    falhou=1
    tipo=$(grep -oE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer): [a-z-]+|runtime error: .*|ALARM: working on the last Unit for [0-9]+ seconds' "$log" | head -1)
    printf '   %-20s FALHOU: %s (veja %s e %s)\n' "$a" "${tipo:-código $rc}" "$log" "$achados"
    grep -E 'runtime error|^    #[0-9]+ ' "$log" | head -12 | sed 's/^/      /'
  fi
done
exit $falhou
