#!/usr/bin/env python3
"""make_content.py -- the horde benchmark's streets: level 30's layout with more people.

Level 30 as shipped has 32 people. Both larger streets start from level 30's row of the design
table (docs/level-design.md), composed by the level composer as the game level is, and add people
through `brainrun-author`: 168 for 200 people, 968 for 1 000, on a seeded jittered grid over the
free stretches of the street (off the crossings, the obstacles, the start and the finish), 30% of
them armed as in the table's row and none armed near a crossing, as the composer does. (The
composer's own group placement finds no room for 200 people in groups on a 250-unit street, so the
row's People column cannot simply be raised.) The 1 000-person street holds the 200-person one's
people and 800 more. The navigation mesh is baked again after the additions.

The scenes go to bench/content/horde-200/ and bench/content/horde-1000/ (level30.json and its
navigation mesh). They are benchmark content, not game levels: the game never lists them.

usage: make_content.py [--tool PATH]
"""
from __future__ import annotations

import argparse
import pathlib
import shutil
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tools" / "levels"))
import compose_levels as cl  # noqa: E402

OUT = ROOT / "bench" / "content"
LEVEL = 30
SIZES = (200, 1000)
EXTRA_APART = 1.0    # the added people stand closer than the table's groups do
EXTRA_SEED = 1000


def table_level(content: pathlib.Path) -> cl.Level:
    return cl.read_table(cl.DEFAULT_TABLE, content)[LEVEL - 1]


def extra_people(layout: cl.Layout, count: int) -> list[str]:
    """`add` commands for `count` people spread over the free stretches, none closer than
    EXTRA_APART to anything already placed or to each other."""
    rng = cl.SplitMix(EXTRA_SEED)
    taken = [(t.x, t.z) for t in layout.things]
    lo_z, hi_z = -cl.PEOPLE_Z, cl.PEOPLE_Z
    cells = []
    for lo, hi in layout.free:
        x = lo + 0.5
        while x < hi - 0.5:
            z = lo_z
            while z <= hi_z:
                cells.append((x, z))
                z += EXTRA_APART * 1.2
            x += EXTRA_APART * 1.2
    # A seeded shuffle of the grid, then a small jitter: the crowd is even but not a parade.
    for i in range(len(cells) - 1, 0, -1):
        j = rng.below(i + 1)
        cells[i], cells[j] = cells[j], cells[i]
    out = []
    near_crossing = [(c - cl.NO_GUNS_BEFORE_CROSSING, c + cl.NO_GUNS_AFTER_CROSSING) for c in layout.crossings]
    for x, z in cells:
        if len(out) == count:
            break
        x = cl.r1(x + rng.uniform(-0.1, 0.1))
        z = cl.r1(min(max(z + rng.uniform(-0.1, 0.1), lo_z), hi_z))
        if any((tx - x) ** 2 + (tz - z) ** 2 < EXTRA_APART ** 2 for tx, tz in taken):
            continue
        taken.append((x, z))
        n = len(out) + 1
        armed = n % 10 < 3 and not any(a < x < b for a, b in near_crossing)
        kind = "LevelPeopleArmed" if armed else "LevelPeopleUnarmed"
        out.append(f"add {kind} --name Crowd{n:04d} --position {cl.vec(x, 0, z)}")
    if len(out) < count:
        raise SystemExit(f"only {len(out)} of {count} extra people fit on the street")
    return out


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool")
    args = ap.parse_args(argv)
    tool = cl.find_tool(args.tool)
    content = cl.DEFAULT_CONTENT
    level = table_level(content)
    layout = cl.plan(level)
    crowd = extra_people(layout, max(SIZES) - level.people)
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        base = work / "base"
        base.mkdir()
        cl.compose(level, tool, content, base)
        for size in SIZES:
            out = work / f"horde-{size}"
            out.mkdir()
            scene = out / "level30.json"
            shutil.copyfile(base / "level30.json", scene)
            batch = work / f"extra-{size}.txt"
            batch.write_text("\n".join(crowd[:size - level.people] + ["run GenerationLevel.NavigationBake"]) + "\n")
            cl.run_tool(tool, content, [str(scene), "batch", str(batch)])
            dest = OUT / out.name
            dest.mkdir(parents=True, exist_ok=True)
            for f in ("level30.json", "level30.navmesh"):
                shutil.copyfile(out / f, dest / f)
            print(f"{dest.relative_to(ROOT)}: {size} people")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
