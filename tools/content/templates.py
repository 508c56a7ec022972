"""The visual side of the templates: which mesh and material each renderer draws, the rig's bones
under each character's "Model", and decorative children (car bodies, street block geometry, the
finish arch, the people's gun). Nothing else in a template is touched: colliders, gameplay
fields, names that code looks up and the other children stay exactly as they are."""
import json

import rig


def _indent_of(text):
    for line in text.splitlines()[1:]:
        stripped = line.lstrip(" ")
        if stripped and len(stripped) != len(line):
            return len(line) - len(stripped)
    return 1


def _compact_style(text):
    """Hand-written templates keep each component on one line."""
    return any(line.lstrip().startswith('{"type"') for line in text.splitlines())


def _dump_compact(obj, level=0, step=2):
    """An object with its components one per line and its children expanded the same way."""
    pad = " " * (level + step)
    lines = []
    for key, value in obj.items():
        if key == "components":
            items = [pad + " " * step + json.dumps(c) for c in value]
            lines.append(f'{pad}"components": [\n' + ",\n".join(items) + f"\n{pad}]")
        elif key == "children":
            items = [pad + " " * step + _dump_compact(c, level + 2 * step, step) for c in value]
            lines.append(f'{pad}"children": [\n' + ",\n".join(items) + f"\n{pad}]")
        else:
            lines.append(f"{pad}{json.dumps(key)}: {json.dumps(value)}")
    return "{\n" + ",\n".join(lines) + "\n" + " " * level + "}"


def _child(obj, name):
    for c in obj.get("children", []):
        if c.get("name") == name:
            return c
    raise KeyError(f'{obj.get("name")}: no child "{name}"')


def _path(obj, *names):
    for n in names:
        obj = _child(obj, n)
    return obj


def _renderer(obj, kind, mesh=None, material=None, **extra):
    """Sets the mesh and material of the object's renderer of that kind, adding one if needed."""
    for comp in obj.setdefault("components", []):
        if comp.get("type") == kind:
            break
    else:
        comp = {"type": kind}
        obj["components"].append(comp)
    fields = comp.setdefault("fields", {})
    if mesh is not None:
        fields["mesh"] = mesh
    if material is not None:
        fields["material"] = material
    fields.update(extra)


def _visual_child(parent, name, mesh, material, position=None, euler=None, **extra):
    """A child that only draws; made or refreshed in place, after the existing children."""
    children = parent.setdefault("children", [])
    node = next((c for c in children if c.get("name") == name), None)
    if node is None:
        node = {"name": name}
        children.append(node)
    for key, value in (("position", position), ("euler", euler)):
        if value is not None:
            node[key] = list(value)
        else:
            node.pop(key, None)
    node["components"] = [{"type": "MeshRenderer", "fields": dict({"mesh": mesh, "material": material}, **extra)}]


def _set_audio(obj, **clips):
    for comp in obj.get("components", []):
        if comp.get("type") == "ZombieController":
            comp.setdefault("fields", {}).update(clips)
            return
    raise KeyError(f'{obj.get("name")}: no ZombieController')


def _dress_character(t, mesh, material):
    model = _child(t, "Model")
    _renderer(model, "SkinnedMeshRenderer", mesh, material, blobShadow=True, blobShadowSize=1.1)
    model["children"] = rig.bone_objects()


def _player(t):
    _dress_character(t, "ZombiePlayer", "MatZombiePlayer")
    _renderer(_child(t, "Bubble"), "MeshRenderer", "Sphere", "MatBubble")


def _people(t):
    _dress_character(t, "Person", "MatPerson01")
    weapon = _child(t, "Weapon")
    # the gun sits in the right hand of the aiming pose, its barrel along the muzzle's line
    _visual_child(weapon, "GunModel", "Revolver", "MatProps", position=(0.06, 0.02, 0.1))
    _renderer(_path(weapon, "LaserSight", "Beam"), "MeshRenderer", "Cube", "MatLaser")
    _set_audio(t, fireAudioClip="SoundShot", newZombieAudioClip="SoundNewZombie")


def _zombie(t):
    _dress_character(t, "Zombie", "MatZombie01")
    _set_audio(t, newZombieAudioClip="SoundNewZombie")


def _car(name):
    def dress(t):
        _visual_child(t, "Body", name, "MatProps", blobShadow=True)
        for wheel in ("WheelFrontLeft", "WheelFrontRight", "WheelBackLeft", "WheelBackRight"):
            _renderer(_child(t, wheel), "MeshRenderer", "Wheel", "MatProps")
    return dress


def _street(name):
    def dress(t):
        _visual_child(t, "Visual", name, "MatStreet")
    return dress


def _obstacle(t):
    # no blob shadow: a round disc under a 12-unit barrier would look like a hole in the road
    _visual_child(_child(t, "Fence"), "FenceModel", "Obstacle", "MatProps")


def _bomb(body_child, mesh):
    def dress(t):
        _renderer(_child(t, body_child), "MeshRenderer", mesh, "MatProps", blobShadow=True, blobShadowSize=1.5)
    return dress


def _item(t):
    _renderer(t, "MeshRenderer", "ItemBat", "MatProps", blobShadow=True, blobShadowSize=0.8)


def _finish(t):
    _visual_child(t, "Arch", "FinishArch", "MatProps")
    _visual_child(_child(t, "Hawk"), "HawkModel", "Hawk", "MatProps", position=(0, 7.0, 0), blobShadow=True,
                  blobShadowSize=4.0)


def _canvas(t):
    for comp in t.get("components", []):
        if comp.get("type") == "GUIController":
            comp.setdefault("fields", {})["_clickSound"] = "SoundClick"
            return
    raise KeyError("UI_GameCanvas: no GUIController")


DRESSERS = {
    "Player": _player,
    "People": _people,
    "Zombie": _zombie,
    "Car1": _car("Car1"),
    "Car2": _car("Car2"),
    "Car3": _car("Car3"),
    "StreetBlockLong": _street("StreetBlockLong"),
    "StreetBlockShort": _street("StreetBlockShort"),
    "StreetBlockSquare": _street("StreetBlockSquare"),
    "StreetBlockCrossing": _street("StreetBlockCrossing"),
    "Obstacle": _obstacle,
    "BombExplosion": _bomb("Body", "BombExplosion"),
    "BombFreezing": _bomb("Model", "BombFreezing"),
    "ItemBat": _item,
    "FinishZone": _finish,
    "UI_GameCanvas": _canvas,
}


class TemplateError(Exception):
    """A template the tool cannot dress: missing, not JSON, or without an object it draws on."""


def dress(content, wanted):
    """Dresses every template the tool knows; returns how many it checked. A template that is
    missing or lacks an expected object stops the run with a TemplateError naming it, before
    that template is written (the ones already written are complete)."""
    count = 0
    for name, fn in sorted(DRESSERS.items()):
        path = content / "templates" / f"{name}.json"
        if not wanted(path):
            continue
        try:
            text = path.read_text(encoding="utf-8")
            doc = json.loads(text)
            fn(doc)
        except FileNotFoundError:
            raise TemplateError(f"{path}: not found")
        except json.JSONDecodeError as e:
            raise TemplateError(f"{path}: not valid JSON ({e})")
        except KeyError as e:
            raise TemplateError(f"{path}: {e.args[0]}")
        if _compact_style(text):
            new = _dump_compact(doc, 0, _indent_of(text)) + "\n"
        else:
            new = json.dumps(doc, indent=_indent_of(text)) + "\n"
        if new != text:
            path.write_text(new, encoding="utf-8")
        count += 1
    return count
