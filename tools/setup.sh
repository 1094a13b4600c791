# Shared by ./test and ./run: installs the Debian packages the build and the
# tests need, when any is missing.
PACOTES=(cmake ninja-build g++ pkg-config libsqlite3-dev libsodium-dev unixodbc-dev tdsodbc
         libsqliteodbc qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth)

instalar_dependencias() {
  local faltam=()
  for p in "${PACOTES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return 0
  echo "Instalando: ${faltam[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${faltam[@]}" >/dev/null
}
