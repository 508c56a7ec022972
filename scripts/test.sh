#!/usr/bin/env bash
# Installs what is needed, builds the sanitizer debug build and runs every test. Tests that open a
# window run on a virtual X display when no display is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1080x1920x24" ctest --preset debug
fi
exec ctest --preset debug
