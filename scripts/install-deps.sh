#!/usr/bin/env bash
# Installs the Debian packages brainrun builds against, skipping those already present.
# Run as root (or with sudo available); a machine that has everything installs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libspdlog-dev libfmt-dev libsqlite3-dev libglm-dev
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  libbullet-dev librecast-dev libstb-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libtinygltf-dev xvfb xauth libgl1-mesa-dri
  python3 nodejs
  # the fuzz targets (fuzz/, scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with some Node packagings and is a Debian package of its own in others
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The glTF validator the tests run (tools/gltf-validate): installed from its lock file when
# node_modules is missing or the lock file changed since the last install.
validate_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/gltf-validate"
stamp="$validate_dir/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$validate_dir/package-lock.json" -nt "$stamp" ]; then
  echo "installing the glTF validator in $validate_dir"
  (cd "$validate_dir" && npm ci --no-audit --no-fund)
fi
