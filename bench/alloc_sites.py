#!/usr/bin/env python3
"""Resolves the allocation sites that `horde_bench --allocation-sites` prints to standard error.

Usage: alloc_sites.py BINARY LOG [--frames N] [--depth D]
Prints each call stack with its count (and per frame, with --frames N), most frequent first, the
addresses turned into function names with addr2line; the allocator's own frames are left out.
"""
import argparse
import re
import subprocess


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("log")
    ap.add_argument("--frames", type=int, default=0)
    ap.add_argument("--depth", type=int, default=8)
    a = ap.parse_args()
    sites = []
    for line in open(a.log, errors="replace"):
        m = re.match(r"(\d+) allocations at:", line)
        if m:
            sites.append([int(m.group(1)), []])
            continue
        m = re.search(r"\(\+(0x[0-9a-f]+)\)", line)
        if sites and m and a.binary.rsplit("/", 1)[-1] in line:
            sites[-1][1].append(int(m.group(1), 16) - 1)
    names = {}
    wanted = sorted({o for _, offs in sites for o in offs})
    if wanted:
        out = subprocess.run(["addr2line", "-Cfe", a.binary] + [hex(o) for o in wanted],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        for i, o in enumerate(wanted):
            names[o] = out[2 * i]
    total = sum(n for n, _ in sites)
    per = f" ({total / a.frames:.2f} a frame)" if a.frames else ""
    print(f"{total} allocations at {len(sites)} call stacks{per}")
    for n, offs in sites:
        per = f" ({n / a.frames:.3f} a frame)" if a.frames else ""
        print(f"\n{n}{per}")
        shown = [names.get(o, hex(o)) for o in offs]
        shown = [s for s in shown if not s.startswith(("counting_heap::", "operator new"))]
        for s in shown[: a.depth]:
            print("    " + s[:160])


if __name__ == "__main__":
    main()
