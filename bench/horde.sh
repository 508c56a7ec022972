#!/usr/bin/env bash
# horde.sh -- the horde benchmark: level 30 as shipped (32 people) and the horde streets of
# bench/content/ (200 and 1 000 people), each run with the bot playing:
#   - headless: x real time and heap allocations per frame of the bot and of the engine;
#   - headless under callgrind: instructions per frame of the engine and of the bot, and of a level
#     load (the scene read and built, and its first frame);
#   - windowed under Xvfb: draw calls per frame (the renderer's counts, mean and most).
# Prints one table. Needs a release build (cmake --preset release && cmake --build --preset
# release --target brainrun horde_bench) and valgrind and xvfb-run.
#
#   bench/horde.sh [--sizes "32 200 1000"] [--frames N] [--runs N] [--cg-frames N] [--warmup N] [--full-run]
#
# --frames: frames measured headless (default 600); --runs: headless runs of them, whose median x
# real time is shown with the range of all runs (default 5: this machine's speed moves with its
# other load, and one run can land on a slow moment); --cg-frames: frames measured under callgrind
# (default 60; 20 at 1 000 people); --warmup: frames of the level played before callgrind measures
# (default 180; 300 measures later play, where the horde is larger and more is going on); --full-run: also the whole 3000 s bot run's x real time.
# BRAINRUN and HORDE_BENCH name other binaries (to measure another build with the same script).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
brainrun=${BRAINRUN:-$root/build/release/src/brainrun}
horde=${HORDE_BENCH:-$root/build/release/bench/horde_bench}
sizes="32 200 1000"
frames=600
runs=5
cg_frames=""
warmup=180
full_run=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cg-frames) cg_frames=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --full-run) full_run=1; shift ;;
    *) echo "usage: $0 [--sizes \"32 200 1000\"] [--frames N] [--runs N] [--cg-frames N] [--warmup N] [--full-run]" >&2; exit 2 ;;
  esac
done
for tool in "$brainrun" "$horde"; do
  [ -x "$tool" ] || { echo "horde.sh: $tool is not built" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "horde.sh: valgrind is not installed (scripts/install-deps.sh)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "horde.sh: xvfb-run is not installed (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A content folder per street: the game's content linked, level 30's scene replaced.
content_for() {
  local size=$1 dir=$work/content-$1
  mkdir -p "$dir/scenes"
  for entry in "$root"/content/*; do
    [ "$(basename "$entry")" = scenes ] || ln -s "$entry" "$dir/"
  done
  for entry in "$root"/content/scenes/*; do ln -s "$entry" "$dir/scenes/"; done
  if [ "$size" != 32 ]; then
    local src=$root/bench/content/horde-$size
    [ -f "$src/level30.json" ] || { echo "horde.sh: no $src (bench/horde/make_content.py makes it)" >&2; exit 2; }
    rm "$dir/scenes/level30.json" "$dir/scenes/level30.navmesh"
    ln -s "$src/level30.json" "$src/level30.navmesh" "$dir/scenes/"
  fi
  echo "$dir"
}

# The Ir total of a callgrind dump.
ir_of() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
mega() { awk -v v="$1" -v n="$2" 'BEGIN { printf "%.2f M", v / n / 1e6 }'; }
# "median (least-most)" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  if (NR > 1) printf "%.1f (%.1f-%.1f)", m, v[1], v[NR]; else printf "%.1f", m }'; }

rows=()
for size in $sizes; do
  dir=$(content_for "$size")
  echo "== $size people" >&2
  lines=()
  for ((run = 0; run < runs; ++run)); do
    lines+=("$("$horde" --content "$dir" --frames "$frames" 2>"$work/heap-$size.log")")
    echo "   headless: ${lines[-1]}" >&2
  done
  line=${lines[0]}
  real=$(for l in "${lines[@]}"; do value x_real_time "$l"; done | spread)
  play=$(for l in "${lines[@]}"; do value play_x_real_time "$l"; done | spread)

  n=${cg_frames:-$([ "$size" -ge 1000 ] && echo 20 || echo 60)}
  valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --callgrind-out-file="$work/cg-$size" \
    "$horde" --content "$dir" --callgrind --frames "$n" --warmup "$warmup" >"$work/cg-$size.txt" 2>"$work/cg-$size.log"
  bot_ir=$(ir_of "$work/cg-$size.1"); engine_ir=$(ir_of "$work/cg-$size.2"); load_ir=$(ir_of "$work/cg-$size.3")
  echo "   callgrind ($n frames): $(cat "$work/cg-$size.txt") bot=$bot_ir engine=$engine_ir load=$load_ir" >&2

  xvfb-run -a -s "-screen 0 1080x1920x24" "$brainrun" --autoplay --level 30 --seconds 12 \
    --content-dir "$dir" --data-dir "$(mktemp -d -p "$work")" --report "$work/win-$size.json" >/dev/null 2>&1
  draws=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["render"]; print("%.0f (most %d)" % (r["draw_calls_mean"], r["draw_calls_max"]))' "$work/win-$size.json")

  allocs=$(awk -v b="$(value bot_allocs_per_frame "$line")" -v e="$(value engine_allocs_per_frame "$line")" \
    'BEGIN { printf "%.1f (bot %.1f, engine %.1f)", b + e, b, e }')
  rows+=("| $size | $draws | $(mega "$engine_ir" "$n") | $(mega "$bot_ir" "$n") | ${real}x; play ${play}x | $allocs | $(awk -v v="$load_ir" 'BEGIN { printf "%.0f M", v / 1e6 }') |")
done

echo
echo "| people | draw calls (windowed) | engine Ir/frame | bot Ir/frame | headless x real time, median (range) of the runs; frames of play only | allocations/frame | level load Ir |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"

if [ "$full_run" = 1 ]; then
  "$brainrun" --headless --autoplay --seconds 3000 --report "$work/full.json" --data-dir "$(mktemp -d -p "$work")" >/dev/null 2>&1
  python3 - "$work/full.json" <<'PY'
import json
import sys
r = json.load(open(sys.argv[1]))
spent = r["frames"] * r["sim_ms_per_frame"] / 1000
won = [l["level"] for l in r["levels"] if l["outcome"] == "win"]
print("\nwhole 3000 s bot run: %.1f s, %.0fx real time, %d levels won (%s)" %
      (spent, 3000 / spent, len(won), " ".join(map(str, won))))
PY
fi
