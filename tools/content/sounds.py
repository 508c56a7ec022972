"""The sound effects, synthesised: mono 16-bit PCM at 22050 Hz. Noise comes from fixed seeds, so
each run writes the same bytes."""
import math
import random
import struct
import wave

RATE = 22050


def write_wav(path, samples):
    path.parent.mkdir(parents=True, exist_ok=True)
    peak = max(1e-9, max(abs(s) for s in samples))
    gain = 0.89 / peak
    data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * gain)) * 32767))) for s in samples)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def _n(seconds):
    return int(seconds * RATE)


def _lowpass(samples, cutoff_start, cutoff_end=None):
    """A one-pole low-pass whose cutoff glides from start to end over the sound."""
    out = []
    y = 0.0
    n = len(samples)
    cutoff_end = cutoff_start if cutoff_end is None else cutoff_end
    for i, s in enumerate(samples):
        fc = cutoff_start + (cutoff_end - cutoff_start) * i / max(1, n - 1)
        a = 1.0 - math.exp(-2 * math.pi * fc / RATE)
        y += a * (s - y)
        out.append(y)
    return out


def shot():
    rng = random.Random(11)
    n = _n(0.28)
    noise = [rng.random() * 2 - 1 for _ in range(n)]
    noise = _lowpass(noise, 5000, 900)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-t * 22)
        thump = math.sin(2 * math.pi * (140 - 200 * t) * t) * math.exp(-t * 30)
        out.append(noise[i] * env * 0.9 + thump * 0.8)
    return out


def new_zombie():
    """A short cartoon groan: a buzzy tone sliding down with a wobble."""
    n = _n(0.7)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 210 - 90 * t + 12 * math.sin(2 * math.pi * 7 * t)
        phase += 2 * math.pi * f / RATE
        saw = 2 * ((phase / (2 * math.pi)) % 1.0) - 1
        env = min(1.0, t * 25) * math.exp(-t * 2.8)
        out.append((0.6 * saw + 0.4 * math.sin(phase)) * env)
    return _lowpass(out, 1800)


def click():
    n = _n(0.06)
    out = []
    for i in range(n):
        t = i / RATE
        out.append(math.sin(2 * math.pi * 1400 * t) * math.exp(-t * 90) + 0.4 * math.sin(2 * math.pi * 2900 * t) * math.exp(-t * 140))
    return out


def explosion():
    rng = random.Random(23)
    n = _n(1.3)
    noise = [rng.random() * 2 - 1 for _ in range(n)]
    low = _lowpass(noise, 1400, 180)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t * 200) * math.exp(-t * 3.2)
        boom = math.sin(2 * math.pi * (70 - 30 * t) * t) * math.exp(-t * 5)
        out.append(low[i] * env * 1.6 + boom * 0.7)
    return out


def freeze():
    """A glassy shimmer sliding up, with crackles: ice forming."""
    rng = random.Random(37)
    n = _n(0.9)
    out = []
    crackles = sorted(rng.random() * 0.8 for _ in range(14))
    for i in range(n):
        t = i / RATE
        env = min(1.0, t * 40) * math.exp(-t * 3.0)
        s = 0.0
        for k, base in enumerate((1200, 1800, 2600)):
            f = base * (1 + 0.4 * t)
            s += math.sin(2 * math.pi * f * t + k) / (k + 1)
        crack = 0.0
        for c in crackles:
            dt = t - c
            if 0 <= dt < 0.01:
                crack += (rng.random() * 2 - 1) * math.exp(-dt * 500)
        out.append(s * env * 0.5 + crack * 0.6)
    return out


def all_sounds():
    """file under content/ -> samples"""
    return {
        "sounds/Shot.wav": shot(),
        "sounds/NewZombie.wav": new_zombie(),
        "sounds/Click.wav": click(),
        "sounds/Explosion.wav": explosion(),
        "sounds/Freeze.wav": freeze(),
    }
