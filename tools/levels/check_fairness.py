#!/usr/bin/env python3
"""Plays the levels with the autoplay bot and reports how fair they are.

Two checks, both run by the headless game binary with ``--autoplay``:

* per level: each level is started on its own (``--level N``) with several game seeds and the
  first attempt's outcome counted; a level passes when the bot wins it at the first attempt with
  at least ``--need`` of the seeds;
* the whole run (``--full``): one run from a fresh data folder for ``--full-seconds`` of game
  time, which must win levels 1 to 30 in a row and go on to level 27.

Runs go in parallel, each with a data folder of its own. The exit code is 0 when every check
asked for passes, 1 otherwise, 2 on bad arguments or a run that did not produce a report.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_BINARY = ROOT / "build" / "release" / "src" / "brainrun"


def run_game(binary, args, seconds):
    """Runs one headless bot game and returns its report's ``levels`` list."""
    with tempfile.TemporaryDirectory(prefix="brainrun-fair-") as tmp:
        report = pathlib.Path(tmp) / "report.json"
        data = pathlib.Path(tmp) / "data"
        data.mkdir()
        cmd = [str(binary), "--headless", "--autoplay", "--seconds", str(seconds),
               "--data-dir", str(data), "--report", str(report)] + args
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if not report.exists():
            raise RuntimeError("no report from %s (exit %d): %s"
                               % (" ".join(cmd), proc.returncode, proc.stderr.strip()[-400:]))
        return json.loads(report.read_text())["levels"]


def first_attempt(levels, level):
    for record in levels:
        if record["level"] == level:
            return record
    return None


def check_levels(binary, levels, seeds, need, seconds, jobs):
    jobs_list = [(n, s) for n in levels for s in seeds]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(run_game, binary, ["--level", str(n), "--seed", str(s)], seconds):
                   (n, s) for n, s in jobs_list}
        for future in concurrent.futures.as_completed(futures):
            n, s = futures[future]
            results[(n, s)] = first_attempt(future.result(), n)
    failing = []
    print("level  wins  first attempts (seed: outcome/killed_by, seconds)")
    for n in levels:
        cells, wins = [], 0
        for s in seeds:
            rec = results[(n, s)]
            if rec is None:
                cells.append("%d:none" % s)
                continue
            won = rec["outcome"] == "win"
            wins += won
            what = "win" if won else "%s/%s" % (rec["outcome"], rec.get("killed_by") or rec["cause"])
            cells.append("%d:%s %.0fs" % (s, what, rec["seconds"]))
        ok = wins >= need
        if not ok:
            failing.append(n)
        print("%5d  %d/%d%s  %s" % (n, wins, len(seeds), " " if ok else "!", "  ".join(cells)))
    return failing


def check_full(binary, seconds, seed):
    args = [] if seed is None else ["--seed", str(seed)]
    levels = run_game(binary, args, seconds)
    print("whole run (%s seed, %d s):" % ("default" if seed is None else seed, seconds))
    won_in_row, expected, lost = 0, 1, 0.0
    attempts = {}
    for rec in levels:
        attempts.setdefault(rec["level"], []).append(rec)
        if rec["outcome"] == "fail":
            lost += rec["seconds"]
    # Levels are won in a row when the wins come in order 1, 2, ..., 30, then 27, ...
    order = [rec["level"] for rec in levels if rec["outcome"] == "win"]
    for level in order:
        if level != expected:
            break
        won_in_row += 1
        expected = expected + 1 if expected < 30 else 27
    for level in sorted(attempts):
        recs = attempts[level]
        fails = [r for r in recs if r["outcome"] == "fail"]
        print("  level %2d: %d attempt(s), %s%s%s" % (
            level, len(recs),
            "won" if any(r["outcome"] == "win" for r in recs) else "not won",
            "" if not fails else ", lost to " + ", ".join(
                "%s (%.0fs)" % (r.get("killed_by") or r["outcome"], r["seconds"]) for r in fails),
            "" if recs[-1]["outcome"] != "timeout" else ", under way when the time ran out"))
    total = sum(r["seconds"] for r in levels)
    print("  %d wins in a row; %.0f s played, %.0f s on failed attempts" % (won_in_row, total, lost))
    return won_in_row >= 31


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=str(DEFAULT_BINARY), help="the game binary")
    parser.add_argument("--levels", default="1-30", help="levels to check, e.g. 1-30 or 4,9,12")
    parser.add_argument("--seeds", default="2-6", help="game seeds for the per-level check")
    parser.add_argument("--need", type=int, default=4, help="first-attempt wins a level needs")
    parser.add_argument("--seconds", type=int, default=200, help="game seconds per level run")
    parser.add_argument("--full", action="store_true", help="also play the whole run")
    parser.add_argument("--full-only", action="store_true", help="play only the whole run")
    parser.add_argument("--full-seconds", type=int, default=3000)
    parser.add_argument("--full-seed", type=int, default=None, help="seed of the whole run")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    def numbers(text, name):
        out = []
        try:
            for part in text.split(","):
                if "-" in part:
                    lo, hi = part.split("-")
                    out.extend(range(int(lo), int(hi) + 1))
                else:
                    out.append(int(part))
        except ValueError:
            parser.error("%s: not a list of numbers or ranges: %r" % (name, text))
        return out

    binary = pathlib.Path(args.binary)
    if not binary.is_file():
        parser.error("no game binary at %s (build the release preset first)" % binary)
    levels = numbers(args.levels, "--levels")
    bad = [n for n in levels if not 1 <= n <= 30]
    if bad:
        parser.error("--levels: no such level %d (levels are 1 to 30)" % bad[0])
    seeds = numbers(args.seeds, "--seeds")

    ok = True
    try:
        if not args.full_only:
            failing = check_levels(binary, levels, seeds, args.need, args.seconds, args.jobs)
            if failing:
                ok = False
                print("below %d of %d: levels %s" % (args.need, len(seeds),
                                                     ", ".join(map(str, failing))))
        if args.full or args.full_only:
            ok = check_full(binary, args.full_seconds, args.full_seed) and ok
    except RuntimeError as error:
        print("error: %s" % error, file=sys.stderr)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
