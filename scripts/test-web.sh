#!/usr/bin/env bash
# Builds the WebAssembly game and runs its browser tests: headless Chromium (Debian's) driven
# through the DevTools protocol from node (tests/web). Installs what they need first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-web.sh
status=0
# One file at a time: the tests play in real time on a software renderer, and two browsers
# drawing at once would slow each other's frames.
for file in tests/web/*.test.js; do
  node --test "$file" || status=$?
done
exit $status
