#!/usr/bin/env python3
"""make_back_music.py -- writes content/sounds/BackMusic.wav, the background music loop.

A plain synthesised loop (an A-minor arpeggio over a bass note, soft envelopes, 8 s, 22050 Hz,
16-bit mono) so that the "BackMusic" clip of content/assets/BackMusic.json names a real file;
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


def main(argv: list[str]) -> int:
    out = pathlib.Path(argv[0]) if argv else pathlib.Path(__file__).resolve().parent.parent / "content/sounds/BackMusic.wav"
    out.parent.mkdir(parents=True, exist_ok=True)
    samples = []
    note_len = int(RATE * BEAT)
    for bass, notes in BARS:
        bar_len = note_len * len(notes)
        for i, freq in enumerate(notes):
            for k in range(note_len):
                t = k / RATE
                env = min(1.0, k / 200.0) * math.exp(-4.0 * t)
                v = 0.30 * env * math.sin(2 * math.pi * freq * t)
                j = i * note_len + k
                tb = j / RATE
                bass_env = min(1.0, j / 400.0) * min(1.0, (bar_len - j) / 400.0)
                v += 0.18 * bass_env * math.sin(2 * math.pi * bass * tb)
                samples.append(int(max(-1.0, min(1.0, v)) * 32767))
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
