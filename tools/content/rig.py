"""The humanoid rig shared by the player, the people and the zombies: its bones, the body meshes
of every outfit and the animation clips.

Bones are in engine space (right +X, forward +Z); every bind rotation is the identity, so a bone's
placement is a translation from its parent. The same list is written as the joints of each body
mesh (mirrored into glTF axes by the writer) and as the bone objects under "Model" in the
character templates.
"""
import math

from gltf import MeshBuilder
from vecmath import add, quat_axis, quat_mul

# name, parent, translation from the parent (engine space)
BONES = [
    ("Hips", None, (0.0, 1.0, 0.0)),
    ("Spine", "Hips", (0.0, 0.2, 0.0)),
    ("Head", "Spine", (0.0, 0.45, 0.0)),
    ("LeftUpperArm", "Spine", (-0.31, 0.38, 0.0)),
    ("LeftLowerArm", "LeftUpperArm", (0.0, -0.28, 0.0)),
    ("LeftHand", "LeftLowerArm", (0.0, -0.26, 0.0)),
    ("RightUpperArm", "Spine", (0.31, 0.38, 0.0)),
    ("RightLowerArm", "RightUpperArm", (0.0, -0.28, 0.0)),
    ("RightHand", "RightLowerArm", (0.0, -0.26, 0.0)),
    ("LeftUpperLeg", "Hips", (-0.13, -0.08, 0.0)),
    ("LeftLowerLeg", "LeftUpperLeg", (0.0, -0.44, 0.0)),
    ("LeftFoot", "LeftLowerLeg", (0.0, -0.4, 0.0)),
    ("RightUpperLeg", "Hips", (0.13, -0.08, 0.0)),
    ("RightLowerLeg", "RightUpperLeg", (0.0, -0.44, 0.0)),
    ("RightFoot", "RightLowerLeg", (0.0, -0.4, 0.0)),
]
BONE_INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}


def skeleton():
    """(name, parent index or -1, translation) for the glTF writer."""
    return [(n, BONE_INDEX[p] if p else -1, t) for n, p, t in BONES]


def bone_world(name):
    pos = (0.0, 0.0, 0.0)
    while name:
        _, parent, t = BONES[BONE_INDEX[name]]
        pos = add(pos, t)
        name = parent
    return pos


def bone_objects():
    """The bone hierarchy as template child objects (the "Model" child's children)."""
    def make(name):
        node = {"name": name, "position": list(BONES[BONE_INDEX[name]][2])}
        kids = [make(n) for n, p, _ in BONES if p == name]
        if kids:
            node["children"] = kids
        return node
    return [make("Hips")]


# ---------------------------------------------------------------------------------------------
# Outfits

def rgb(h):
    return ((h >> 16) / 255.0, ((h >> 8) & 255) / 255.0, (h & 255) / 255.0, 1.0)


SKIN_TONES = [rgb(0xF2C29B), rgb(0xC98B5E), rgb(0xFFD8B8), rgb(0x8D5A3B)]

OUTFITS = {
    # name: skin, shirt, trousers, shoes, hair, extra
    "Person01": dict(skin=SKIN_TONES[0], shirt=rgb(0x2F7BE8), trousers=rgb(0x2B3A67), shoes=rgb(0x3A2A20),
                     hair=rgb(0x6B3E1E), style="short"),
    "Person02": dict(skin=SKIN_TONES[1], shirt=rgb(0xE8463A), trousers=rgb(0x5A5F6B), shoes=rgb(0xF4F4F4),
                     hair=rgb(0x1E1A18), style="cap", cap=rgb(0xFFC21A)),
    "Person03": dict(skin=SKIN_TONES[2], shirt=rgb(0xFFB020), trousers=rgb(0x3D3D45), shoes=rgb(0x2A2A2A),
                     hair=rgb(0xF2D16B), style="long"),
    "Person04": dict(skin=SKIN_TONES[3], shirt=rgb(0x1F3F8F), trousers=rgb(0x1A2340), shoes=rgb(0x111111),
                     hair=rgb(0x1A1A1A), style="police", cap=rgb(0x1A2A5A)),
    "Zombie01": dict(skin=rgb(0x8FD14F), shirt=rgb(0x6A7FA8), trousers=rgb(0x5B4A3A), shoes=rgb(0x3A3A3A),
                     hair=None, style="zombie", brain=rgb(0xF28DB2)),
    "Zombie02": dict(skin=rgb(0x6CC7A8), shirt=rgb(0xB0584A), trousers=rgb(0x3F4D5C), shoes=rgb(0x2E2622),
                     hair=None, style="zombie", brain=rgb(0xE879A8)),
    "ZombiePlayer": dict(skin=rgb(0x9BE84A), shirt=rgb(0xFF7A1A), trousers=rgb(0x2F5FD0), shoes=rgb(0xFFFFFF),
                         hair=None, style="zombie", brain=rgb(0xFF8FC0), player=True),
}
# the template meshes are copies of the first outfit of their kind
MESH_ALIASES = {"Person": "Person01", "Zombie": "Zombie01"}

DARK = rgb(0x1B1B22)
WHITE = rgb(0xFFFFFF)
RED_EYE = rgb(0xFF3030)


def body_mesh(o):
    m = MeshBuilder()
    J = BONE_INDEX
    w = bone_world
    zombie = o["style"] == "zombie"
    shirt_dark = tuple(c * 0.8 for c in o["shirt"][:3]) + (1.0,)

    # hips and torso
    m.box(add(w("Hips"), (0, -0.02, 0)), (0.5, 0.24, 0.3), o["trousers"], J["Hips"])
    m.box(add(w("Spine"), (0, 0.22, 0)), (0.56, 0.5, 0.32), o["shirt"], J["Spine"], top=shirt_dark)
    if zombie:
        # torn patches on the shirt
        m.box(add(w("Spine"), (0.12, 0.12, 0.161)), (0.14, 0.12, 0.01), o["skin"], J["Spine"])
        m.box(add(w("Spine"), (-0.15, 0.32, 0.161)), (0.1, 0.08, 0.01), DARK, J["Spine"])
    if o["style"] == "police":
        m.box(add(w("Spine"), (-0.14, 0.34, 0.161)), (0.08, 0.08, 0.01), rgb(0xFFD23A), J["Spine"])
    if o.get("player"):
        m.box(add(w("Spine"), (0, 0.22, 0.161)), (0.22, 0.22, 0.01), rgb(0xFFE23A), J["Spine"])

    # head
    head = w("Head")
    hs = 0.5
    m.box(add(head, (0, 0.06 + hs / 2, 0.02)), (hs, hs, 0.46), o["skin"], J["Head"])
    face_z = 0.02 + 0.23 + 0.006
    eye = RED_EYE if zombie else DARK
    for side in (-1, 1):
        if zombie:
            m.box(add(head, (side * 0.11, 0.36, face_z)), (0.13, 0.13, 0.012), WHITE, J["Head"])
            m.box(add(head, (side * 0.11, 0.35, face_z + 0.006)), (0.06, 0.06, 0.012), eye, J["Head"])
        else:
            m.box(add(head, (side * 0.11, 0.36, face_z)), (0.07, 0.09, 0.012), eye, J["Head"])
    if zombie:
        m.box(add(head, (0, 0.18, face_z)), (0.26, 0.07, 0.012), DARK, J["Head"])
        for k in (-1, 0, 1):
            m.box(add(head, (k * 0.08, 0.2, face_z + 0.006)), (0.04, 0.04, 0.012), WHITE, J["Head"])
        # exposed brain on top
        brain = o["brain"]
        brain_dark = tuple(c * 0.85 for c in brain[:3]) + (1.0,)
        m.box(add(head, (-0.07, 0.06 + hs + 0.05, -0.02)), (0.2, 0.12, 0.34), brain, J["Head"], top=brain)
        m.box(add(head, (0.08, 0.06 + hs + 0.045, 0.0)), (0.18, 0.1, 0.3), brain_dark, J["Head"])
    else:
        m.box(add(head, (0, 0.2, face_z)), (0.16, 0.04, 0.012), rgb(0xB5483D), J["Head"])
        top = 0.06 + hs
        hair = o["hair"]
        if o["style"] in ("cap", "police"):
            m.box(add(head, (0, top + 0.06, 0.02)), (hs + 0.04, 0.12, 0.5), o["cap"], J["Head"])
            m.box(add(head, (0, top + 0.02, 0.32)), (0.4, 0.04, 0.18), o["cap"], J["Head"])
            m.box(add(head, (0, top - 0.12, -0.22)), (hs + 0.02, 0.2, 0.04), hair, J["Head"])
        else:
            m.box(add(head, (0, top + 0.05, 0.0)), (hs + 0.04, 0.1, 0.5), hair, J["Head"])
            back = 0.42 if o["style"] == "long" else 0.22
            m.box(add(head, (0, top - back / 2, -0.23)), (hs + 0.04, back, 0.06), hair, J["Head"])
            for side in (-1, 1):
                m.box(add(head, (side * 0.265, top - 0.1, -0.05)), (0.03, 0.2, 0.32), hair, J["Head"])

    # arms: sleeve, forearm, hand
    for side, prefix in ((-1, "Left"), (1, "Right")):
        ua, la, hand = w(prefix + "UpperArm"), w(prefix + "LowerArm"), w(prefix + "Hand")
        m.box(add(ua, (0, -0.13, 0)), (0.17, 0.32, 0.18), o["shirt"], J[prefix + "UpperArm"])
        fore = o["skin"] if zombie or o["style"] == "short" else o["shirt"]
        m.box(add(la, (0, -0.13, 0)), (0.15, 0.28, 0.16), fore, J[prefix + "LowerArm"])
        m.box(add(hand, (0, -0.06, 0)), (0.16, 0.14, 0.17), o["skin"], J[prefix + "Hand"])
        # legs: thigh, shin, shoe
        ul, ll, foot = w(prefix + "UpperLeg"), w(prefix + "LowerLeg"), w(prefix + "Foot")
        m.box(add(ul, (0, -0.21, 0)), (0.2, 0.46, 0.22), o["trousers"], J[prefix + "UpperLeg"])
        shin = o["skin"] if zombie and side > 0 else o["trousers"]
        m.box(add(ll, (0, -0.2, 0)), (0.18, 0.42, 0.2), shin, J[prefix + "LowerLeg"])
        m.box(add(foot, (0, -0.03, 0.05)), (0.2, 0.12, 0.32), o["shoes"], J[prefix + "Foot"])
    return m


# ---------------------------------------------------------------------------------------------
# Clips: every clip keys the rotation of every bone and the position of the hips, so switching
# clips never leaves a bone where the previous clip put it.

def swing(degrees):
    """A limb hanging down swung forward (+Z) by the angle; negative swings it back."""
    return quat_axis((1, 0, 0), -degrees)


def roll(degrees):
    """About the forward axis; positive lifts a left limb sideways (outwards)."""
    return quat_axis((0, 0, 1), -degrees)


IDENTITY = (0.0, 0.0, 0.0, 1.0)


def _r(q):
    return [round(v, 6) + 0.0 for v in q]


def clip(length, poses, events=None, hips_y=None):
    """`poses`: list of (normalised time, {bone: quaternion}, hips offset (x, y, z)).
    Bones a pose leaves out are at rest."""
    tracks = []
    for name, _, rest in BONES:
        rot_keys = []
        for t, pose, _ in poses:
            rot_keys.append({"time": round(t * length, 6), "value": _r(pose.get(name, IDENTITY))})
        track = {"bone": name, "rotation": rot_keys}
        if name == "Hips":
            track["position"] = [{"time": round(t * length, 6),
                                  "value": [round(v, 6) + 0.0 for v in add(rest, off)]}
                                 for t, _, off in poses]
        tracks.append(track)
    fields = {"length": length, "tracks": tracks}
    if events:
        fields["events"] = events
    return {"type": "AnimationClip", "fields": fields}


def _zombie_arms(lift=85.0, spread=0.0):
    return {"LeftUpperArm": quat_mul(roll(spread), swing(lift)), "RightUpperArm": quat_mul(roll(-spread), swing(lift)),
            "LeftLowerArm": swing(10), "RightLowerArm": swing(10)}


def _merge(*dicts):
    out = {}
    for d in dicts:
        out.update(d)
    return out


def _run_cycle(stride, arms, lean, bounce, samples=4):
    """A run cycle: legs swing opposite, knees bend on the back swing, a bounce twice per cycle."""
    poses = []
    for k in range(samples + 1):
        t = k / samples
        phase = 2 * math.pi * t
        s = math.sin(phase)
        legs = {
            "LeftUpperLeg": swing(stride * s), "RightUpperLeg": swing(-stride * s),
            "LeftLowerLeg": swing(-max(0.0, -s) * stride * 1.3 - 10), "RightLowerLeg": swing(-max(0.0, s) * stride * 1.3 - 10),
            "Spine": swing(-lean),  # a lean forward tips the spine's top towards +Z
        }
        pose = _merge(legs, arms(s))
        poses.append((t, pose, (0.0, -bounce * abs(math.cos(phase)), 0.0)))
    return poses


def clips():
    """name -> AnimationClip asset of every character clip."""
    out = {}
    # Idle of the zombies and the player: arms out in front, a slow sway.
    out["ClipZombieIdle"] = clip(1.0, [
        (0.0, _merge(_zombie_arms(80), {"Head": quat_axis((0, 0, 1), 6), "Spine": swing(-4)}), (0, 0, 0)),
        (0.5, _merge(_zombie_arms(88), {"Head": quat_axis((0, 0, 1), -6), "Spine": swing(-7)}), (0, -0.03, 0)),
        (1.0, _merge(_zombie_arms(80), {"Head": quat_axis((0, 0, 1), 6), "Spine": swing(-4)}), (0, 0, 0)),
    ])
    out["ClipZombieRun"] = clip(0.6, _run_cycle(
        40.0, lambda s: {"LeftUpperArm": swing(80 + 12 * s), "RightUpperArm": swing(80 - 12 * s),
                         "LeftLowerArm": swing(10), "RightLowerArm": swing(10),
                         "Head": quat_axis((0, 1, 0), 8 * s)}, 14.0, 0.06))
    out["ClipZombieJump"] = clip(0.8, [
        (0.0, _merge(_zombie_arms(60), {"LeftUpperLeg": swing(20), "RightUpperLeg": swing(20),
                                        "LeftLowerLeg": swing(-30), "RightLowerLeg": swing(-30)}), (0, -0.1, 0)),
        (0.4, _merge({"LeftUpperArm": quat_mul(roll(40), swing(150)), "RightUpperArm": quat_mul(roll(-40), swing(150))},
                     {"LeftUpperLeg": swing(70), "RightUpperLeg": swing(50),
                      "LeftLowerLeg": swing(-90), "RightLowerLeg": swing(-80), "Spine": swing(-10)}), (0, 0.0, 0)),
        (1.0, _merge(_zombie_arms(80), {"LeftUpperLeg": swing(10), "RightUpperLeg": swing(10),
                                        "LeftLowerLeg": swing(-15), "RightLowerLeg": swing(-15)}), (0, -0.05, 0)),
    ])
    # Death: knees give, the body falls on its back and stays.
    out["ClipZombieDeath"] = clip(1.0, [
        (0.0, _zombie_arms(80), (0, 0, 0)),
        (0.3, _merge({"LeftUpperArm": quat_mul(roll(60), swing(120)), "RightUpperArm": quat_mul(roll(-60), swing(120)),
                      "LeftLowerLeg": swing(-50), "RightLowerLeg": swing(-40), "LeftUpperLeg": swing(30),
                      "RightUpperLeg": swing(25), "Head": swing(20)}), (0, -0.25, 0)),
        (0.7, _merge({"Hips": swing(90), "LeftUpperArm": quat_mul(roll(70), swing(160)),
                      "RightUpperArm": quat_mul(roll(-70), swing(150)), "LeftUpperLeg": swing(10),
                      "RightUpperLeg": swing(20), "Head": swing(-10)}), (0, -0.78, -0.3)),
        (1.0, _merge({"Hips": swing(90), "LeftUpperArm": quat_mul(roll(80), swing(170)),
                      "RightUpperArm": quat_mul(roll(-80), swing(165)), "RightUpperLeg": swing(12),
                      "LeftLowerLeg": swing(-20), "Head": swing(-15)}), (0, -0.8, -0.35)),
    ])
    # Victory: arms up, little hops.
    up = {"LeftUpperArm": quat_mul(roll(30), swing(170)), "RightUpperArm": quat_mul(roll(-30), swing(170))}
    up2 = {"LeftUpperArm": quat_mul(roll(55), swing(160)), "RightUpperArm": quat_mul(roll(-55), swing(160)),
           "LeftLowerArm": swing(30), "RightLowerArm": swing(30)}
    out["ClipZombieVictory"] = clip(1.2, [
        (0.0, up, (0, 0, 0)),
        (0.25, _merge(up2, {"LeftUpperLeg": swing(25), "LeftLowerLeg": swing(-45)}), (0, 0.18, 0)),
        (0.5, up, (0, 0, 0)),
        (0.75, _merge(up2, {"RightUpperLeg": swing(25), "RightLowerLeg": swing(-45)}), (0, 0.18, 0)),
        (1.0, up, (0, 0, 0)),
    ])
    # People: the right hand holds the gun forward at chest height.
    aim = {"RightUpperArm": quat_mul(roll(-6), swing(45)), "RightLowerArm": swing(25)}
    out["ClipPersonIdle"] = clip(1.0, [
        (0.0, _merge(aim, {"LeftUpperArm": roll(6), "Spine": swing(2)}), (0, 0, 0)),
        (0.5, _merge(aim, {"LeftUpperArm": roll(9), "Spine": swing(-1), "Head": quat_axis((0, 1, 0), 10)}), (0, -0.015, 0)),
        (1.0, _merge(aim, {"LeftUpperArm": roll(6), "Spine": swing(2)}), (0, 0, 0)),
    ])
    # Attack: aim, the shot's kick at half the clip (the event fires the weapon), back to aim.
    kick = {"RightUpperArm": quat_mul(roll(-6), swing(56)), "RightLowerArm": swing(38), "Spine": swing(5)}
    out["ClipPersonAttack"] = clip(0.6, [
        (0.0, _merge(aim, {"LeftUpperArm": roll(6)}), (0, 0, 0)),
        (0.45, _merge({"RightUpperArm": quat_mul(roll(-6), swing(48)), "RightLowerArm": swing(22)},
                      {"LeftUpperArm": roll(6)}), (0, 0, 0)),
        (0.55, _merge(kick, {"LeftUpperArm": roll(6)}), (0, 0, -0.03)),
        (1.0, _merge(aim, {"LeftUpperArm": roll(6)}), (0, 0, 0)),
    ], events=[{"time": 0.5, "functionName": "AttackInvoke"}])
    # People running away: arms pump opposite the legs.
    out["ClipPersonRun"] = clip(0.6, _run_cycle(
        45.0, lambda s: {"LeftUpperArm": swing(-40 * s), "RightUpperArm": swing(40 * s),
                         "LeftLowerArm": swing(70), "RightLowerArm": swing(70)}, 8.0, 0.07))
    return out
