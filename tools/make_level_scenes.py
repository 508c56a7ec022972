#!/usr/bin/env python3
"""make_level_scenes.py -- writes content/scenes/build.json and the 30 level scenes.

Scenes by build index: 0 first.json, 1 loading.json, level n (1-based) at index n + 1
as levelNN.json, for n = 1 .. LEVEL_MAX (PlayerData.LevelMax). Each level scene holds what the
game core needs of it: the event hub, the game controller and the level's object pool. Later
subsystems add their objects (player, street, screens, ...) to the level files themselves; this
script only writes a level file that does not exist yet, unless --force is given, so it never
overwrites authored content. build.json is always rewritten.

usage: tools/make_level_scenes.py [--force] [content-dir]
"""
import json
import pathlib
import sys

LEVEL_MAX = 30


EVENT_SYSTEM = {"name": "EventSystem", "components": [{"type": "EventSystem"}]}


def level_scene(n: int) -> dict:
    return {
        "name": f"Level{n:02d}",
        "objects": [
            {"name": "ObserverPattern", "components": [{"type": "ObserverPattern"}]},
            EVENT_SYSTEM,
            {"template": "UI_GameCanvas"},
            {
                "name": "GameController",
                "components": [{"type": "GameController", "fields": {"objectsPool": {"ref": 1}}}],
            },
            {
                "name": "ObjectsPool",
                "components": [
                    {
                        "type": "ObjectsPool",
                        "id": 1,
                        "fields": {
                            "poolTypes": [
                                {"poolType": 0, "countPregenerateByTemplate": 0, "templatesForPool": []}
                            ],
                            "disabledRealInstantiate": False,
                        },
                    }
                ],
            },
        ],
    }


def main(argv: list[str]) -> int:
    force = "--force" in argv
    args = [a for a in argv if a != "--force"]
    root = pathlib.Path(args[0]) if args else pathlib.Path(__file__).resolve().parent.parent / "content"
    scenes = root / "scenes"
    scenes.mkdir(parents=True, exist_ok=True)
    files = ["first.json", "loading.json"] + [f"level{n:02d}.json" for n in range(1, LEVEL_MAX + 1)]
    for n in range(1, LEVEL_MAX + 1):
        path = scenes / f"level{n:02d}.json"
        if path.exists() and not force:
            continue
        path.write_text(json.dumps(level_scene(n), indent=2) + "\n")
    (scenes / "build.json").write_text(json.dumps({"scenes": files}, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
