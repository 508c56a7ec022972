#!/usr/bin/env python3
"""Writes the notification resources: the icons "app_icon" and "notify_icon_big" (PNG) and the
sound "boing" (WAV). Deterministic, so the files only change when this script does; an artist can
replace any of them with a file of the same name."""
import math
import pathlib
import struct
import wave
import zlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "content" / "notifications"


def png(path, size, pixel):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            rows.extend(pixel(x / (size - 1), y / (size - 1)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                     chunk(b"IEND", b""))


def brain(u, v):
    """A pink brain on a green disc: the game's mark."""
    dx, dy = u - 0.5, v - 0.5
    r = math.hypot(dx, dy)
    if r > 0.5:
        return (0, 0, 0, 0)
    if r > 0.46:
        return (40, 90, 40, 255)
    bx, by = dx / 0.32, (dy + 0.02) / 0.24
    if bx * bx + by * by <= 1.0:
        fold = 0.5 + 0.5 * math.sin(18 * u + 6 * math.sin(9 * v))
        return (int(235 - 40 * fold), int(140 - 40 * fold), int(170 - 30 * fold), 255)
    return (110, 200, 90, 255)


def boing(path, seconds=0.6, rate=22050):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        t = i / rate
        freq = 220 + 500 * math.exp(-6 * t) * (1 + 0.3 * math.sin(40 * t))
        amp = 0.6 * math.exp(-4 * t)
        frames.extend(struct.pack("<h", int(32767 * amp * math.sin(2 * math.pi * freq * t))))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    png(OUT / "app_icon.png", 48, brain)
    png(OUT / "notify_icon_big.png", 192, brain)
    boing(OUT / "boing.wav")


if __name__ == "__main__":
    main()
