#!/usr/bin/env bash
# Installs what is needed, builds the optimised game and starts it in a window. On a machine
# without a display the game runs headless for a while instead and prints its run report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target brainrun
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/release/src/brainrun "$@"
fi
echo "no display: running headless for ${BRAINRUN_SECONDS:-10} s"
report="$(mktemp -t brainrun-report.XXXXXX.json)"
./build/release/src/brainrun --headless --seconds "${BRAINRUN_SECONDS:-10}" --report "$report" "$@"
cat "$report"
