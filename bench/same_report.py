#!/usr/bin/env python3
"""Compares two run reports of `brainrun --report`, leaving out the timing fields.

Usage: same_report.py A.json B.json
Exit 0 when the runs played the same (same frames, scenes, ads, screens and level records),
1 with the first differences listed otherwise.
"""
import json
import sys

TIMING = {"sim_ms_per_frame"}


def strip(report):
    return {k: v for k, v in report.items() if k not in TIMING}


def diff(a, b, path="", out=None):
    out = [] if out is None else out
    if type(a) is not type(b):
        out.append(f"{path or '/'}: {a!r} != {b!r}")
    elif isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                out.append(f"{path}/{k}: only in {'second' if k not in a else 'first'}")
            else:
                diff(a[k], b[k], f"{path}/{k}", out)
    elif isinstance(a, list):
        if len(a) != len(b):
            out.append(f"{path}: {len(a)} entries != {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            diff(x, y, f"{path}[{i}]", out)
    elif a != b:
        out.append(f"{path}: {a!r} != {b!r}")
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as fa, open(sys.argv[2]) as fb:
        a, b = json.load(fa), json.load(fb)
    found = diff(strip(a), strip(b))
    if not found:
        print("same run")
        return 0
    print("\n".join(found[:20]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
