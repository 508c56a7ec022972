#!/usr/bin/env bash
# Installs what is needed, builds the sanitizer debug build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
