#!/usr/bin/env bash
# Installs what is needed, builds the sanitizer debug build and runs every test. Tests that open a
# window run on a virtual X display when no display is there. Then the fuzz targets (a clang
# build) each for a short while (FUZZ_SECONDS, default 20), so that an input that crashes a loader
# fails the suite, and the web build and its browser tests (scripts/test-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
status=0
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1080x1920x24" ctest --preset debug || status=$?
else
  ctest --preset debug || status=$?
fi
scripts/fuzz.sh "${FUZZ_SECONDS:-20}" || status=1
# The web build (WebAssembly) and its tests in a headless browser.
scripts/test-web.sh || status=$?
exit $status
