#!/usr/bin/env bash
# Installs what is needed, builds the optimised game and starts it in a window. On a machine
# without a display the built-in bot plays headless for a while instead and its run report is
# printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target brainrun
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/release/src/brainrun "$@"
fi
# No display: the built-in bot plays (the first level takes about half a minute of game time)
# and the run's report is printed, so that something happens and can be read.
seconds="${BRAINRUN_SECONDS:-60}"
echo "no display: the built-in bot plays headless for ${seconds} s of game time; its report follows."
echo "To see the window, run this script where a display is (DISPLAY or WAYLAND_DISPLAY set), or"
echo "under a virtual one: xvfb-run -a -s \"-screen 0 1080x1920x24\" scripts/play.sh"
report="$(mktemp -t brainrun-report.XXXXXX.json)"
data="$(mktemp -d -t brainrun-data.XXXXXX)"
./build/release/src/brainrun --headless --autoplay --data-dir "$data" --seconds "$seconds" --report "$report" "$@"
cat "$report"
rm -rf "$data"
