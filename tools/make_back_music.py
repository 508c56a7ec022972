#!/usr/bin/env python3
"""make_back_music.py -- writes content/sounds/BackMusic.wav, the background music loop.

A plain synthesised loop (an A-minor arpeggio over a bass note, soft envelopes, 8 s, 22050 Hz,
16-bit mono, seamless at its seam) so that the "BackMusic" clip of content/assets/BackMusic.json names a real file;
an artist's track replaces it under the same name. Standard library only.

usage: tools/make_back_music.py [output.wav]
"""
import math
import pathlib
import struct
import sys
import wave

RATE = 22050
BEAT = 0.25  # seconds per arpeggio note
# (bass, arpeggio) per bar of 8 notes: Am, F, C, G
BARS = [
    (110.00, [220.00, 261.63, 329.63, 440.00, 329.63, 261.63, 220.00, 261.63]),
    (87.31, [174.61, 220.00, 261.63, 349.23, 261.63, 220.00, 174.61, 220.00]),
    (130.81, [261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 261.63, 329.63]),
    (98.00, [196.00, 246.94, 293.66, 392.00, 293.66, 246.94, 196.00, 246.94]),
]


def loop_samples() -> list[float]:
    """The loop as floats in [-1, 1]. Seamless: every note fades to silence before it is cut, and
    a note that rings past the end of the loop goes on at its start (it is added modulo the loop's
    length), so the last sample leads into the first as any two neighbours do."""
    note_len = int(RATE * BEAT)
    total = note_len * sum(len(notes) for _, notes in BARS)
    ring = note_len * 3  # an arpeggio note rings under the two after it
    fade = 300  # samples of attack and release
    out = [0.0] * total
    j0 = 0
    for bass, notes in BARS:
        bar_len = note_len * len(notes)
        for i, freq in enumerate(notes):
            start = j0 + i * note_len
            for k in range(ring):
                t = k / RATE
                env = min(1.0, k / fade) * min(1.0, (ring - 1 - k) / fade) * math.exp(-4.0 * t)
                out[(start + k) % total] += 0.30 * env * math.sin(2 * math.pi * freq * t)
        for j in range(bar_len):
            tb = j / RATE
            bass_env = min(1.0, j / fade) * min(1.0, (bar_len - 1 - j) / fade)
            out[j0 + j] += 0.18 * bass_env * math.sin(2 * math.pi * bass * tb)
        j0 += bar_len
    return [max(-1.0, min(1.0, v)) for v in out]


def main(argv: list[str]) -> int:
    out = pathlib.Path(argv[0]) if argv else pathlib.Path(__file__).resolve().parent.parent / "content/sounds/BackMusic.wav"
    out.parent.mkdir(parents=True, exist_ok=True)
    samples = [int(v * 32767) for v in loop_samples()]
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
