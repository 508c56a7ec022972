"""The UI sprites and the textures, drawn with signed distances (anti-aliased edges, no
supersampling) and written as 8-bit RGBA PNG files. Sizes and nine-slice borders are those of the
Sprite assets; a stretchable sprite keeps its corners inside its borders."""
import math
import struct
import zlib

from rig import rgb


def write_png(path, width, height, pixels):
    """`pixels`: rows top to bottom of (r, g, b, a) floats in 0..1."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = pixels[y]
        for x in range(width):
            r, g, b, a = row[x]
            raw.extend((int(round(r * 255)), int(round(g * 255)), int(round(b * 255)), int(round(a * 255))))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * w for _ in range(h)]

    def blend(self, x, y, color, cover):
        if cover <= 0.0:
            return
        r, g, b, a = color
        a *= min(1.0, cover)
        dr, dg, db, da = self.px[y][x]
        out_a = a + da * (1 - a)
        if out_a <= 0:
            return
        k = da * (1 - a)
        self.px[y][x] = ((r * a + dr * k) / out_a, (g * a + dg * k) / out_a, (b * a + db * k) / out_a, out_a)

    def shape(self, sdf, color, box=None, shade=None):
        """Fills where the signed distance (pixels, negative inside) is below 0. `shade(x, y)`
        may vary the colour (a vertical gradient, a gloss)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = sdf(x + 0.5, y + 0.5)
                cover = 0.5 - d
                if cover > 0:
                    self.blend(x, y, shade(x + 0.5, y + 0.5) if shade else color, cover)

    def save(self, path):
        write_png(path, self.w, self.h, self.px)


# signed distances (pixels)

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half_width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half_width


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return d


def segment(ax, ay, bx, by, r):
    def d(x, y):
        px, py = x - ax, y - ay
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - r
    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            vx, vy = bx - ax, by - ay
            px, py = x - ax, y - ay
            t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(px - vx * t, py - vy * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def outline(f, width):
    return lambda x, y: f(x, y) - width


def vgrad(top, bottom, y0, y1):
    def shade(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1.0, y1 - y0)))
        return tuple(top[k] * (1 - t) + bottom[k] * t for k in range(4))
    return shade


OUTLINE = rgb(0x1E2440)
WHITE = (1.0, 1.0, 1.0, 1.0)


def light(c, f):
    return tuple(min(1.0, c[k] + (1 - c[k]) * f) for k in range(3)) + (c[3],)


def dark(c, f):
    return tuple(c[k] * (1 - f) for k in range(3)) + (c[3],)


# ---------------------------------------------------------------------------------------------

def button(w, h, color, radius):
    c = Canvas(w, h)
    m = 6
    c.shape(rounded_rect(m, m + 8, w - m, h - m + 2, radius), dark(color, 0.45))          # drop edge
    c.shape(rounded_rect(m, m, w - m, h - m - 6, radius), OUTLINE)
    c.shape(rounded_rect(m + 5, m + 5, w - m - 5, h - m - 11, radius - 5), color,
            shade=vgrad(light(color, 0.25), color, m, h - m))
    c.shape(rounded_rect(m + 18, m + 12, w - m - 18, m + 12 + (h - 2 * m) * 0.28, 18), (1, 1, 1, 0.35))
    return c


def round_button(size, color):
    c = Canvas(size, size)
    r = size / 2
    c.shape(circle(r, r + 4, r - 6), dark(color, 0.45))
    c.shape(circle(r, r - 2, r - 6), OUTLINE)
    c.shape(circle(r, r - 2, r - 11), color, shade=vgrad(light(color, 0.3), color, 0, size))
    c.shape(circle(r, r - 2 - r * 0.35, r * 0.45), (1, 1, 1, 0.25))
    return c


def panel(size):
    """A deep blue card with a light rim: the screens write white text on it."""
    c = Canvas(size, size)
    c.shape(rounded_rect(4, 8, size - 4, size - 2, 44), (0.0, 0.0, 0.1, 0.35))
    c.shape(rounded_rect(4, 4, size - 4, size - 8, 44), rgb(0xB9C2FF))
    c.shape(rounded_rect(12, 12, size - 12, size - 16, 36), rgb(0x2E3480),
            shade=vgrad(rgb(0x3A42A0), rgb(0x242A66), 12, size - 16))
    return c


def brain(size):
    c = Canvas(size, size)
    s = size / 128.0
    pink, pink_dark = rgb(0xFF8FC0), rgb(0xD9508E)
    lobes = union(circle(40 * s, 58 * s, 28 * s), circle(64 * s, 44 * s, 30 * s), circle(88 * s, 58 * s, 28 * s),
                  circle(48 * s, 80 * s, 26 * s), circle(80 * s, 80 * s, 26 * s), circle(64 * s, 70 * s, 28 * s))
    c.shape(outline(lobes, 6 * s), OUTLINE)
    c.shape(lobes, pink, shade=vgrad(light(pink, 0.25), pink, 20 * s, 108 * s))
    for (ax, ay, bx, by) in ((64, 22, 64, 100), (34, 56, 50, 50), (78, 50, 94, 56), (40, 82, 54, 76),
                             (74, 76, 88, 82), (56, 40, 52, 30), (72, 40, 76, 30)):
        c.shape(segment(ax * s, ay * s, bx * s, by * s, 2.6 * s), pink_dark)
    c.shape(circle(46 * s, 44 * s, 7 * s), (1, 1, 1, 0.5))
    return c


def zombie_head(size):
    c = Canvas(size, size)
    s = size / 256.0
    skin = rgb(0x8FD14F)
    head = rounded_rect(40 * s, 46 * s, 216 * s, 226 * s, 56 * s)
    c.shape(outline(head, 8 * s), OUTLINE)
    c.shape(head, skin, shade=vgrad(light(skin, 0.2), dark(skin, 0.1), 46 * s, 226 * s))
    brain_top = union(circle(92 * s, 62 * s, 34 * s), circle(136 * s, 50 * s, 36 * s), circle(172 * s, 66 * s, 30 * s))
    c.shape(outline(brain_top, 6 * s), OUTLINE)
    c.shape(brain_top, rgb(0xFF8FC0))
    c.shape(segment(136 * s, 22 * s, 136 * s, 80 * s, 3 * s), rgb(0xD9508E))
    for ex in (96, 160):
        c.shape(circle(ex * s, 130 * s, 26 * s), WHITE)
        c.shape(circle(ex * s + 4 * s, 134 * s, 11 * s), rgb(0xE02020))
    mouth = rounded_rect(84 * s, 172 * s, 172 * s, 200 * s, 10 * s)
    c.shape(mouth, OUTLINE)
    for tx in (100, 128, 156):
        c.shape(rounded_rect((tx - 8) * s, 172 * s, (tx + 8) * s, 184 * s, 2 * s), WHITE)
    return c


def icon_base(size, color):
    c = Canvas(size, size)
    r = size / 2
    c.shape(circle(r, r, r - 4), OUTLINE)
    c.shape(circle(r, r, r - 10), color, shade=vgrad(light(color, 0.3), color, 0, size))
    return c


def icon_info(size):
    c = icon_base(size, rgb(0x3D8BFF))
    s = size / 128.0
    c.shape(circle(64 * s, 36 * s, 9 * s), WHITE)
    c.shape(rounded_rect(56 * s, 52 * s, 72 * s, 98 * s, 5 * s), WHITE)
    return c


def icon_settings(size):
    c = icon_base(size, rgb(0x7A5CFF))
    s = size / 128.0
    cx = cy = 64 * s

    def gear(x, y):
        dx, dy = x - cx, y - cy
        a = math.atan2(dy, dx)
        r = math.hypot(dx, dy)
        teeth = 30 * s + 8 * s * (1 if math.cos(8 * a) > 0.1 else 0)
        return r - teeth
    c.shape(subtract(gear, circle(cx, cy, 12 * s)), WHITE)
    return c


def _note(c, s):
    c.shape(circle(50 * s, 88 * s, 12 * s), WHITE)
    c.shape(circle(84 * s, 80 * s, 12 * s), WHITE)
    c.shape(segment(60 * s, 88 * s, 60 * s, 38 * s, 4 * s), WHITE)
    c.shape(segment(94 * s, 80 * s, 94 * s, 30 * s, 4 * s), WHITE)
    c.shape(polygon([(58 * s, 34 * s), (97 * s, 26 * s), (97 * s, 38 * s), (58 * s, 46 * s)]), WHITE)


def _speaker(c, s):
    c.shape(polygon([(28 * s, 50 * s), (46 * s, 50 * s), (68 * s, 30 * s), (68 * s, 98 * s),
                     (46 * s, 78 * s), (28 * s, 78 * s)]), WHITE)


def _slash(c, s):
    c.shape(segment(28 * s, 28 * s, 100 * s, 100 * s, 8 * s), OUTLINE)
    c.shape(segment(28 * s, 28 * s, 100 * s, 100 * s, 5 * s), rgb(0xFF3B30))


def icon_music(size, on):
    c = icon_base(size, rgb(0x2EC27E) if on else rgb(0x8A90A0))
    s = size / 128.0
    _note(c, s)
    if not on:
        _slash(c, s)
    return c


def icon_sound(size, on):
    c = icon_base(size, rgb(0xFF9F1A) if on else rgb(0x8A90A0))
    s = size / 128.0
    _speaker(c, s)
    if on:
        c.shape(subtract(ring(66 * s, 64 * s, 18 * s, 4 * s), polygon([(66 * s, 64 * s), (40 * s, 20 * s), (40 * s, 108 * s)])), WHITE)
        c.shape(subtract(ring(66 * s, 64 * s, 32 * s, 4 * s), polygon([(66 * s, 64 * s), (30 * s, 0), (30 * s, 128 * s)])), WHITE)
    else:
        _slash(c, s)
    return c


def cloud_alert(size):
    c = Canvas(size, size)
    s = size / 128.0
    tri = [(64 * s, 10 * s), (120 * s, 112 * s), (8 * s, 112 * s)]
    c.shape(outline(polygon(tri), 10 * s), OUTLINE)
    c.shape(outline(polygon(tri), 4 * s), rgb(0xFFD23A))
    c.shape(rounded_rect(57 * s, 40 * s, 71 * s, 84 * s, 6 * s), OUTLINE)
    c.shape(circle(64 * s, 98 * s, 8 * s), OUTLINE)
    return c


def cloud_arrow(w, h):
    c = Canvas(w, h)
    s = w / 96.0
    arrow = [(48 * s, 122 * s), (90 * s, 70 * s), (64 * s, 70 * s), (64 * s, 8 * s), (32 * s, 8 * s), (32 * s, 70 * s),
             (6 * s, 70 * s)]
    c.shape(outline(polygon(arrow), 5 * s), OUTLINE)
    col = rgb(0xB04DFF)
    c.shape(polygon(arrow), col, shade=vgrad(light(col, 0.3), col, 0, h))
    return c


def hand_hint(size):
    """A pointing hand (a white glove), the index finger up, for the drag tutorial."""
    c = Canvas(size, size)
    s = size / 256.0
    palm = rounded_rect(78 * s, 118 * s, 182 * s, 214 * s, 30 * s)
    index = segment(104 * s, 44 * s, 104 * s, 140 * s, 19 * s)
    fingers = union(segment(138 * s, 118 * s, 138 * s, 140 * s, 17 * s), segment(166 * s, 126 * s, 166 * s, 146 * s, 15 * s))
    thumb = segment(80 * s, 170 * s, 52 * s, 136 * s, 16 * s)
    cuff = rounded_rect(92 * s, 208 * s, 176 * s, 240 * s, 8 * s)
    hand = union(palm, index, fingers, thumb)
    c.shape(outline(union(hand, cuff), 7 * s), OUTLINE)
    c.shape(hand, WHITE, shade=vgrad((1, 1, 1, 1), (0.88, 0.9, 0.96, 1), 40 * s, 214 * s))
    c.shape(cuff, rgb(0x3D8BFF))
    c.shape(segment(128 * s, 150 * s, 128 * s, 170 * s, 2.5 * s), rgb(0xB8BCCB))
    c.shape(segment(156 * s, 154 * s, 156 * s, 172 * s, 2.5 * s), rgb(0xB8BCCB))
    return c


def progress_back(w, h, obstacles):
    c = Canvas(w, h)
    r = 18  # inside the sprite's 20-pixel top and bottom borders, so slicing keeps the corners round
    c.shape(rounded_rect(2, 2, w - 2, h - 2, r), OUTLINE)
    inner = rgb(0x3A4160) if not obstacles else rgb(0x5A3A2A)
    c.shape(rounded_rect(8, 8, w - 8, h - 8, r - 6), inner, shade=vgrad(dark(inner, 0.3), inner, 8, h - 8))
    if obstacles:
        # hazard stripes along the rim, top and bottom
        stripe = lambda x, y: (0.0 if ((x + y) // 16) % 2 == 0 else 1.0)
        band = subtract(rounded_rect(8, 8, w - 8, h - 8, r - 6), rounded_rect(8, 16, w - 8, h - 16, 4))
        c.shape(lambda x, y: max(band(x, y), stripe(x, y)), rgb(0xFFC21A))
    return c


def progress_bar(w, h, obstacles):
    c = Canvas(w, h)
    col = rgb(0x6BE04A) if not obstacles else rgb(0xFFA21A)
    c.shape(rounded_rect(0, 0, w, h, h / 2), col, shade=vgrad(light(col, 0.35), dark(col, 0.1), 0, h))
    c.shape(rounded_rect(14, 6, w - 14, h * 0.38, h * 0.15), (1, 1, 1, 0.35))
    return c


def revive_ring(size):
    c = Canvas(size, size)
    r = size / 2
    col = rgb(0x6BE04A)
    c.shape(ring(r, r, r - 26, 22), OUTLINE)
    c.shape(ring(r, r, r - 26, 16), col, shade=vgrad(light(col, 0.3), col, 0, size))
    return c


def cloud_texture(size):
    """A soft puff for the death cloud: a bright toxic green-violet blob fading to transparent."""
    c = Canvas(size, size)
    r = size / 2
    for y in range(size):
        for x in range(size):
            dx, dy = (x + 0.5 - r) / r, (y + 0.5 - r) / r
            d = math.hypot(dx, dy)
            wobble = 0.08 * math.sin(7 * math.atan2(dy, dx)) + 0.05 * math.sin(13 * dx + 5 * dy)
            a = max(0.0, min(1.0, (1.0 - d + wobble) * 2.2))
            t = max(0.0, min(1.0, d))
            col = (0.55 + 0.25 * t, 0.95 - 0.45 * t, 0.35 + 0.45 * t, a)
            c.px[y][x] = col
    return c


def all_sprites():
    """relative path under content/ -> Canvas"""
    return {
        "sprites/ui/brain.png": brain(128),
        "sprites/ui/button_green.png": button(512, 192, rgb(0x43C94A), 40),
        "sprites/ui/button_red.png": button(512, 192, rgb(0xF0443A), 40),
        "sprites/ui/button_round.png": round_button(160, rgb(0xFF9F1A)),
        "sprites/ui/cloud_alert.png": cloud_alert(128),
        "sprites/ui/cloud_arrow.png": cloud_arrow(96, 128),
        "sprites/ui/hand_hint.png": hand_hint(256),
        "sprites/ui/zombie_head.png": zombie_head(256),
        "sprites/ui/icon_info.png": icon_info(128),
        "sprites/ui/icon_music_off.png": icon_music(128, False),
        "sprites/ui/icon_music_on.png": icon_music(128, True),
        "sprites/ui/icon_settings.png": icon_settings(128),
        "sprites/ui/icon_sound_off.png": icon_sound(128, False),
        "sprites/ui/icon_sound_on.png": icon_sound(128, True),
        "sprites/ui/panel.png": panel(256),
        "sprites/ui/progress_back.png": progress_back(800, 80, False),
        "sprites/ui/progress_back_obstacles.png": progress_back(800, 80, True),
        "sprites/ui/progress_bar.png": progress_bar(760, 56, False),
        "sprites/ui/progress_bar_obstacles.png": progress_bar(760, 56, True),
        "sprites/ui/revive_ring.png": revive_ring(320),
        "textures/cloud.png": cloud_texture(128),
    }
