#!/usr/bin/env bash
# Sanitizer soak: the debug build (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer)
# plays headless with the bot, several seeds at once, each for the given game time. Fails when any
# run prints a sanitizer line, exits non-zero, or leaves no report; prints each run's peak
# memory, levels played and won.
#
#   scripts/soak.sh [GAME_SECONDS] [SEEDS]      (default: 600 s, seeds "1 2 3 4")
#
# Each run has a fresh data folder; logs and reports stay in build/soak/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
read -r -a seeds <<<"${2:-1 2 3 4}"

cmake --preset debug >/dev/null
cmake --build --preset debug -j "${BUILD_JOBS:-5}" --target brainrun >/dev/null
game=build/debug/src/brainrun
out=build/soak
rm -rf "$out"
mkdir -p "$out"

# Every report, and any error ASan finds, ends the run with the sanitizer's output in the log.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for seed in "${seeds[@]}"; do
  data="$(mktemp -d)"
  (
    rc=0
    /usr/bin/time -f "%M" -o "$out/seed$seed.rss" \
      "$game" --headless --autoplay --seconds "$seconds" --seed "$seed" --data-dir "$data" \
      --report "$out/seed$seed.json" >"$out/seed$seed.log" 2>&1 || rc=$?
    echo "$rc" >"$out/seed$seed.rc"
    rm -rf "$data"
  ) &
done
wait

status=0
sanitizer='(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer|WARNING: AddressSanitizer)'
for seed in "${seeds[@]}"; do
  rc="$(cat "$out/seed$seed.rc")"
  rss_kb="$(tail -1 "$out/seed$seed.rss" 2>/dev/null || echo 0)"
  lines="$(grep -cE "$sanitizer" "$out/seed$seed.log" || true)"
  summary="no report"
  if [ -f "$out/seed$seed.json" ]; then
    summary="$(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
levels = r.get("levels", [])
won = sum(1 for l in levels if l.get("outcome") == "win")
print("%d levels, %d won, %d frames" % (len(levels), won, r.get("frames", 0)))
' "$out/seed$seed.json")"
  fi
  result=ok
  if [ "$rc" != 0 ] || [ "$lines" != 0 ] || [ ! -f "$out/seed$seed.json" ]; then
    result=FAILED
    status=1
  fi
  printf 'seed %-4s %-6s exit %-3s sanitizer lines %-3s peak memory %6.1f MB  %s\n' "$seed" "$result" "$rc" "$lines" \
    "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" "$summary"
  if [ "$lines" != 0 ]; then grep -E "$sanitizer" "$out/seed$seed.log" | head -5 >&2; fi
done
echo "game time per run: $seconds s; logs and reports in $out/"
exit "$status"
