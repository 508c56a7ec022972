"""The static meshes: cars and their wheel, street blocks, obstacle, bombs, pick-up item, the
finish zone's arch and hawk, the people's revolver. Everything is vertex-coloured low-poly boxes
and prisms in engine space, centred on the object's origin as the templates expect."""
import math
import random

from gltf import MeshBuilder
from rig import rgb
from vecmath import quat_axis

WHITE = rgb(0xFFFFFF)
DARK = rgb(0x23232B)
GLASS = rgb(0x9FD8FF)
ASPHALT = rgb(0x5A5E6A)
PAVEMENT = rgb(0xE3DCCB)
KERB = rgb(0xF7F7F2)
GRASS = rgb(0x7CCB5B)
YELLOW = rgb(0xFFD23A)

FACADES = [0xFF8A65, 0x64B5F6, 0x81C784, 0xFFD54F, 0xBA68C8, 0xFFB74D, 0x4DB6AC, 0xF06292, 0x90A4AE]

ROAD_HALF = 5.5       # asphalt |z| < 5.5
STREET_HALF = 8.0     # the block's collider is 16 wide
KERB_W = 0.3


def darker(c, f=0.75):
    return (c[0] * f, c[1] * f, c[2] * f, 1.0)


# ---------------------------------------------------------------------------------------------
# Cars: the body only; the wheels are their own objects (spun by `Wheel`).

CAR_STYLES = {
    # name: collider size (x, y, z), body colour, kind
    "Car1": ((2.0, 1.5, 4.0), rgb(0xFF4D4D), "hatch"),
    "Car2": ((2.2, 1.7, 4.6), rgb(0x3D8BFF), "van"),
    "Car3": ((2.0, 1.5, 4.0), rgb(0xFFC83D), "taxi"),
}


def car_mesh(name):
    (w, h, l), paint, kind = CAR_STYLES[name]
    m = MeshBuilder()
    bottom = 0.3
    body_h = 0.55 if kind != "van" else 0.7
    # lower body
    m.box((0, bottom + body_h / 2, 0), (w - 0.1, body_h, l - 0.1), paint, top=darker(paint, 0.9))
    # cabin
    if kind == "van":
        cab_len, cab_z = l * 0.78, -l * 0.06
    else:
        cab_len, cab_z = l * 0.5, -l * 0.05
    cab_h = h - bottom - body_h - 0.02
    cab_bottom = bottom + body_h
    m.box((0, cab_bottom + cab_h / 2, cab_z), (w - 0.3, cab_h, cab_len), paint, top=darker(paint, 0.92))
    # windows: front, back and both sides, slightly outside the cabin
    wz_front = cab_z + cab_len / 2
    wz_back = cab_z - cab_len / 2
    m.box((0, cab_bottom + cab_h * 0.55, wz_front + 0.01), (w - 0.45, cab_h * 0.65, 0.02), GLASS)
    m.box((0, cab_bottom + cab_h * 0.55, wz_back - 0.01), (w - 0.45, cab_h * 0.6, 0.02), GLASS)
    for side in (-1, 1):
        x = side * ((w - 0.3) / 2 + 0.01)
        m.box((x, cab_bottom + cab_h * 0.55, cab_z), (0.02, cab_h * 0.6, cab_len - 0.3), GLASS)
    # lights and bumpers
    front = l / 2 - 0.05
    for side in (-1, 1):
        m.box((side * (w / 2 - 0.3), bottom + body_h * 0.65, front + 0.02), (0.35, 0.16, 0.04), rgb(0xFFF6C2))
        m.box((side * (w / 2 - 0.3), bottom + body_h * 0.65, -front - 0.02), (0.3, 0.14, 0.04), rgb(0xE02020))
    m.box((0, bottom + 0.08, front + 0.03), (w - 0.1, 0.16, 0.08), DARK)
    m.box((0, bottom + 0.08, -front - 0.03), (w - 0.1, 0.16, 0.08), DARK)
    if kind == "taxi":
        m.box((0, h + 0.08, cab_z), (0.6, 0.16, 0.3), WHITE, top=YELLOW)
        for side in (-1, 1):
            for k in range(4):
                col = DARK if k % 2 == 0 else WHITE
                m.box((side * ((w - 0.1) / 2 + 0.005), bottom + body_h * 0.55, -0.6 + k * 0.3), (0.01, 0.12, 0.3), col)
    if kind == "van":
        for side in (-1, 1):
            m.box((side * ((w - 0.1) / 2 + 0.005), bottom + body_h * 0.5, 0), (0.01, 0.14, l * 0.8), WHITE)
    # wheel arches (dark) behind the wheels
    for side in (-1, 1):
        for z in (1, -1):
            m.box((side * ((w - 0.1) / 2 + 0.005), 0.4, z * (l / 2 - 0.7)), (0.01, 0.35, 0.9), DARK)
    return m


def wheel_mesh():
    m = MeshBuilder()
    m.cylinder((0, 0, 0), 0.35, 0.3, rgb(0x2A2A30), axis="x", segments=12, cap=rgb(0x3A3A42))
    m.cylinder((0, 0, 0), 0.17, 0.32, rgb(0xD8D8E0), axis="x", segments=8)
    return m


# ---------------------------------------------------------------------------------------------
# Street blocks. A block's geometry spans x in [x0, x1] (its length, plus the gap after it when
# the block has an offset), the street itself |z| < 8 on top of y = 0, buildings beyond.

def _road_strip(m, x0, x1, z_half=ROAD_HALF, dashes=True):
    m.box(((x0 + x1) / 2, -0.05, 0), (x1 - x0, 0.1, 2 * z_half), ASPHALT, faces=("+y",))
    if dashes:
        x = x0 + 1.0
        while x + 2.0 <= x1:
            m.box((x + 1.0, 0.005, 0), (2.0, 0.01, 0.22), WHITE, faces=("+y",))
            x += 4.0


def _pavements(m, x0, x1, gaps=()):
    """Kerbs and pavements on both sides, leaving out the x ranges in `gaps`."""
    spans = [(x0, x1)]
    for g0, g1 in gaps:
        new = []
        for a, b in spans:
            if g1 <= a or g0 >= b:
                new.append((a, b))
                continue
            if g0 > a:
                new.append((a, g0))
            if g1 < b:
                new.append((g1, b))
        spans = new
    for a, b in spans:
        for side in (-1, 1):
            kz = side * (ROAD_HALF + KERB_W / 2)
            m.box(((a + b) / 2, 0.04, kz), (b - a, 0.08, KERB_W), KERB, faces=("+y", "-z" if side > 0 else "+z", "+x", "-x"))
            pw = STREET_HALF + 0.5 - ROAD_HALF - KERB_W
            pz = side * (ROAD_HALF + KERB_W + pw / 2)
            m.box(((a + b) / 2, 0.02, pz), (b - a, 0.04, pw), PAVEMENT, faces=("+y",))
            # paving joints
            x = a + 2.0
            while x < b - 0.5:
                m.box((x, 0.045, pz), (0.06, 0.01, pw), darker(PAVEMENT, 0.9), faces=("+y",))
                x += 2.0


def _building(m, rng, x0, x1, side, depth=8.0, min_h=6.0, max_h=13.0):
    """One house between x0 and x1 on a side of the street (+1: +z), its front at |z| = 8.5."""
    facade = rgb(FACADES[int(rng.random() * len(FACADES))])
    height = min_h + (max_h - min_h) * rng.random()
    front = STREET_HALF + 0.5
    zc = side * (front + depth / 2)
    width = x1 - x0 - 0.2
    xc = (x0 + x1) / 2
    m.box((xc, height / 2, zc), (width, height, depth), facade, top=darker(facade, 0.7))
    # roof rim
    m.box((xc, height + 0.15, zc), (width + 0.2, 0.3, depth + 0.2), darker(facade, 0.6))
    face = "-z" if side > 0 else "+z"
    fz = side * (front - 0.02)
    # ground floor: a door and a shop window, an awning
    door_x = xc - width * 0.3 + width * 0.6 * rng.random()
    m.box((door_x, 1.1, fz), (1.2, 2.2, 0.04), rgb(0x7A4A2A), faces=(face,))
    if width > 5:
        shop_x = xc + (width * 0.25 if door_x < xc else -width * 0.25)
        m.box((shop_x, 1.3, fz), (min(3.0, width * 0.35), 1.6, 0.04), GLASS, faces=(face,))
        awning = rgb([0xE53935, 0x43A047, 0x1E88E5, 0xFDD835][int(rng.random() * 4)])
        m.box((shop_x, 2.45, side * (front - 0.5)), (min(3.4, width * 0.4), 0.12, 1.0), awning, top=awning)
    # windows on the floors above
    floors = int((height - 3.0) / 2.6)
    cols = max(1, int(width / 2.2))
    for f in range(floors):
        y = 3.6 + f * 2.6
        for c in range(cols):
            x = x0 + 0.1 + width * (c + 0.5) / cols
            m.box((x, y, fz - side * 0.01), (1.1, 1.4, 0.04), WHITE, faces=(face,))
            lit = rng.random() < 0.25
            m.box((x, y, fz - side * 0.04), (0.9, 1.2, 0.04), rgb(0xFFF2A8) if lit else GLASS, faces=(face,))
    # windows on the side that faces the camera (-x), so the street reads as a street from behind
    for f in range(floors):
        y = 3.6 + f * 2.6
        for c in range(max(1, int(depth / 2.6))):
            z = zc - side * (depth / 2) + side * (c + 0.6) * 2.6
            if abs(z) > front + depth - 0.5:
                continue
            m.box((x0 + 0.1 - 0.02, y, z), (0.04, 1.4, 1.1), WHITE, faces=("-x",))
            m.box((x0 + 0.1 - 0.05, y, z), (0.04, 1.2, 0.9), GLASS, faces=("-x",))


def _tree(m, x, z, rng):
    h = 1.6 + 0.6 * rng.random()
    m.cylinder((x, h / 2, z), 0.14, h, rgb(0x8A5A34), segments=6)
    crown = rgb([0x5BBF4A, 0x6FD05A, 0x4CAF50][int(rng.random() * 3)])
    m.box((x, h + 0.6, z), (1.4, 1.3, 1.4), crown, rotation=quat_axis((0, 1, 0), 45 * rng.random()))
    m.box((x, h + 1.35, z), (0.9, 0.6, 0.9), crown)


def _lamp(m, x, z):
    m.cylinder((x, 1.6, z), 0.07, 3.2, rgb(0x4A4F5A), segments=6)
    m.box((x, 3.25, z - 0.3 * (1 if z > 0 else -1)), (0.3, 0.15, 0.8), rgb(0x4A4F5A))
    m.box((x, 3.15, z - 0.55 * (1 if z > 0 else -1)), (0.25, 0.06, 0.25), rgb(0xFFF6C2))


def _row_of_houses(m, rng, x0, x1, side, skip=()):
    x = x0
    while x < x1 - 0.5:
        w = 6.0 + 6.0 * rng.random()
        if x1 - (x + w) < 5.0:
            w = x1 - x
        if not any(a < x + w and b > x for a, b in skip):
            _building(m, rng, x, x + w, side)
        x += w


def street_block(kind, length, gap, seed):
    rng = random.Random(seed)
    m = MeshBuilder()
    x0 = -length / 2
    x1 = length / 2 + gap
    # ground under everything that is not street (behind the houses' feet)
    for side in (-1, 1):
        m.box(((x0 + x1) / 2, -0.02, side * 14.0), (x1 - x0, 0.04, 11.0), darker(PAVEMENT, 0.85), faces=("+y",))
    if kind == "Crossing":
        half = 4.0
        _road_strip(m, x0, x1)
        # the cross road runs along z through the gaps between the houses
        m.box((0, -0.04, 0), (2 * half, 0.1, 50.0), ASPHALT, faces=("+y",))
        for z0, z1 in ((-25, -ROAD_HALF), (ROAD_HALF, 25)):
            z = z0 + 1.0
            while z + 2.0 <= z1:
                m.box((0, 0.006, z + 1.0), (0.22, 0.01, 2.0), YELLOW, faces=("+y",))
                z += 4.0
        _pavements(m, x0, x1, gaps=((-half, half),))
        # zebra crossings across the main road on both sides of the junction
        for cx in (-half - 1.4, half + 1.4):
            z = -ROAD_HALF + 0.4
            while z + 0.6 <= ROAD_HALF:
                m.box((cx, 0.008, z + 0.3), (2.2, 0.01, 0.6), WHITE, faces=("+y",))
                z += 1.1
        # stop lines on the cross road
        for side in (-1, 1):
            m.box((0, 0.008, side * (STREET_HALF + 1.0)), (2 * half, 0.01, 0.3), WHITE, faces=("+y",))
        for side in (-1, 1):
            _row_of_houses(m, rng, x0, -half - 0.5, side)
            _row_of_houses(m, rng, half + 0.5, x1, side)
            for cx in (-half - 0.4, half + 0.4):
                _traffic_light(m, cx, side * (ROAD_HALF + 1.0), side)
    elif kind == "Square":
        _road_strip(m, x0, x1)
        _pavements(m, x0, x1)
        # a small park on each side with trees and a fountain on one side, houses behind
        for side in (-1, 1):
            m.box(((x0 + x1) / 2, 0.03, side * 11.0), (x1 - x0 - 2.0, 0.06, 5.0), GRASS, faces=("+y", "+x", "-x", "+z", "-z"))
            x = x0 + 3.0
            while x < x1 - 2.0:
                _tree(m, x, side * (10.0 + 1.5 * rng.random()), rng)
                x += 5.0 + 2.0 * rng.random()
        m.cylinder((1.0, 0.3, -11.0), 1.8, 0.6, rgb(0xCFD8DC), segments=12, cap=rgb(0x4FC3F7))
        m.cylinder((1.0, 0.9, -11.0), 0.3, 1.2, rgb(0xCFD8DC), segments=8, cap=rgb(0x81D4FA))
        # houses set back behind the park
        for side in (-1, 1):
            xx = x0
            while xx < x1 - 0.5:
                w = min(x1 - xx, 7.0 + 5.0 * rng.random())
                if x1 - (xx + w) < 5.0:
                    w = x1 - xx
                facade = rgb(FACADES[int(rng.random() * len(FACADES))])
                h = 8.0 + 8.0 * rng.random()
                m.box((xx + w / 2, h / 2, side * 17.5), (w - 0.2, h, 6.0), facade, top=darker(facade, 0.7))
                cols = max(1, int(w / 2.4))
                for f in range(int((h - 2.0) / 2.6)):
                    for c in range(cols):
                        wx = xx + 0.1 + (w - 0.2) * (c + 0.5) / cols
                        m.box((wx, 2.6 + f * 2.6, side * 14.48), (1.0, 1.3, 0.04), GLASS, faces=("-z" if side > 0 else "+z",))
                xx += w
    else:
        _road_strip(m, x0, x1)
        _pavements(m, x0, x1)
        for side in (-1, 1):
            _row_of_houses(m, rng, x0, x1, side)
            x = x0 + 4.0
            while x < x1 - 2.0:
                if int(x) % 3:
                    _tree(m, x, side * 7.3, rng)
                else:
                    _lamp(m, x, side * 7.4)
                x += 8.0
    return m


def _traffic_light(m, x, z, side):
    m.cylinder((x, 1.4, z), 0.08, 2.8, rgb(0x3A3F48), segments=6)
    m.box((x, 3.0, z), (0.35, 0.9, 0.35), rgb(0x2A2E35))
    for k, col in enumerate((0xFF3B30, 0xFFCC00, 0x34C759)):
        m.box((x - 0.18, 3.3 - k * 0.28, z), (0.02, 0.2, 0.2), rgb(col), faces=("-x",))


# ---------------------------------------------------------------------------------------------
# Props

def obstacle_mesh():
    """A road barrier filling the fence's box (0.6 x 1 x 12, its base on the ground)."""
    m = MeshBuilder()
    for z in (-5.7, -2.0, 2.0, 5.7):
        m.box((0, 0.45, z), (0.3, 0.9, 0.3), rgb(0x5A5F6A))
        m.box((0, 0.05, z), (0.6, 0.1, 0.6), rgb(0x3A3F48))
    n = 12
    for k in range(n):
        col = rgb(0xFF3B30) if k % 2 == 0 else WHITE
        z = -6.0 + 12.0 * (k + 0.5) / n
        m.box((0, 0.75, z), (0.2, 0.4, 12.0 / n), col)
        m.box((0, 0.35, z), (0.16, 0.16, 12.0 / n), WHITE if k % 2 == 0 else rgb(0xFF3B30))
    return m


def bomb_explosion_mesh():
    m = MeshBuilder()
    m.cylinder((0, 0.08, 0), 0.55, 0.16, rgb(0x5A5A62), segments=10)
    # a round bomb from stacked prisms
    for k in range(5):
        y = 0.2 + k * 0.16
        r = 0.5 * math.sin(math.pi * (k + 0.5) / 5) + 0.05
        m.cylinder((0, y + 0.08, 0), r, 0.16, rgb(0x2B2B33), segments=12)
    m.cylinder((0, 0.55, 0), 0.52, 0.14, rgb(0xFF3B30), segments=12)
    m.cylinder((0, 1.08, 0), 0.12, 0.16, rgb(0x8A8A92), segments=8)
    m.box((0.08, 1.22, 0), (0.06, 0.22, 0.06), rgb(0xC9A46A), rotation=quat_axis((0, 0, 1), -25))
    m.box((0.15, 1.35, 0), (0.12, 0.12, 0.12), rgb(0xFFD23A))
    # warning marks on the band
    for a in range(4):
        ang = math.radians(45 + 90 * a)
        m.box((0.53 * math.cos(ang), 0.55, 0.53 * math.sin(ang)), (0.12, 0.1, 0.12), YELLOW)
    return m


def bomb_freezing_mesh():
    m = MeshBuilder()
    ice = rgb(0x7FD7FF)
    m.cylinder((0, 0.08, 0), 0.55, 0.16, rgb(0xB8E6FF), segments=10)
    for k in range(5):
        y = 0.2 + k * 0.16
        r = 0.5 * math.sin(math.pi * (k + 0.5) / 5) + 0.05
        m.cylinder((0, y + 0.08, 0), r, 0.16, ice, segments=12)
    m.cylinder((0, 0.55, 0), 0.52, 0.14, WHITE, segments=12)
    # snowflake spikes on top
    for a in range(3):
        m.box((0, 1.1, 0), (0.7, 0.08, 0.08), WHITE, rotation=quat_axis((0, 1, 0), 60 * a))
    m.box((0, 1.02, 0), (0.18, 0.2, 0.18), rgb(0xE8F8FF))
    return m


def item_bat_mesh():
    """A baseball bat standing up, 1.2 tall, with a grip and nails."""
    m = MeshBuilder()
    m.cylinder((0, 0.2, 0), 0.07, 0.4, rgb(0x3A2A20), segments=8)
    m.cylinder((0, 0.02, 0), 0.1, 0.04, rgb(0x3A2A20), segments=8)
    m.cylinder((0, 0.75, 0), 0.15, 0.7, rgb(0xE0A060), segments=8)
    m.cylinder((0, 0.47, 0), 0.09, 0.14, rgb(0xD69650), segments=8)
    m.cylinder((0, 1.15, 0), 0.16, 0.1, rgb(0xE0A060), segments=8)
    for k in range(6):
        ang = math.radians(60 * k)
        y = 0.85 + 0.12 * (k % 2)
        m.box((0.18 * math.cos(ang), y, 0.18 * math.sin(ang)), (0.06, 0.03, 0.06), rgb(0xC8C8D0))
    return m


def revolver_mesh():
    """A chunky pistol; its barrel along +z, the grip at the origin."""
    m = MeshBuilder()
    metal = rgb(0x3C3F48)
    m.box((0, -0.06, -0.02), (0.08, 0.16, 0.09), rgb(0x6B3E1E))
    m.box((0, 0.04, 0.06), (0.09, 0.08, 0.2), metal)
    m.cylinder((0, 0.04, 0.08), 0.055, 0.1, rgb(0x5A5F6A), axis="z", segments=6)
    m.cylinder((0, 0.06, 0.22), 0.025, 0.2, metal, axis="z", segments=6)
    return m


def finish_arch_mesh():
    """The finish gate across the street (its zone is 6 long and 16 wide): a chequered line on the
    road, two posts at the kerbs and a chequered banner."""
    m = MeshBuilder()
    # chequered band on the road, 1.6 wide in x, across the street
    cells = 16
    for i in range(cells):
        for j in range(2):
            col = WHITE if (i + j) % 2 == 0 else DARK
            m.box((-0.4 + j * 0.8, 0.012, -8.0 + 16.0 * (i + 0.5) / cells), (0.8, 0.02, 1.0), col, faces=("+y",))
    for side in (-1, 1):
        m.box((0, 2.6, side * 7.6), (0.5, 5.2, 0.5), rgb(0xFF3B30), top=WHITE)
        m.box((0, 0.15, side * 7.6), (0.9, 0.3, 0.9), rgb(0x3A3F48))
    for i in range(cells):
        for j in range(2):
            col = WHITE if (i + j) % 2 == 0 else DARK
            m.box((0, 4.55 + j * 0.5, -7.35 + 14.7 * (i + 0.5) / cells), (0.2, 0.5, 14.7 / cells), col)
    m.box((0, 5.4, 0), (0.3, 0.2, 15.4), rgb(0xFF3B30))
    return m


def hawk_mesh():
    """The rescue helicopter hovering over the finish, its nose along +x (down the street)."""
    m = MeshBuilder()
    body = rgb(0x2E9E5B)
    m.box((0, 0, 0), (3.0, 1.5, 1.6), body, top=darker(body, 0.9))
    m.box((1.55, -0.1, 0), (0.6, 1.1, 1.3), GLASS)
    m.box((-2.6, 0.2, 0), (2.6, 0.4, 0.4), body)
    m.box((-3.8, 0.6, 0), (0.5, 1.0, 0.12), darker(body, 0.8))
    m.box((0.2, 0.8, 0), (0.4, 0.3, 0.4), DARK)
    m.box((0.2, 0.97, 0), (6.0, 0.06, 0.35), DARK, rotation=quat_axis((0, 1, 0), 25))
    m.box((0.2, 0.97, 0), (6.0, 0.06, 0.35), DARK, rotation=quat_axis((0, 1, 0), 115))
    for side in (-1, 1):
        m.box((0, -1.05, side * 0.7), (2.6, 0.1, 0.12), DARK)
        m.box((0.6, -0.9, side * 0.7), (0.1, 0.3, 0.1), DARK)
        m.box((-0.6, -0.9, side * 0.7), (0.1, 0.3, 0.1), DARK)
    m.box((0, 0.0, 0.81), (1.0, 0.5, 0.01), WHITE)
    m.box((0, 0.0, 0.81 + 0.005), (0.7, 0.14, 0.01), rgb(0xFF3B30))
    m.box((0, 0.0, 0.81 + 0.005), (0.14, 0.4, 0.01), rgb(0xFF3B30))
    m.box((0, 0.0, -0.81), (1.0, 0.5, 0.01), WHITE)
    m.box((0, 0.0, -0.81 - 0.005), (0.7, 0.14, 0.01), rgb(0xFF3B30))
    m.box((0, 0.0, -0.81 - 0.005), (0.14, 0.4, 0.01), rgb(0xFF3B30))
    return m


def street_blocks():
    """(mesh name, kind, length, gap) of every street block; lengths and gaps are the blocks'
    `distanceToRepeat` and `offset.x`."""
    return [("StreetBlockLong", "Long", 40.0, 0.0), ("StreetBlockShort", "Short", 20.0, 0.0),
            ("StreetBlockSquare", "Square", 36.0, 2.0), ("StreetBlockCrossing", "Crossing", 30.0, 0.0)]


def all_meshes():
    """name -> MeshBuilder of every static mesh."""
    out = {}
    for name in CAR_STYLES:
        out[name] = car_mesh(name)
    out["Wheel"] = wheel_mesh()
    for seed, (name, kind, length, gap) in enumerate(street_blocks()):
        out[name] = street_block(kind, length, gap, 1000 + seed)
    out["Obstacle"] = obstacle_mesh()
    # the bombs fill most of their 1.6-wide trigger, so the player sees what it will touch
    out["BombExplosion"] = bomb_explosion_mesh().scaled(1.3)
    out["BombFreezing"] = bomb_freezing_mesh().scaled(1.3)
    out["ItemBat"] = item_bat_mesh()
    out["Revolver"] = revolver_mesh()
    out["FinishArch"] = finish_arch_mesh()
    out["Hawk"] = hawk_mesh()
    return out
