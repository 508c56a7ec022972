#!/usr/bin/env python3
"""compose_levels.py -- builds the level scenes from the design table in docs/level-design.md.

Each row of the table is one level. The composer turns a row into a list of authoring commands
(a new scene, templates placed, fields set, the street generated, the obstacle placed, the
navigation mesh baked) and runs them with the authoring tool `brainrun-author`, one batch per
level, so a level is written whole or not at all. Everything placed follows from the row and its
seed: the same table gives the same files, byte for byte.

usage:
  compose_levels.py [--tool PATH] [--content-dir DIR] [--out DIR] [--levels LIST] [--table FILE]
  compose_levels.py --check [--tool PATH] [--content-dir DIR]
  compose_levels.py --print N        # the command batch of level N, without running the tool
  compose_levels.py --summary        # one line per level: length, time to run it, what is in it

  --out DIR      where the scenes go (default: the content folder's scenes/); build.json is
                 written there too
  --levels LIST  only these levels, e.g. 1-3,7 (build.json is written only with all levels)
  --check        compose every level into a temporary folder and compare with the committed
                 files; exit 1 and name every file that differs
Exit codes: 0 done, 1 files differ (--check) or the tool failed, 2 bad table or arguments.
"""
from __future__ import annotations

import argparse
import dataclasses
import filecmp
import json
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DEFAULT_TABLE = ROOT / "docs" / "level-design.md"
DEFAULT_CONTENT = ROOT / "content"
LEVEL_COUNT = 30  # PlayerData.LevelMax

# Street blocks by table code: template, length along X (distanceToRepeat) and the gap after it
# (offset.x), as the block templates set them.
BLOCKS = {
    "L": ("StreetBlockLong", 40.0, 0.0),
    "S": ("StreetBlockShort", 20.0, 0.0),
    "Q": ("StreetBlockSquare", 36.0, 2.0),
    "C": ("StreetBlockCrossing", 30.0, 0.0),
    "R": ("StreetGap40", 40.0, 0.0),  # a slot filled by the blocks assembled at start
}
REPEAT_SLOT_START = 40.0  # the assembled blocks' templates stand their first block at x = 40

ROAD_HALF_WIDTH = 8.0
PLAYER_START = 14.0         # from the street's start: the camera behind the runner sees no end of the road
CLOUD_BEHIND = 20.0         # the cloud starts as far behind the runner as a revive puts it
CAMERA_OFFSET = (-14.4, 11.0, 0.0)
FINISH_BEFORE_END = 10.0    # the finish zone's centre before the street's end
QUIET_AFTER_START = 12.0    # nothing placed this close after the runner's start
QUIET_BEFORE_FINISH = 8.0
CAR_LANES_HALF = 5.0        # lanes at the crossing's centre +-2, cars 2 wide, and a margin
FENCE_BEFORE, FENCE_AFTER = 5.0, 4.0  # the obstacle's trigger lies 2 units before its fence
PEOPLE_Z = 6.0              # people stand within this distance of the centre line
BOMB_Z = 6.0
MIN_APART_PEOPLE = 1.6
MIN_APART_THINGS = 3.0      # items from bombs and people
BOMBS_APART = 6.0
BOMB_FROM_PEOPLE = 5.0      # a runner going for a person does not step on a bomb
GUNS_PER_GROUP = 2
BULLETS_PER_ARMED = 2
ARMED_PER_PASSED = 1 / 3    # guns in a group per person met before it
NO_GUNS_BEFORE_CROSSING, NO_GUNS_AFTER_CROSSING = 12.0, 15.0  # a runner busy with traffic is not shot at


class TableError(Exception):
    """A problem with the design table; the message names the row and the column."""


# ---- the design table -------------------------------------------------------------------------

COLUMNS = ["Level", "Blocks", "Length", "People", "Armed", "Crossings", "Cars", "Car delay (s)",
           "Cloud grace (s)", "Cloud speed", "Explosion bombs", "Freezing bombs", "Items",
           "Obstacles", "IsLet", "Assembled", "Seed"]


@dataclasses.dataclass
class Level:
    number: int
    blocks: list[str]
    length: float
    people: int
    armed_share: float
    crossings: int
    cars: int
    car_delay: tuple[float, float]
    cloud_grace: float
    cloud_speed: float
    explosion_bombs: int
    freezing_bombs: int
    items: int
    obstacles: int
    is_let: bool
    assembled: bool
    seed: int

    @property
    def armed(self) -> int:
        return int(math.floor(self.people * self.armed_share + 0.5))


def read_table_rows(text: str, source: str) -> list[dict[str, str]]:
    """The rows of the first markdown table whose header starts with "| Level |"."""
    lines = text.splitlines()
    start = next((i for i, l in enumerate(lines) if re.match(r"^\|\s*Level\s*\|", l)), None)
    if start is None:
        raise TableError(f"{source}: no table whose first column is \"Level\"")
    header = [c.strip() for c in lines[start].strip().strip("|").split("|")]
    missing = [c for c in COLUMNS if c not in header]
    if missing:
        raise TableError(f"{source}: the design table has no column " + ", ".join(f'"{c}"' for c in missing))
    unknown = [c for c in header if c not in COLUMNS]
    if unknown:
        raise TableError(f"{source}: the design table has unknown column " + ", ".join(f'"{c}"' for c in unknown))
    rows = []
    for n, line in enumerate(lines[start + 2:], start=start + 3):
        if not line.strip().startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != len(header):
            raise TableError(f"{source}, line {n}: {len(cells)} cells, the header has {len(header)}")
        rows.append(dict(zip(header, cells)) | {"__line": str(n)})
    return rows


def _int(row, col, lo=None, hi=None):
    v = row[col]
    if not re.fullmatch(r"\d+", v):
        raise TableError(f'column "{col}": expected a whole number, got "{v}"')
    x = int(v)
    if (lo is not None and x < lo) or (hi is not None and x > hi):
        raise TableError(f'column "{col}": {x} is outside {lo}..{hi}')
    return x


def _num(row, col, lo, hi):
    v = row[col]
    if not re.fullmatch(r"\d+(\.\d+)?", v):
        raise TableError(f'column "{col}": expected a number, got "{v}"')
    x = float(v)
    if x < lo or x > hi:
        raise TableError(f'column "{col}": {v} is outside {lo:g}..{hi:g}')
    return x


def _yes_no(row, col):
    v = row[col].lower()
    if v not in ("yes", "no"):
        raise TableError(f'column "{col}": expected yes or no, got "{row[col]}"')
    return v == "yes"


def street_layout(blocks: list[str]) -> list[float]:
    """Centres of the blocks by the composed street's spacing rule: block 0 at the origin, block k
    at block k-1 + d(k-1)/2 + d(k)/2 + offset.x(k-1)."""
    centres = [0.0]
    for prev, cur in zip(blocks, blocks[1:]):
        _, dp, gp = BLOCKS[prev]
        _, dc, _ = BLOCKS[cur]
        centres.append(centres[-1] + dp / 2 + dc / 2 + gp)
    return centres


def street_length(blocks: list[str]) -> float:
    centres = street_layout(blocks)
    return centres[-1] + BLOCKS[blocks[-1]][1] / 2 + BLOCKS[blocks[0]][1] / 2


def parse_level(row: dict[str, str], runner_speed: float) -> Level:
    number = _int(row, "Level", 1, LEVEL_COUNT)
    blocks = row["Blocks"].split()
    bad = [b for b in blocks if b not in BLOCKS]
    if bad:
        raise TableError(f'column "Blocks": unknown block "{bad[0]}" (known: L S Q C R)')
    if len(blocks) < 3:
        raise TableError('column "Blocks": a street needs at least 3 blocks')
    if blocks[0] != "L":
        raise TableError('column "Blocks": the street starts with a long block (L)')
    if blocks[-1] not in ("L", "Q"):
        raise TableError('column "Blocks": the finish stands on a long block or a square (L or Q)')
    assembled = _yes_no(row, "Assembled")
    slots = [i for i, b in enumerate(blocks) if b == "R"]
    if assembled and not slots:
        raise TableError('column "Assembled": yes, but "Blocks" has no slot R for the blocks assembled at start')
    if slots and not assembled:
        raise TableError('column "Blocks": slots R are only for a street assembled at start (Assembled: yes)')
    if slots and slots != list(range(1, 1 + len(slots))):
        raise TableError('column "Blocks": the slots R follow the first block, one after another')
    length = _num(row, "Length", 1, 10000)
    computed = street_length(blocks)
    if abs(length - computed) > 1e-6:
        raise TableError(f'column "Length": {row["Length"]}, but the blocks make {computed:g}')
    people = _int(row, "People", 0, 200)
    armed_text = row["Armed"]
    if not re.fullmatch(r"\d+%", armed_text) or int(armed_text[:-1]) > 100:
        raise TableError(f'column "Armed": expected a share from 0% to 100%, got "{armed_text}"')
    crossings = _int(row, "Crossings", 0, 20)
    if crossings != blocks.count("C"):
        raise TableError(f'column "Crossings": {crossings}, but "Blocks" has {blocks.count("C")} crossing blocks (C)')
    if crossings:
        cars = _int(row, "Cars", 1, 12)
        m = re.fullmatch(r"(\d+(?:\.\d+)?)\s*[-\u2013]\s*(\d+(?:\.\d+)?)", row["Car delay (s)"])
        if not m:
            raise TableError(f'column "Car delay (s)": expected "shortest-longest", got "{row["Car delay (s)"]}"')
        delay = (float(m.group(1)), float(m.group(2)))
        if delay[0] <= 0 or delay[0] > delay[1]:
            raise TableError(f'column "Car delay (s)": needs 0 < shortest <= longest, got "{row["Car delay (s)"]}"')
    else:
        if row["Cars"] != "-" or row["Car delay (s)"] != "-":
            raise TableError('columns "Cars" and "Car delay (s)": "-" for a level without crossings')
        cars, delay = 0, (0.0, 0.0)
    grace = _num(row, "Cloud grace (s)", 0, 120)
    speed = _num(row, "Cloud speed", 0, 100)
    if speed <= 0 or speed >= runner_speed:
        raise TableError(f'column "Cloud speed": {row["Cloud speed"]} must be above 0 and below the runner\'s '
                         f'{runner_speed:g} units per second, or the cloud cannot be outrun')
    obstacles = _int(row, "Obstacles", 0, 2)
    is_let = _yes_no(row, "IsLet")
    if is_let != (obstacles > 0):
        raise TableError(f'column "IsLet": {row["IsLet"]}, but the level has {obstacles} obstacles '
                         '(yes exactly when there is one)')
    level = Level(number, blocks, length, people, int(armed_text[:-1]) / 100.0, crossings, cars, delay,
                  grace, speed, _int(row, "Explosion bombs", 0, 50), _int(row, "Freezing bombs", 0, 50),
                  _int(row, "Items", 0, 20), obstacles, is_let, assembled, _int(row, "Seed", 0, 2**31 - 1))
    return level


def runner_speed(content: pathlib.Path) -> float:
    """The player's running speed, from its template."""
    doc = json.loads((content / "templates" / "Player.json").read_text())
    for c in doc.get("components", []):
        if c.get("type") == "PlayerController":
            return float(c.get("fields", {}).get("speedMove", 3))
    return 3.0


def read_table(path: pathlib.Path, content: pathlib.Path) -> list[Level]:
    try:
        text = path.read_text()
    except OSError as e:
        raise TableError(f"{path}: cannot be read: {e.strerror}")
    speed = runner_speed(content)
    levels = []
    for row in read_table_rows(text, str(path)):
        try:
            levels.append(parse_level(row, speed))
        except TableError as e:
            raise TableError(f"{path}, line {row['__line']} (level {row['Level']}): {e}")
    numbers = [lv.number for lv in levels]
    if numbers != list(range(1, LEVEL_COUNT + 1)):
        raise TableError(f"{path}: the design table must list levels 1 to {LEVEL_COUNT} in order, "
                         f"got {', '.join(map(str, numbers))}")
    return levels


# ---- placement ----------------------------------------------------------------------------------

class SplitMix:
    """A small generator of our own, so that a seed places the same things on every machine."""

    def __init__(self, seed: int):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self) -> int:
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def uniform(self, lo: float, hi: float) -> float:
        return lo + (hi - lo) * (self.next() >> 11) / float(1 << 53)

    def below(self, n: int) -> int:
        return self.next() % n


def r1(x: float) -> float:
    """Positions to a tenth of a unit: short, exact in the files."""
    v = round(x * 10) / 10
    return 0.0 if v == 0 else v


@dataclasses.dataclass
class Thing:
    kind: str       # template
    name: str
    x: float
    z: float


@dataclasses.dataclass
class Layout:
    level: Level
    centres: list[float]
    start: float
    end: float
    player_x: float
    finish_x: float
    crossings: list[float]
    obstacles: list[float]     # x of each fence (the first placed by CreateFenceOnCenter)
    free: list[tuple[float, float]]
    things: list[Thing]

    @property
    def run_length(self) -> float:
        return self.finish_x - self.player_x


def subtract(intervals, cut):
    a, b = cut
    out = []
    for lo, hi in intervals:
        if b <= lo or a >= hi:
            out.append((lo, hi))
            continue
        if a > lo:
            out.append((lo, a))
        if b < hi:
            out.append((b, hi))
    return out


def at_fraction(free, f):
    """The point at fraction f (0..1) of the free stretches laid end to end."""
    total = sum(hi - lo for lo, hi in free)
    d = f * total
    for lo, hi in free:
        if d <= hi - lo:
            return lo + d
        d -= hi - lo
    return free[-1][1]


def inside(free, x):
    return any(lo <= x <= hi for lo, hi in free)


def plan(level: Level) -> Layout:
    blocks = level.blocks
    centres = street_layout(blocks)
    start = -BLOCKS[blocks[0]][1] / 2
    end = centres[-1] + BLOCKS[blocks[-1]][1] / 2
    player_x = start + PLAYER_START
    finish_x = end - FINISH_BEFORE_END
    crossings = [c for b, c in zip(blocks, centres) if b == "C"]
    rng = SplitMix(level.seed * 7919 + level.number)

    free = [(player_x + QUIET_AFTER_START, finish_x - QUIET_BEFORE_FINISH)]
    for c in crossings:
        free = subtract(free, (c - CAR_LANES_HALF, c + CAR_LANES_HALF))

    obstacles = []
    if level.obstacles:
        # CreateFenceOnCenter: half the distance from block 0 to the last but one block.
        fence = (centres[-2] - centres[0]) * 0.5
        if not inside(free, fence - FENCE_BEFORE) or not inside(free, fence + FENCE_AFTER):
            raise TableError(f"level {level.number}: the obstacle halfway along the street (x = {fence:g}) "
                             "falls on a crossing or next to the start or the finish; change the blocks")
        obstacles.append(fence)
        free = subtract(free, (fence - FENCE_BEFORE, fence + FENCE_AFTER))
        if level.obstacles == 2:
            # The second one halfway between the first and the finish, moved off any crossing.
            want = (fence + finish_x) / 2
            spot = None
            for step in range(0, 200):
                for x in (want + step * 0.5, want - step * 0.5):
                    if inside(free, x - FENCE_BEFORE) and inside(free, x + FENCE_AFTER) and \
                            any(lo <= x - FENCE_BEFORE and x + FENCE_AFTER <= hi for lo, hi in free):
                        spot = x
                        break
                if spot is not None:
                    break
            if spot is None:
                raise TableError(f"level {level.number}: no room for a second obstacle")
            spot = r1(spot)
            obstacles.append(spot)
            free = subtract(free, (spot - FENCE_BEFORE, spot + FENCE_AFTER))
    free = [(lo, hi) for lo, hi in free if hi - lo >= 1.0]
    if not free:
        raise TableError(f"level {level.number}: the street leaves no room for people, bombs or items")

    things: list[Thing] = []

    def clear(x, z, apart):
        return all((t.x - x) ** 2 + (t.z - z) ** 2 >= apart * apart for t in things)

    def clear_of_things(x, z):
        return all((t.x - x) ** 2 + (t.z - z) ** 2 >=
                   (BOMB_FROM_PEOPLE if t.kind.startswith("Bomb") else MIN_APART_THINGS) ** 2 for t in things)

    def place(kind, name, fx_lo, fx_hi, z_half, apart):
        for _ in range(400):
            x = r1(at_fraction(free, rng.uniform(fx_lo, fx_hi)))
            z = r1(rng.uniform(-z_half, z_half))
            if clear(x, z, apart):
                things.append(Thing(kind, name, x, z))
                return
        raise TableError(f"level {level.number}: no room left for {name}; the street is too crowded")

    # Items early in their stretch, so the bat is in hand for what follows.
    for i in range(level.items):
        lo = i / level.items
        place("ItemBat", f"ItemBat{i + 1:02d}", lo + 0.05 / level.items, lo + 0.5 / level.items, 4.0, MIN_APART_THINGS)
    # Bombs spread over the street after its first fifth, explosion and freezing mixed.
    kinds = ["BombExplosion"] * level.explosion_bombs + ["BombFreezing"] * level.freezing_bombs
    order = list(range(len(kinds)))
    for i in range(len(order) - 1, 0, -1):
        j = rng.below(i + 1)
        order[i], order[j] = order[j], order[i]
    counts = {"BombExplosion": 0, "BombFreezing": 0}
    for slot, k in enumerate(order):
        kind = kinds[k]
        counts[kind] += 1
        lo = 0.2 + 0.8 * slot / len(kinds)
        hi = 0.2 + 0.8 * (slot + 1) / len(kinds)
        place(kind, f"{kind}{counts[kind]:02d}", lo, hi, BOMB_Z, BOMBS_APART)

    # People in groups of two to four, spread along the street; the first group never shoots.
    sizes = []
    left = level.people
    while left > 0:
        s = min(left, 2 + rng.below(3))
        if left - s == 1:
            s += 1
        sizes.append(s)
        left -= s
    armed = level.armed
    members = []
    for g, size in enumerate(sizes):
        centre_f = (g + 0.5) / len(sizes) + rng.uniform(-0.15, 0.15) / len(sizes)
        cz = rng.uniform(-3.0, 3.0)
        for _ in range(size):
            for _ in range(400):
                x = r1(at_fraction(free, min(max(centre_f + rng.uniform(-0.03, 0.03), 0.0), 1.0)) +
                       rng.uniform(-1.5, 1.5))
                z = r1(min(max(cz + rng.uniform(-3.5, 3.5), -PEOPLE_Z), PEOPLE_Z))
                if inside(free, x) and all((m[0] - x) ** 2 + (m[1] - z) ** 2 >= MIN_APART_PEOPLE ** 2
                                           for m in members) and clear_of_things(x, z):
                    members.append((x, z, g))
                    break
            else:
                raise TableError(f"level {level.number}: no room left for the people of group {g + 1}")
    # Guns go where the horde can take them: a group gets at most one armed person for every three
    # people of the groups before it (the zombies the runner can have made by then), handed out one
    # per group per round from the last group back, so the fire grows towards the finish and no
    # group is all guns before the horde is big enough, and no group has more than two. Nobody near
    # a crossing is armed: a runner waiting for the cars or crossing between them is not shot at
    # as well.
    def may_shoot(i):
        x = members[i][0]
        return all(not (c - NO_GUNS_BEFORE_CROSSING < x < c + NO_GUNS_AFTER_CROSSING) for c in crossings)

    capacity, passed = [], 0
    for g, size in enumerate(sizes):
        shooters = sum(1 for i, m in enumerate(members) if m[2] == g and may_shoot(i))
        capacity.append(min(shooters, GUNS_PER_GROUP, int(passed * ARMED_PER_PASSED)))
        passed += size
    per_group = [0] * len(sizes)
    left = armed
    while left > 0:
        given = False
        for g in reversed(range(len(sizes))):
            if left > 0 and per_group[g] < capacity[g]:
                per_group[g] += 1
                left -= 1
                given = True
        if not given:
            raise TableError(f"level {level.number}: {armed} armed of {level.people} people is more than the horde "
                             f"can take (at most {sum(capacity)}: one gun per {1 / ARMED_PER_PASSED:g} people before "
                             "a group); lower the share or add people")
    armed_set = set()
    for g in range(len(sizes)):
        # the guns stand at the front of their group, where the runner sees them coming
        mine = sorted((i for i, m in enumerate(members) if m[2] == g and may_shoot(i)), key=lambda i: members[i][0])
        armed_set.update(mine[:per_group[g]])
    members_sorted = sorted(range(len(members)), key=lambda i: (members[i][0], members[i][1]))
    for n, i in enumerate(members_sorted, start=1):
        x, z, _ = members[i]
        kind = "LevelPeopleArmed" if i in armed_set else "LevelPeopleUnarmed"
        things.append(Thing(kind, f"People{n:02d}", x, z))
    return Layout(level, centres, start, end, player_x, finish_x, crossings, obstacles, free, things)


# ---- the authoring commands ----------------------------------------------------------------------

PERSON_OUTFITS = ("01", "02", "03", "04")  # the content tool's four outfits (SkinsPeopleConfig)


def person_outfit(level: int, n: int) -> str:
    """The outfit of person n (from 1) of a level: all four in turn, each level starting at
    another one, so neighbours differ and no two levels dress alike."""
    return PERSON_OUTFITS[(n - 1 + level) % len(PERSON_OUTFITS)]


def js(value) -> str:
    """A JSON value as one word of a batch line (the tool takes quoted words whole)."""
    return "'" + json.dumps(value, separators=(",", ":")) + "'"


def vec(x, y, z) -> str:
    return ",".join(f"{r1(v):g}" for v in (x, y, z))


def commands(layout: Layout) -> list[str]:
    """The batch of authoring commands that makes the level (after `new`)."""
    lv = layout.level
    out = [
        "add LevelCore",
        "add UI_GameCanvas",
        "add LevelDescriptor",
        "set GenerationLevel GenerationLevel IsLet " + js(lv.is_let),
        "set GenerationLevel GenerationLevel locationTemplates " +
        js([{"template": BLOCKS[b][0]} for b in lv.blocks]),
        "run GenerationLevel.GenerateCity",
    ]
    if lv.obstacles:
        out.append("run GenerationLevel.CreateFenceOnCenter")
    for i, x in enumerate(layout.obstacles[1:], start=2):
        out.append(f"add Obstacle --name Obstacle{i:02d} --position {vec(x, 0, 0)}")
    bullets = max(4, BULLETS_PER_ARMED * lv.armed)
    out.append("set LevelCore/ObjectsPool ObjectsPool poolTypes " + js(
        [{"poolType": 0, "countPregenerateByTemplate": bullets, "templatesForPool": [{"template": "Bullet"}]}]))
    if lv.assembled:
        out.append(f"add StreetRepeater --position {vec(REPEAT_SLOT_START, 0, 0)}")
        out.append("set StreetRepeater RepeaterManager repeatersCount " + js(lv.blocks.count("R")))
    length = layout.end - layout.start
    out += [
        f"add LevelGround --position {vec((layout.start + layout.end) / 2, 0, 0)}",
        "set LevelGround BoxCollider size " + js([length, 1, 2 * ROAD_HALF_WIDTH]),
        "set LevelGround NavMeshSurface size " + js([length, 1, 2 * ROAD_HALF_WIDTH]),
        "set LevelGround/WallLeft BoxCollider size " + js([length, 4, 1]),
        "set LevelGround/WallRight BoxCollider size " + js([length, 4, 1]),
    ]
    for i, x in enumerate(layout.crossings, start=1):
        name = f"Crossing{i:02d}"
        out += [
            f"add Crossing --name {name} --position {vec(x, 0, 0)}",
            f"set {name} CarSpawner poolCount {js(lv.cars)}",
            f"set {name} CarSpawner minDelay {js(lv.car_delay[0])}",
            f"set {name} CarSpawner maxDelay {js(lv.car_delay[1])}",
        ]
    px = layout.player_x
    out += [
        f"add LevelPlayer --position {vec(px, 0, 0)}",
        f"add LevelCamera --position {vec(px + CAMERA_OFFSET[0], CAMERA_OFFSET[1], CAMERA_OFFSET[2])}",
        f"add CloudDeath --position {vec(px - CLOUD_BEHIND, 0, 0)}",
        f"set CloudDeath CloudDeath startTimePause {js(lv.cloud_grace)}",
        f"set CloudDeath CloudDeath moveSpeed {js(lv.cloud_speed)}",
    ]
    for t in sorted(layout.things, key=lambda t: t.name):
        out.append(f"add {t.kind} --name {t.name} --position {vec(t.x, 0, t.z)}")
        if t.kind.startswith("LevelPeople"):
            outfit = person_outfit(lv.number, int(t.name[len("People"):]))
            out.append(f"set {t.name} SkinedController currentSkinConfig {js('SkinPerson' + outfit)}")
    out += [
        f"add FinishZone --position {vec(layout.finish_x, 0, 0)}",
        "run GenerationLevel.NavigationBake",
    ]
    return out


# ---- running the tool ---------------------------------------------------------------------------

def find_tool(explicit: str | None) -> pathlib.Path:
    if explicit:
        return pathlib.Path(explicit)
    for preset in ("release", "debug"):
        p = ROOT / "build" / preset / "tools" / "brainrun-author"
        if p.exists():
            return p
        p = ROOT / "build" / preset / "src" / "brainrun-author"
        if p.exists():
            return p
    found = shutil.which("brainrun-author")
    if found:
        return pathlib.Path(found)
    raise TableError("brainrun-author not found: build it (cmake --build --preset release --target "
                     "brainrun-author) or pass --tool PATH")


def run_tool(tool: pathlib.Path, content: pathlib.Path, args: list[str]) -> None:
    cmd = [str(tool), "--content-dir", str(content)] + args
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stderr.strip() or p.stdout.strip()}")


def compose(level: Level, tool: pathlib.Path, content: pathlib.Path, out: pathlib.Path) -> None:
    layout = plan(level)
    scene = out / f"level{level.number:02d}.json"
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp) / scene.name
        batch = pathlib.Path(tmp) / "commands.txt"
        batch.write_text("\n".join(commands(layout)) + "\n")
        run_tool(tool, content, [str(work), "new", f"Level{level.number:02d}"])
        run_tool(tool, content, [str(work), "batch", str(batch)])
        # Only a level composed whole replaces the old files.
        for f in (work, work.with_suffix(".navmesh")):
            if f.exists():
                shutil.copyfile(f, out / f.name)
            elif f.suffix == ".navmesh":
                raise RuntimeError(f"level {level.number}: the tool wrote no navigation mesh")


def build_list() -> dict:
    return {"scenes": ["first.json", "loading.json"] + [f"level{n:02d}.json" for n in range(1, LEVEL_COUNT + 1)]}


def write_build(out: pathlib.Path) -> None:
    (out / "build.json").write_text(json.dumps(build_list(), indent=2) + "\n")


def parse_levels_arg(text: str) -> list[int]:
    result = []
    for part in text.split(","):
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", part.strip())
        if not m:
            raise TableError(f'--levels: expected numbers and ranges like 1-3,7, got "{part}"')
        a, b = int(m.group(1)), int(m.group(2) or m.group(1))
        if not (1 <= a <= b <= LEVEL_COUNT):
            raise TableError(f"--levels: {part} is outside 1..{LEVEL_COUNT}")
        result += range(a, b + 1)
    return sorted(set(result))


def check(levels: list[Level], tool: pathlib.Path, content: pathlib.Path) -> int:
    scenes = content / "scenes"
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        for lv in levels:
            compose(lv, tool, content, out)
        write_build(out)
        differ = []
        for f in sorted(out.iterdir()):
            committed = scenes / f.name
            if not committed.exists() or not filecmp.cmp(f, committed, shallow=False):
                differ.append(f.name)
    if differ:
        print("These level files differ from what the design table makes "
              "(run tools/levels/compose_levels.py and commit the result):", file=sys.stderr)
        for name in differ:
            print("  content/scenes/" + name, file=sys.stderr)
        return 1
    print(f"{len(levels)} levels match the design table")
    return 0


def summary(levels: list[Level], speed: float) -> None:
    for lv in levels:
        lay = plan(lv)
        print(f"level {lv.number:2d}: street {lv.length:5g}, run {lay.run_length:5.1f} ({lay.run_length / speed:4.1f} s), "
              f"people {lv.people:2d} ({lv.armed} armed), crossings {lv.crossings}, obstacles at "
              f"{', '.join(f'{x:g}' for x in lay.obstacles) or '-'}, things {len(lay.things)}")


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool")
    ap.add_argument("--content-dir", default=str(DEFAULT_CONTENT))
    ap.add_argument("--out")
    ap.add_argument("--levels")
    ap.add_argument("--table", default=str(DEFAULT_TABLE))
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--print", type=int, dest="print_level")
    ap.add_argument("--summary", action="store_true")
    args = ap.parse_args(argv)
    content = pathlib.Path(args.content_dir).resolve()
    try:
        levels = read_table(pathlib.Path(args.table), content)
        for lv in levels:
            plan(lv)  # every level must be placeable before anything is written
        if args.print_level is not None:
            if not 1 <= args.print_level <= LEVEL_COUNT:
                raise TableError(f"--print: level {args.print_level} is outside 1..{LEVEL_COUNT}")
            print("\n".join(commands(plan(levels[args.print_level - 1]))))
            return 0
        if args.summary:
            summary(levels, runner_speed(content))
            return 0
        tool = find_tool(args.tool)
        if args.check:
            return check(levels, tool, content)
        chosen = parse_levels_arg(args.levels) if args.levels else list(range(1, LEVEL_COUNT + 1))
        out = pathlib.Path(args.out).resolve() if args.out else content / "scenes"
        out.mkdir(parents=True, exist_ok=True)
        for n in chosen:
            compose(levels[n - 1], tool, content, out)
            print(f"level {n:02d} composed")
        if not args.levels:
            write_build(out)
        return 0
    except TableError as e:
        print(f"compose_levels: {e}", file=sys.stderr)
        return 2
    except RuntimeError as e:
        print(f"compose_levels: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
