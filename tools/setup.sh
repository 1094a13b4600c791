# Shared by ./test and ./run: installs the Debian packages the build and the
# tests need, when any is missing. Source it, then call instalar_dependencias.
PACOTES=(cmake ninja-build g++ pkg-config dpkg-dev help2man desktop-file-utils qt6-translations-l10n tmux libsqlite3-dev libsodium-dev unixodbc-dev tdsodbc
         mdbtools mdbtools-dev nodejs
         freetds-bin python3-tds libsqliteodbc libssl-dev openssl qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang-format
         clang libclang-rt-14-dev)

instalar_dependencias() {
  local faltam=()
  for p in "${PACOTES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return 0
  echo "Instalando: ${faltam[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Faltam pacotes (${faltam[*]}) e não há sudo: instale-os como root." >&2
      return 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${faltam[@]}" >/dev/null || return 1
}
