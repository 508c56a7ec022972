#!/usr/bin/env bash
# Installs what the WebAssembly build needs and compiles its third-party libraries once.
#
# - Debian packages: Emscripten, Chromium (the browser tests), dpkg-dev (unpacks source packages)
#   and tcl (SQLite's source tree generates its single-file amalgamation with it).
# - SDL2, SDL2_mixer, Bullet and SQLite from Debian's source packages of the versions the desktop
#   build links (read from the installed -dev packages), fetched with `apt-get source` through an
#   apt configuration of this script's own (a deb-src entry for the archive the machine's Debian
#   sources already name); the machine's apt configuration is left alone.
# - Each library is built with emcmake/emcc into a cache folder outside the source tree,
#   ${BRAINRUN_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brainrun-web}, and rebuilt only when its
#   version or its build recipe changes (a stamp file per library).
# - The browser-test driver's npm packages (tests/web), from their lock file.
# Recast/Detour is not built here: the CMake build declares it (cmake/BrainrunWebDeps.cmake).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${BRAINRUN_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brainrun-web}"
prefix="$cache/prefix"
jobs="${BRAINRUN_JOBS:-5}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# --- Debian packages -------------------------------------------------------------------------
packages=(emscripten chromium dpkg-dev tcl cmake ninja-build nodejs
          libsdl2-dev libsdl2-mixer-dev libbullet-dev libsqlite3-dev
          nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev libstb-dev libtinygltf-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Emscripten's tools are node programs that need Debian's JavaScript modules; node 20 and later
# break its node-side loader through the built-in fetch.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

mkdir -p "$cache" "$prefix"

# --- Source packages -------------------------------------------------------------------------
aptdir="$cache/apt"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
          -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache" -o "Debug::NoLocking=1"
          -o "APT::Sandbox::User=root")

# The deb-src entries mirror the machine's Debian entries (same addresses, suites and keys).
write_sources() {
  mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  local out="$aptdir/sources.list.d/brainrun-src.sources"
  : >"$out"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q "debian" "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$out"
    printf '\n' >>"$out"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"$aptdir/sources.list.d/brainrun-src.list"
  fi
  if [ ! -s "$out" ] && [ ! -s "$aptdir/sources.list.d/brainrun-src.list" ]; then
    echo "install-web-deps: the machine's apt sources name no Debian archive to take sources from" >&2
    exit 1
  fi
}

sources_updated=0
update_sources() {
  if [ "$sources_updated" = 0 ]; then
    write_sources
    apt-get "${apt_opts[@]}" update -qq
    sources_updated=1
  fi
}

installed_version() {  # the version of an installed binary package
  dpkg-query -W -f='${Version}' "$1"
}

# fetch_source SOURCE-PACKAGE VERSION: unpacks into $cache/src/SOURCE-VERSION (Debian's patches applied).
fetch_source() {
  local pkg="$1" version="$2" dir="$cache/src/$1-$2"
  if [ -f "$dir/.unpacked" ]; then echo "$dir"; return; fi
  update_sources
  local dl="$cache/src/download"
  rm -rf "$dl" "$dir"
  mkdir -p "$dl"
  (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$version" >&2)
  dpkg-source --no-check -x "$dl/${pkg}_${version#*:}.dsc" "$dir" >&2
  rm -rf "$dl"
  touch "$dir/.unpacked"
  echo "$dir"
}

# A library is rebuilt when its version or its recipe (this script) changes.
recipe_hash="$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
up_to_date() { [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "$2 $recipe_hash" ]; }
mark_built() { echo "$2 $recipe_hash" >"$prefix/.stamp-$1"; }

# C++ is built with WebAssembly exceptions, as the game catches exceptions and so must its libraries.
web_cflags="-O2"
web_cxxflags="-O2 -fwasm-exceptions"

emcmake_build() {  # NAME SOURCE-DIR CMAKE-ARGS...
  local name="$1" src="$2"
  shift 2
  local build="$cache/build/$name"
  rm -rf "$build"
  emcmake cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$web_cflags" -DCMAKE_CXX_FLAGS="$web_cxxflags" \
    -DCMAKE_C_FLAGS_RELEASE="" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$cache/build/$name.log" 2>&1 || {
    tail -30 "$cache/build/$name.log" >&2
    echo "install-web-deps: configuring $name failed (log: $cache/build/$name.log)" >&2
    exit 1
  }
  cmake --build "$build" -j "$jobs" >>"$cache/build/$name.log" 2>&1 && cmake --install "$build" >>"$cache/build/$name.log" 2>&1 || {
    tail -30 "$cache/build/$name.log" >&2
    echo "install-web-deps: building $name failed (log: $cache/build/$name.log)" >&2
    exit 1
  }
}

mkdir -p "$cache/build" "$cache/src"

# SDL2: video (WebGL through Emscripten's canvas), events, touch and audio; no threads.
v="$(installed_version libsdl2-dev)"
if ! up_to_date sdl2 "$v"; then
  echo "building SDL2 $v for the web"
  src="$(fetch_source libsdl2 "$v")"
  emcmake_build sdl2 "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
  mark_built sdl2 "$v"
fi

# SDL2_mixer: WAV only (every sound of the game is a WAV file), no codec libraries.
v="$(installed_version libsdl2-mixer-dev)"
if ! up_to_date sdl2_mixer "$v"; then
  echo "building SDL2_mixer $v for the web"
  src="$(fetch_source libsdl2-mixer "$v")"
  emcmake_build sdl2_mixer "$src" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON -DSDL2_DIR="$prefix/lib/cmake/SDL2"
  mark_built sdl2_mixer "$v"
fi

# Bullet: the three libraries the game links, single precision like Debian's build.
v="$(installed_version libbullet-dev)"
if ! up_to_date bullet "$v"; then
  echo "building Bullet $v for the web"
  src="$(fetch_source bullet "$v")"
  emcmake_build bullet "$src" -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_BULLET3=OFF -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF \
    -DBUILD_CLSOCKET=OFF -DUSE_GLUT=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=ON \
    -DINSTALL_CMAKE_FILES=OFF -DUSE_DOUBLE_PRECISION=OFF -DUSE_SOFT_BODY_MULTI_BODY_DYNAMICS_WORLD=OFF \
    -DENABLE_VHACD=OFF
  mark_built bullet "$v"
fi

# SQLite: the source tree makes the single-file amalgamation (a host build step with tclsh),
# which is then compiled for the web. No threads, no extension loading.
v="$(installed_version libsqlite3-dev)"
if ! up_to_date sqlite3 "$v"; then
  echo "building SQLite $v for the web"
  src="$(fetch_source sqlite3 "$v")"
  build="$cache/build/sqlite3"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --disable-tcl >"$cache/build/sqlite3.log" 2>&1 &&
    make sqlite3.c >>"$cache/build/sqlite3.log" 2>&1) || {
    tail -30 "$cache/build/sqlite3.log" >&2
    echo "install-web-deps: making SQLite's amalgamation failed (log: $cache/build/sqlite3.log)" >&2
    exit 1
  }
  emcc $web_cflags -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=1 \
    -c "$build/sqlite3.c" -o "$build/sqlite3.o"
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  emar rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$prefix/include/sqlite3.h"
  mark_built sqlite3 "$v"
fi

# --- Browser-test driver ---------------------------------------------------------------------
driver_dir="$root/tests/web"
stamp="$driver_dir/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$driver_dir/package-lock.json" -nt "$stamp" ]; then
  echo "installing the browser-test driver in $driver_dir"
  (cd "$driver_dir" && npm ci --no-audit --no-fund)
fi

echo "web libraries in $prefix"
