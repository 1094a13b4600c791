#!/usr/bin/env bash
# converte-lote on a real terminal (tmux, 80 columns): the progress line
# leaves no trace and the final message comes again below the item lines; the
# question is asked on the terminal when standard output goes to a file;
# Ctrl+C and SIGTERM in the middle of a run stop between two items, leave
# whole items only and print the undo command, which then puts everything
# back.
#
# terminal.sh BIN_DIR [PRODUTOS]   (exit 77: skipped)
set -uo pipefail
bin=$(cd "$1" && pwd)
produtos=${2:-200000}
command -v tmux >/dev/null || { echo "tmux não está instalado: teste pulado"; exit 77; }

rascunho=$(mktemp -d)
sessao=converte-teste-$$
# A server of the test's own, which nothing else shares.
tmux() { command tmux -L "$sessao" -f /dev/null "$@"; }
trap 'tmux kill-server 2>/dev/null; rm -rf "$rascunho"' EXIT
export CONVERTE_SENHA=senha-do-terminal XDG_CONFIG_HOME=$rascunho/config
pasta=$rascunho/loja
falhas=0
falha() {
  echo "FALHA: $*"
  falhas=$((falhas + 1))
}

# Enough products for the update to last a moment.
"$bin/criar-base-demo" --produtos "$produtos" "$pasta" >/dev/null || { echo "FALHA: criar-base-demo"; exit 1; }
cp "$pasta/Brisvel.mdb" "$rascunho/original.mdb"
restaurar_base() {
  rm -f "$pasta"/*
  cp "$rascunho/original.mdb" "$pasta/Brisvel.mdb"
}

tmux new-session -d -s "$sessao" -x 80 -y 24 \
  "cd '$pasta' && export CONVERTE_SENHA='$CONVERTE_SENHA' XDG_CONFIG_HOME='$XDG_CONFIG_HOME' PS1='$ ' && exec bash --norc --noprofile"
tmux set-option -t "$sessao" history-limit 5000 >/dev/null
sleep 0.3
tela() { tmux capture-pane -t "$sessao" -p -J -S - -E -; }
digitar() { tmux send-keys -t "$sessao" -l "$1"; tmux send-keys -t "$sessao" Enter; }
# Waits (up to $2 seconds, default 120) until the screen holds the regular
# expression $1.
esperar() {
  local limite=$(($(date +%s) + ${2:-120}))
  while ! tela | grep -qE "$1"; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    sleep 0.02
  done
}
# Clears the screen and its history, and waits until the last command's FIM=
# is gone: the shell clears the screen when it gets to the key, which under
# load may come after a first clear-history, and a FIM= left on the screen
# would be taken for the end of the next command.
limpar_tela() {
  tmux send-keys -t "$sessao" C-l
  local limite=$(($(date +%s) + 30))
  while tmux clear-history -t "$sessao"; tela | grep -qE '^FIM='; do
    [ "$(date +%s)" -lt "$limite" ] || break
    sleep 0.05
  done
}
contar() { "$bin/dbshell" "$pasta/Brisvel.mdb" "$1" | tail -1; }

# 1. A whole run on the terminal.
limpar_tela
digitar "'$bin/converte-lote' --todos --sim; echo FIM=\$?"
esperar '^FIM=' || falha "a atualização não terminou"
saida=$(tela)
grep -q '^FIM=0$' <<<"$saida" || falha "a atualização saiu com $(grep -oE 'FIM=[0-9]+' <<<"$saida")"
if grep -nE '(Levantamento|Preparação|Atualização) \[|###|Clique em Iniciar' <<<"$saida"; then
  falha "restos da linha de andamento na tela"
fi
# The final message again after the 247 item lines.
cauda=$(grep -B6 '^FIM=' <<<"$saida")
grep -q 'produtos foram alterados' <<<"$cauda" || falha "o resumo não aparece depois dos itens: $cauda"

# 1b. The terminal narrowed in the middle of the run (SIGWINCH): the line is
# fitted to the new width, and what the terminal rewrapped of it goes too.
restaurar_base
limpar_tela
digitar "'$bin/converte-lote' --todos --sim; echo FIM=\$?"
esperar 'Atualização \[' || falha "a atualização não apareceu"
tmux resize-window -t "$sessao" -x 50
esperar '^FIM=' || falha "a atualização não terminou depois de estreitar o terminal"
saida=$(tela)
if grep -nE '(Levantamento|Preparação|Atualização) \[|Atualizando os produtos' <<<"$saida"; then
  falha "restos da linha de andamento depois de estreitar o terminal"
fi
tmux resize-window -t "$sessao" -x 80

# 2. Standard output in a file: the question on the terminal, answered there.
restaurar_base
limpar_tela
digitar "'$bin/converte-lote' --todos > saida.txt; echo FIM=\$?"
esperar '\[S\]im / \[N\]ão' 60 || falha "a pergunta não apareceu no terminal"
digitar "s"
esperar '^FIM=' || falha "converte-lote > arquivo não terminou"
grep -q '^FIM=0$' <<<"$(tela)" || falha "converte-lote > arquivo: $(tela | grep FIM=)"
grep -q 'Sim (respondido no terminal)' "$pasta/saida.txt" || falha "a resposta não ficou no arquivo"
grep -q 'Operação finalizada.' "$pasta/saida.txt" || falha "o arquivo não tem a mensagem final"
! grep -q '\[S\]im' "$pasta/saida.txt" || falha "a pergunta foi para o arquivo"
# Without a terminal to answer, the default answer, at once.
restaurar_base
timeout 60 "$bin/converte-lote" --pasta "$pasta" --todos >"$pasta/saida.txt" </dev/null 2>&1
status=$?
[ $status = 3 ] || falha "sem terminal, a saída foi $status em vez de 3"

# 3. Ctrl+C while the products are being updated.
restaurar_base
limpar_tela
digitar "'$bin/converte-lote' --todos --sim; echo FIM=\$?"
esperar 'Atualização \[' || falha "a atualização não apareceu"
tmux send-keys -t "$sessao" C-c
esperar '^FIM=' || falha "a atualização interrompida não terminou"
saida=$(tela)
grep -q '^FIM=130$' <<<"$saida" || falha "Ctrl+C: $(grep -oE 'FIM=[0-9]+' <<<"$saida") em vez de 130"
grep -q 'Atualização interrompida (Ctrl+C)' <<<"$saida" || falha "Ctrl+C: nada dito"
desfazer=$(grep -E '^  converte-lote --pasta .* --desfazer ' <<<"$saida" | sed 's/^  //')
[ -n "$desfazer" ] || falha "Ctrl+C: o comando --desfazer não foi mostrado"
if grep -nE '(Levantamento|Preparação|Atualização) \[' <<<"$saida"; then
  falha "Ctrl+C: restos da linha de andamento"
fi
# Whole items only: every product of an item processed changed, no other did.
processados=$(grep -cE ' atualizado\(s\)$' <<<"$saida")
if [ "$processados" -le 0 ] || [ "$processados" -ge 247 ]; then
  falha "Ctrl+C não caiu no meio da atualização ($processados itens processados)"
else
  # LEFT(NCM, length of the prefix).
  ou=$(sed -nE "s/^  ([^ ]+) - ([0-9]+) - [0-9]+ atualizado\(s\)$/\1 \2/p" \
    <<<"$(sed -n '/^Itens processados:/,$p' <<<"$saida")" |
    while read -r prefixo cest; do
      printf "(LEFT(NCM,%d) = '%s' AND CEST = '%s') OR " "${#prefixo}" "$prefixo" "$cest"
    done)
  ou="(${ou% OR })"
  fora=$(contar "SELECT COUNT(*) AS N FROM TABELA_PRO WHERE CfopVendaNoEstado = '5.102' AND NOT $ou")
  faltam=$(contar "SELECT COUNT(*) AS N FROM TABELA_PRO WHERE CfopVendaNoEstado <> '5.102' AND $ou")
  [ "$fora" = 0 ] || falha "Ctrl+C: $fora produtos alterados fora dos itens processados"
  [ "$faltam" = 0 ] || falha "Ctrl+C: $faltam produtos dos itens processados sem alteração"
fi
# The undo as shown, with its own progress line.
limpar_tela
digitar "cd / && '$bin/'$desfazer; echo FIM=\$?; cd '$pasta'"
esperar '^FIM=' || falha "o --desfazer não terminou"
saida=$(tela)
grep -q '^FIM=0$' <<<"$saida" || falha "--desfazer: $(grep FIM= <<<"$saida")"
grep -q '^Produtos restaurados: ' <<<"$saida" || falha "--desfazer não disse quantos restaurou"
if grep -nE 'Restauração \[' <<<"$saida"; then falha "--desfazer: restos da linha de andamento"; fi
[ "$(contar "SELECT COUNT(*) AS N FROM TABELA_PRO WHERE CfopVendaNoEstado = '5.102'")" = 0 ] ||
  falha "--desfazer deixou produtos alterados"

# 4. SIGTERM, without a terminal: the same stop, exit 143.
restaurar_base
"$bin/converte-lote" --pasta "$pasta" --todos --sim >"$rascunho/termo.txt" 2>&1 </dev/null &
pid=$!
limite=$(($(date +%s) + 120))
while [ "$({ wc -l <"$pasta/Estoque de ST.csv"; } 2>/dev/null || echo 0)" -lt 2 ] &&
  [ "$(date +%s)" -lt "$limite" ] && kill -0 $pid 2>/dev/null; do
  sleep 0.01
done
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
[ $status = 143 ] || falha "SIGTERM: saída $status em vez de 143"
grep -q 'Atualização interrompida (SIGTERM)' "$rascunho/termo.txt" || falha "SIGTERM: nada dito"
grep -q -- '--desfazer ' "$rascunho/termo.txt" || falha "SIGTERM: o comando --desfazer não foi mostrado"

if [ $falhas -ne 0 ]; then
  echo "$falhas falha(s); a última tela:"
  tela | tail -40
  exit 1
fi
echo "converte-lote no terminal: conferido"
