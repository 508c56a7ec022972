#!/usr/bin/env bash
# Installs what is needed, builds the optimised game and starts it. Until the windowed build
# exists the game runs headless for the given time and prints its run report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target brainrun
report="$(mktemp -t brainrun-report.XXXXXX.json)"
./build/release/src/brainrun --headless --seconds "${BRAINRUN_SECONDS:-10}" --report "$report" "$@"
cat "$report"
