#!/usr/bin/env bash
# Installs what the web build needs, builds it and serves it: open the printed address in a
# browser. The server listens on 127.0.0.1 only; BRAINRUN_WEB_HOST=0.0.0.0 lets a phone on the same
# network open it through this machine's address (README, "Play in a browser").
#   scripts/play-web.sh [port]        (default 8080)
# The game's options go in the address: http://127.0.0.1:8080/?autoplay=1&level=5&seed=3
# With BRAINRUN_ADS_SDK_KEY set, the page's config.json hands that key to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-web.sh
port="${1:-8080}"
host="${BRAINRUN_WEB_HOST:-127.0.0.1}"
args=(--dir build/web/site --host "$host" --port "$port")
if [ -n "${BRAINRUN_ADS_SDK_KEY:-}" ]; then
  config="$(mktemp -t brainrun-config.XXXXXX.json)"
  trap 'rm -f "$config"' EXIT
  python3 -c 'import json, os, sys; json.dump({"adsSdkKey": os.environ["BRAINRUN_ADS_SDK_KEY"]}, open(sys.argv[1], "w"))' "$config"
  args+=(--config "$config")
fi
if [ "$host" = "0.0.0.0" ]; then
  for ip in $(hostname -I 2>/dev/null); do
    case "$ip" in *:*) ;; *) echo "on this network: http://$ip:$port/" ;; esac
  done
fi
exec python3 web/serve.py "${args[@]}"
