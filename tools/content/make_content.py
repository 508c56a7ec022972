#!/usr/bin/env python3
"""Writes the game's art into content/: glTF meshes (content/meshes), PNG sprites and textures,
WAV effects, the material, skin, clip and audio-clip assets, and the visual side of the templates
(renderers' meshes and materials, the rig's bones, decorative children).

Deterministic: fixed seeds, no timestamps, sorted keys in the glTF files, so every run writes the
same bytes and a diff shows only real changes. An artist replaces any asset by a file of the same
name (see docs/content.md); a hand-made file is overwritten only when this tool runs again, so
leave out what was replaced with --skip NAME (a file name or its stem, may be repeated).

Usage: make_content.py [--content DIR] [--skip NAME ...]
"""
import argparse
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gltf  # noqa: E402
import meshes  # noqa: E402
import rig  # noqa: E402
import sounds  # noqa: E402
import sprites  # noqa: E402
import templates  # noqa: E402

sys.path.insert(0, str(HERE.parent))
import make_back_music  # noqa: E402
import make_notification_assets  # noqa: E402

ROOT = HERE.parent.parent


def material(color=(1, 1, 1, 1), **fields):
    out = {"color": list(color)}
    out.update(fields)
    return {"type": "Material", "fields": out}


def assets():
    """name -> asset document (content/assets/<name>.json)"""
    out = {}
    character = dict(flatShading=True, rim=0.15)
    for name in list(rig.OUTFITS):
        out["Mat" + name] = material(**character)
    out["MatProps"] = material(flatShading=True)
    out["MatStreet"] = material(flatShading=True)
    out["MatBubble"] = material((0.45, 0.85, 1.0, 0.3), blend=1, rim=0.6, flatShading=False,
                                emission=[0.1, 0.2, 0.3, 1])
    out["MatCloud"] = material((0.75, 1.0, 0.6, 0.85), texture="cloud", blend=1, unlit=True, doubleSided=True,
                               fog=False, flatShading=False)
    out["MatLaser"] = material((1.0, 0.15, 0.1, 0.8), blend=2, unlit=True, flatShading=False)
    people = [n for n in rig.OUTFITS if n.startswith("Person")]
    zombies = [n for n in rig.OUTFITS if n.startswith("Zombie") and n != "ZombiePlayer"]
    for n in people:
        out["Skin" + n] = {"type": "SkinConfig", "fields": {"entityType": 0, "skinMesh": n, "skinMaterial": "Mat" + n,
                                                             "speedMove": 3.5}}
    for n in zombies:
        out["Skin" + n] = {"type": "SkinConfig", "fields": {"entityType": 1, "skinMesh": n, "skinMaterial": "Mat" + n,
                                                             "speedMove": 3.5}}
    out["SkinsPeopleConfig"] = {"type": "SkinsPeopleConfig", "fields": {
        "defaultPeopleSkin": "Skin" + people[0], "peopleSkinList": ["Skin" + n for n in people]}}
    out["SkinsZombieConfig"] = {"type": "SkinsZombieConfig", "fields": {
        "defaultZombieSkin": "Skin" + zombies[0], "zombieSkinList": ["Skin" + n for n in zombies]}}
    for name, doc in rig.clips().items():
        out[name] = doc
    # the freezing bomb swells when it goes off and settles when it thaws
    out["ClipBombFreeze"] = scale_clip(0.5, [(0.0, 1.0), (0.4, 1.35), (1.0, 1.2)])
    out["ClipBombThaw"] = scale_clip(0.5, [(0.0, 1.2), (1.0, 1.0)])
    for name, file in AUDIO.items():
        out[name] = {"type": "AudioClip", "fields": {"file": file}}
    return out


AUDIO = {
    "SoundShot": "sounds/Shot.wav",
    "SoundNewZombie": "sounds/NewZombie.wav",
    "SoundClick": "sounds/Click.wav",
    "SoundExplosion": "sounds/Explosion.wav",
    "SoundFreeze": "sounds/Freeze.wav",
    "SoundBoing": "notifications/boing.wav",
    "SoundWin": "sounds/Win.wav",
    "SoundFail": "sounds/Fail.wav",
    "SoundCarHit": "sounds/CarHit.wav",
    "SoundCloudApproach": "sounds/CloudApproach.wav",
    "SoundPickup": "sounds/Pickup.wav",
}


def scale_clip(length, keys):
    return {"type": "AnimationClip", "fields": {"length": length, "tracks": [
        {"bone": "Model", "scale": [{"time": round(t * length, 6), "value": [s, s, s]} for t, s in keys]}]}}


def write_json(path, doc, indent=1):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(doc, indent=indent) + "\n", encoding="utf-8")


def write_web_icons(folder, wanted):
    """The web page's home-screen icons (manifest icons): the zombie's head on the page's colour,
    filling the square to the edge and kept inside the middle 80%, so that a phone's round or
    squircle mask ("maskable" icons) never cuts into the face. Returns the number written."""
    written = 0
    back = sprites.rgb(0x1B1F24)
    for size in (192, 512):
        path = folder / f"icon-{size}.png"
        if not wanted(path):
            continue
        icon = sprites.Canvas(size, size)
        icon.px = [[(*back[:3], 1.0)] * size for _ in range(size)]
        head_size = int(size * 0.78)
        head = sprites.zombie_head(head_size)
        offset = (size - head_size) // 2
        for y in range(head_size):
            for x in range(head_size):
                r, g, b, a = head.px[y][x]
                icon.blend(x + offset, y + offset, (r, g, b, 1.0), a)
        icon.save(path)
        written += 1
    return written


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--content", type=pathlib.Path, default=ROOT / "content")
    parser.add_argument("--skip", action="append", default=[])
    parser.add_argument("--web-icons", type=pathlib.Path, default=None,
                        help="where the web page's icons go (default: web/page/icons for the project's own content)")
    args = parser.parse_args(argv)
    content = args.content
    if not (content / "templates").is_dir():
        print(f"{content}: not a content folder (no templates/ in it)", file=sys.stderr)
        return 1
    skip = set(args.skip)

    def wanted(path):
        return path.name not in skip and path.stem not in skip

    written = 0
    mesh_dir = content / "meshes"
    mesh_dir.mkdir(parents=True, exist_ok=True)
    for name, builder in sorted(meshes.all_meshes().items()):
        path = mesh_dir / f"{name}.gltf"
        if wanted(path):
            gltf.write_gltf(path, name, builder)
            written += 1
    skeleton = rig.skeleton()
    bodies = {name: rig.body_mesh(outfit) for name, outfit in rig.OUTFITS.items()}
    for alias, source in rig.MESH_ALIASES.items():
        bodies[alias] = bodies[source]
    for name, builder in sorted(bodies.items()):
        path = mesh_dir / f"{name}.gltf"
        if wanted(path):
            gltf.write_gltf(path, name, builder, skeleton)
            written += 1
    for rel, canvas in sorted(sprites.all_sprites().items()):
        path = content / rel
        if wanted(path):
            canvas.save(path)
            written += 1
    for rel, samples in sorted(sounds.all_sounds().items()):
        path = content / rel
        if wanted(path):
            sounds.write_wav(path, samples)
            written += 1
    for name, doc in sorted(assets().items()):
        path = content / "assets" / f"{name}.json"
        if wanted(path):
            write_json(path, doc)
            written += 1
    # the older generators of the music loop and the notification resources, run from here so
    # that one command rewrites every generated file
    music = content / "sounds" / "BackMusic.wav"
    if wanted(music):
        make_back_music.main([str(music)])
        written += 1
    if all(wanted(content / "notifications" / n) for n in ("app_icon.png", "notify_icon_big.png", "boing.wav")):
        make_notification_assets.OUT = content / "notifications"
        make_notification_assets.main()
        written += 3
    try:
        written += templates.dress(content, wanted)
    except templates.TemplateError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    web_icons = args.web_icons
    if web_icons is None and content.resolve() == (ROOT / "content").resolve():
        web_icons = ROOT / "web" / "page" / "icons"
    if web_icons is not None:
        written += write_web_icons(web_icons, wanted)
    print(f"wrote {written} files under {content}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
