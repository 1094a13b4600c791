# Completion of the programs of Converte in bash: their options, and files or
# folders where an option takes one.

_converte_opcoes() {
  local atual=${COMP_WORDS[COMP_CWORD]} anterior=${COMP_WORDS[COMP_CWORD-1]}
  local opcoes
  case ${COMP_WORDS[0]##*/} in
    converte-lote)
      opcoes="--pasta --marcar --todos --cfop-industria --sim --previa --sem-copia --lista
              --exportar-lista --desfazer --help --version" ;;
    converte) opcoes="--pasta --lista --help --version" ;;
    dbshell) opcoes="--criar --importar --senha-env --tabelas --todos --vincular --help --version" ;;
    criar-base-demo) opcoes="--produtos --help --version" ;;
  esac
  case $anterior in
    --pasta)
      mapfile -t COMPREPLY < <(compgen -d -- "$atual")
      return ;;
    --lista | --desfazer | --importar)
      mapfile -t COMPREPLY < <(compgen -f -- "$atual")
      return ;;
    --senha-env)
      mapfile -t COMPREPLY < <(compgen -v -- "$atual")
      return ;;
    --marcar | --vincular | --produtos)
      return ;;
  esac
  if [[ $atual == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opcoes" -- "$atual")
  elif [[ ${COMP_WORDS[0]##*/} == dbshell || ${COMP_WORDS[0]##*/} == criar-base-demo ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$atual")
  fi
}
complete -o filenames -F _converte_opcoes converte converte-lote dbshell criar-base-demo
