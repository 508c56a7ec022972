#!/usr/bin/env python3
"""Checks and measures the includes across the project's layers.

Check (the default, run at every build): fails, naming each file and include, when
  - a file outside a facility of the engine layer includes one of that facility's internal headers
    (a header guarded by `#ifndef BRAINRUN_BUILDING_<FACILITY>`), short of the listed exceptions;
  - a facility includes a facility it does not depend on, or the engine layer includes game code;
  - a file names a third-party header outside the facility that links that library (the JSON
    library is reached through platform/base/json.h alone), short of the few listed exceptions.

--measure prints the include floors (the longest chain of project files each including the next),
the back-running includes (from a lower layer up to a higher one, in the order of LAYERS) and the
folder loops (folders whose files include each other, directly or through others), each with the
pairs of folders in it that include each other directly.
"""
import argparse
import pathlib
import re
import sys
from collections import defaultdict

# Engine facilities and the facilities each one builds on directly (as in src/platform/CMakeLists.txt).
FACILITY_DEPS = {
    "base": [],
    "objects": ["base"],
    "physics": ["objects"],
    "navigation": ["objects"],
    "animation": ["objects"],
    "assets": ["objects"],
    "ui": ["objects"],
    "audio": ["objects"],
    "system": ["objects"],
    "render": ["animation", "assets", "system", "ui"],
}

# The whole layer's own folder: the list of every facility's type registration. It may include
# any facility; no facility includes it.
AGGREGATE = "all"

# Layers from the bottom up; a folder may include its own layer and those below it.
LAYERS = [f"platform/{f}" for f in FACILITY_DEPS] + [
    f"platform/{AGGREGATE}", "core", "actors", "combat", "world", "ui", "services", "game", ("app", "tools")]

# Third-party headers: a pattern on the include and the facilities allowed to name it.
THIRD_PARTY = [
    (r"^SDL", {"audio", "render"}),
    (r"^(bt[A-Z]|BulletCollision/|BulletDynamics/|LinearMath/)", {"physics"}),
    (r"^(Detour|Recast)", {"navigation"}),
    (r"^(epoxy/|GL/|GLES)", {"render"}),
    (r"^sqlite3\.h$", {"base"}),
    (r"^spdlog/", {"base"}),
    (r"^tiny_gltf\.h$", {"assets"}),
    (r"^stb/", {"base", "assets", "ui"}),
    (r"^nlohmann/", set(FACILITY_DEPS)),
]

# Files outside the engine layer that name a library on purpose, and why.
EXCEPTIONS = {
    # Measures the engine against the same work written directly on the libraries.
    "bench/physics_bench.cpp": {"physics", "navigation"},
    # Open the settings store's database file directly to damage it or read what it holds.
    "tests/platform/settings_store_test.cpp": {"base:sqlite3"},
    "tests/core/core_fixture.h": {"base:sqlite3"},
    # Steps the physics world's own dynamics world against Bullet's, with its internal records.
    "tests/platform/physics_step_world_test.cpp": {"physics", "physics:internal"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
GUARD = re.compile(r"^#ifndef BRAINRUN_BUILDING_([A-Z]+)\s*$", re.M)


def sources(root):
    for top in ("src", "tests", "bench"):
        for p in sorted((root / top).rglob("*")):
            if p.suffix in (".h", ".cpp") and p.is_file():
                yield p


def facility_of(rel):
    """'platform/physics/x.h' -> 'physics'; the layer's own root files -> ''; else None."""
    parts = rel.split("/")
    if parts[0] != "platform":
        return None
    return parts[1] if len(parts) > 2 else ""


def closure(fac):
    seen, todo = set(), list(FACILITY_DEPS[fac])
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo += FACILITY_DEPS[f]
    return seen


def layer_rank(folder):
    for i, layer in enumerate(LAYERS):
        if folder == layer or (isinstance(layer, tuple) and folder in layer):
            return i
    return None


def folder_of(rel):
    """The layer folder of a path under src/: platform/<facility>, or the top folder."""
    parts = rel.split("/")
    if parts[0] == "platform":
        return "platform/" + parts[1] if len(parts) > 2 else "platform"
    return parts[0]


def scan(root):
    files = {}
    for p in sources(root):
        text = p.read_text(encoding="utf-8", errors="replace")
        files[p.relative_to(root).as_posix()] = (text, INCLUDE.findall(text))
    internal = {}
    for rel, (text, _) in files.items():
        if rel.startswith("src/platform/") and rel.endswith(".h"):
            m = GUARD.search(text)
            if m:
                internal[rel[len("src/"):]] = m.group(1).lower()
            elif rel.endswith("_internal.h"):  # internal by name, even before it is guarded
                internal[rel[len("src/"):]] = facility_of(rel[len("src/"):])
    return files, internal


def check(root):
    files, internal = scan(root)
    problems = []
    for rel, (_, includes) in files.items():
        in_src = rel.startswith("src/")
        fac = facility_of(rel[len("src/"):]) if in_src else None
        for kind, inc in includes:
            where = f"{rel}: #include {'<' if kind == '<' else chr(34)}{inc}{'>' if kind == '<' else chr(34)}"
            if kind == '"':
                if inc in internal and internal[inc] != fac and \
                        internal[inc] + ":internal" not in EXCEPTIONS.get(rel, set()):
                    problems.append(f"{where}: internal to the {internal[inc]} facility")
                target = facility_of(inc)
                facilities = fac in FACILITY_DEPS and target in FACILITY_DEPS
                if facilities and target != fac and target not in closure(fac):
                    problems.append(f"{where}: the {fac} facility does not depend on {target}")
                if fac is not None and target is None and (root / "src" / inc).exists():
                    problems.append(f"{where}: the engine layer includes game code")
                if fac in FACILITY_DEPS and target in ("", AGGREGATE):
                    problems.append(f"{where}: a facility includes the whole layer's list")
                continue
            for pattern, allowed in THIRD_PARTY:
                if not re.search(pattern, inc):
                    continue
                if fac and fac in allowed:
                    break
                granted = EXCEPTIONS.get(rel, set())
                if allowed & granted or any(g.split(":")[0] in allowed and inc.startswith(g.split(":")[1])
                                            for g in granted if ":" in g):
                    break
                home = "platform/base/json.h" if inc.startswith("nlohmann/") else \
                    "the " + "/".join(sorted(allowed)) + " facility's public header"
                problems.append(f"{where}: a third-party header; use {home}")
                break
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} include(s) cross a layer boundary", file=sys.stderr)
    return 1 if problems else 0


def measure(root):
    files, _ = scan(root)
    graph = {}
    for rel, (_, includes) in files.items():
        if not rel.startswith("src/"):
            continue
        graph[rel[4:]] = [inc for kind, inc in includes if kind == '"' and (root / "src" / inc).exists()]
    # Include floors: the longest chain of files, each including the next (the include graph of
    # headers has no cycles; #pragma once would hide one, so a revisit ends the chain).
    depth = {}

    def floors(f, stack=()):
        if f in depth:
            return depth[f]
        if f in stack:
            return 0
        depth[f] = 1 + max((floors(g, stack + (f,)) for g in graph.get(f, [])), default=0)
        return depth[f]

    deepest = max(graph, key=floors)
    chain, f = [deepest], deepest
    while graph.get(f):
        f = max(graph[f], key=floors)
        chain.append(f)
    back = []
    folders = defaultdict(set)
    for f, incs in graph.items():
        a = folder_of(f)
        for g in incs:
            b = folder_of(g)
            if a != b:
                folders[a].add(b)
            ra, rb = layer_rank(a), layer_rank(b)
            if ra is not None and rb is not None and rb > ra:
                back.append(f"{f} -> {g}")
    # Folder loops: strongly connected groups of more than one folder.
    index, low, onstack, stack, loops, counter = {}, {}, set(), [], [], [0]

    def strong(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        onstack.add(v)
        for w in folders.get(v, ()):
            if w not in index:
                strong(w)
                low[v] = min(low[v], low[w])
            elif w in onstack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                onstack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                loops.append(sorted(group))

    for v in sorted(set(folders) | {b for bs in folders.values() for b in bs}):
        if v not in index:
            strong(v)
    print(f"include floors: {floors(deepest)}  ({' -> '.join(chain)})")
    print(f"back-running includes: {len(back)}")
    for b in sorted(back):
        print(f"  {b}")
    print(f"folder loops: {len(loops)}")
    for group in loops:
        mutual = sorted(f"{a} <-> {b}" for a in group for b in folders.get(a, ()) if a < b and a in folders.get(b, ()))
        print(f"  {' / '.join(group)}  (including each other directly: {', '.join(mutual) or 'none'})")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    parser.add_argument("--measure", action="store_true", help="print the include figures instead of checking")
    args = parser.parse_args()
    return measure(args.root) if args.measure else check(args.root)


if __name__ == "__main__":
    sys.exit(main())
