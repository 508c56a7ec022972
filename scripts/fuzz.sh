#!/usr/bin/env bash
# Runs every fuzz target (fuzz/) for SECONDS each (default 60), several at a time, over its seed
# corpus in fuzz/corpus/<target> and its dictionary in fuzz/dict. New inputs found during the run
# go to a scratch corpus, never into the committed one. Fails when any target crashes, leaks or
# times out; the crashing input is kept under build/fuzz/crashes/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (FUZZ_JOBS=N runs N targets at once; default 4)
#
# Builds the fuzz preset first when needed. Prints, per target: executions, coverage (edges
# covered, "cov") and features ("ft") at the end, and the result; each target's whole output is
# kept in build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(scene template gltf png navmesh ads_profile author)
fi
jobs="${FUZZ_JOBS:-4}"

if [ ! -f build/fuzz/build.ninja ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build --preset fuzz -j "${BUILD_JOBS:-5}" >/dev/null 2>&1 || cmake --build --preset fuzz -j "${BUILD_JOBS:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/crashes build/fuzz/logs

run_one() {
  local t="$1"
  local dict=""
  case "$t" in
    scene|template) dict="fuzz/dict/json.dict" ;;
    gltf) dict="fuzz/dict/gltf.dict" ;;
    png) dict="fuzz/dict/png.dict" ;;
    ads_profile) dict="fuzz/dict/ads_profile.dict" ;;
    author) dict="fuzz/dict/author.dict" ;;
  esac
  mkdir -p "$work/$t" "build/fuzz/crashes/$t"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536
              -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$t/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  # Leaks of the targets' process-wide engines at exit are not findings; leaks per input are
  # still caught while running.
  local rc=0
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    "build/fuzz/fuzz/fuzz_$t" "${args[@]}" "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$t.rc"
  cp "$work/$t.log" "build/fuzz/logs/$t.log"
}

running=0
status=0
for t in "${targets[@]}"; do
  if [ ! -x "build/fuzz/fuzz/fuzz_$t" ]; then
    echo "fuzz_$t: not built" >&2
    exit 2
  fi
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done

wait
total=0
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t.rc" 2>/dev/null || echo 1)" = "0" ]; then result="ok"; else result="FAILED"; status=1; fi
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo 0)"
  cov="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$work/$t.log" | tail -1 | grep -o 'cov: [0-9]*' || true)"
  ft="$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$work/$t.log" | tail -1 | grep -o 'ft: [0-9]*' || true)"
  total=$((total + ${execs:-0}))
  printf '%-12s %-7s executions %-10s %s %s\n' "$t" "$result" "${execs:-0}" "$cov" "$ft"
  if [ "$result" = "FAILED" ]; then
    grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "$work/$t.log" | head -20 >&2 || true
  fi
done
echo "all targets: $total executions in ${seconds} s each"
exit "$status"
