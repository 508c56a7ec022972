#!/usr/bin/env bash
# Builds the WebAssembly game into build/web/site (the page, brainrun.js, brainrun.wasm and the
# content package brainrun.data), installing and compiling what it needs first.
# Recast/Detour comes from a local archive when one is found (BRAINRUN_THIRD_PARTY, or
# shared/third_party beside the checkout or the checkout it was cloned from, or the copy kept in
# the web cache folder), else from its upstream repository at the pinned commit.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/install-web-deps.sh
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

recast_archive="recastnavigation-1.5.1-e75adf8.tar.gz"
recast=""
candidates=()
if [ -n "${BRAINRUN_THIRD_PARTY:-}" ]; then candidates+=("$BRAINRUN_THIRD_PARTY"); fi
candidates+=("$root/../shared/third_party")
# A linked work tree sits elsewhere; its main checkout's neighbour counts too.
common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
if [ -n "$common" ]; then candidates+=("$(dirname "$(dirname "$common")")/shared/third_party"); fi
# A clone made from a local checkout: the neighbour of the checkout it came from.
origin="$(git -C "$root" config --get remote.origin.url 2>/dev/null || true)"
if [ -n "$origin" ] && [ -d "$origin" ]; then candidates+=("$(cd "$origin" && pwd)/../shared/third_party"); fi
# The copy kept beside the compiled libraries the last time an archive was found (CMake checks
# its SHA-256 either way).
cache="${XDG_CACHE_HOME:-$HOME/.cache}/brainrun-web"
candidates+=("$cache")
for dir in "${candidates[@]}"; do
  if [ -f "$dir/$recast_archive" ]; then
    recast="$(cd "$dir" && pwd)/$recast_archive"
    break
  fi
done
if [ -n "$recast" ] && [ "$recast" != "$cache/$recast_archive" ]; then
  mkdir -p "$cache" && cp -f "$recast" "$cache/$recast_archive"
fi

cmake --preset web ${recast:+-DBRAINRUN_RECAST_SOURCE="$recast"} >/dev/null
cmake --build --preset web -j "${BRAINRUN_JOBS:-5}"
echo "web build in $root/build/web/site"
