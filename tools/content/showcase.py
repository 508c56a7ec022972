#!/usr/bin/env python3
"""Makes a look-at-the-art content folder: a copy of content/ whose only scene is a street with
every kind of block, cars, people, zombies, the player, bombs, the bat, the obstacle, the cloud's
material and the finish, seen from the game's camera (or from the side with --side). Then run:

  xvfb-run -a -s "-screen 0 540x960x24" build/release/src/brainrun \\
      --content-dir DIR/content --data-dir DIR/data --frames 30 --screenshot DIR/show.png

Usage: showcase.py DIR [--side]
"""
import argparse
import json
import pathlib
import shutil
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


def scene(side):
    camera = ({"position": [4, 2.6, -5], "euler": [12, -50, 0]} if side else
              {"position": [-14.4, 11, 0], "euler": [33, 90, 0]})
    objects = [
        dict({"name": "Main Camera", "tag": "MainCamera",
              "components": [{"type": "Camera", "fields": {"fieldOfView": 60, "backgroundColor": [0.55, 0.82, 1, 1]}}]},
             **camera),
        {"name": "Sun", "euler": [50, 60, 0], "components": [{"type": "Light", "fields": {"intensity": 1.0}}]},
        {"template": "StreetBlockShort", "position": [-20, 0, 0]},
        {"template": "StreetBlockLong", "position": [10, 0, 0]},
        {"template": "StreetBlockCrossing", "position": [45, 0, 0]},
        {"template": "StreetBlockSquare", "position": [78, 0, 0]},
        {"template": "Car1", "position": [43, 0, 3], "euler": [0, 180, 0]},
        {"template": "Car2", "position": [47, 0, -9]},
        {"template": "People", "position": [8, 0, 2], "euler": [0, -90, 0]},
        {"template": "People", "position": [12, 0, -3], "euler": [0, -90, 0]},
        {"template": "Zombie", "position": [-2, 0, 1.5], "euler": [0, 90, 0]},
        {"template": "Zombie", "position": [-2.5, 0, -1.5], "euler": [0, 90, 0]},
        {"template": "Player", "position": [0, 0, 0], "euler": [0, 90, 0]},
        {"name": "Cloud", "position": [-9, 1, 0], "scale": [5, 4, 16],
         "components": [{"type": "MeshRenderer", "fields": {"mesh": "Sphere", "material": "MatCloud"}}]},
        {"template": "BombExplosion", "position": [18, 0, 3]},
        {"template": "BombFreezing", "position": [18, 0, -3]},
        {"template": "ItemBat", "position": [22, 0, 0]},
        {"template": "Obstacle", "position": [28, 0, 0]},
        {"template": "FinishZone", "position": [60, 0, 0]},
    ]
    return {"name": "Showcase", "objects": objects}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=pathlib.Path)
    parser.add_argument("--side", action="store_true", help="a close view from the side instead")
    args = parser.parse_args(argv)
    content = args.dir / "content"
    if content.exists():
        shutil.rmtree(content)
    shutil.copytree(ROOT / "content", content)
    (content / "scenes" / "showcase.json").write_text(json.dumps(scene(args.side), indent=1) + "\n")
    (content / "scenes" / "build.json").write_text(json.dumps({"scenes": ["showcase.json"]}) + "\n")
    print(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
