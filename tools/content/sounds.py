"""The sound effects, synthesised: mono 16-bit PCM at 22050 Hz. Noise comes from fixed seeds, so
each run writes the same bytes."""
import math
import random
import struct
import wave

RATE = 22050


def fade_out(samples, seconds=0.01):
    """Brings the last `seconds` down to silence, so no sound ends on a click."""
    n = min(len(samples), int(seconds * RATE))
    out = list(samples)
    for k in range(n):
        out[len(out) - n + k] *= (n - 1 - k) / max(1, n - 1)
    return out


def write_wav(path, samples):
    path.parent.mkdir(parents=True, exist_ok=True)
    samples = fade_out(samples)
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


def _tone(f, t, phase=0.0):
    return math.sin(2 * math.pi * f * t + phase)


def win():
    """A bright rising fanfare: C-E-G-C, the last note held with a shimmer."""
    notes = [(0.0, 523.25), (0.12, 659.25), (0.24, 783.99), (0.36, 1046.5)]
    n = _n(1.2)
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for k, (start, f) in enumerate(notes):
            dt = t - start
            if dt < 0:
                continue
            hold = 2.2 if k == len(notes) - 1 else 9.0
            env = min(1.0, dt * 300) * math.exp(-dt * hold)
            s += (_tone(f, dt) + 0.35 * _tone(2 * f, dt) + 0.15 * _tone(3 * f, dt)) * env
        out.append(s)
    return out


def fail():
    """A sad falling 'wah-wah': two notes gliding down, a little vibrato."""
    n = _n(1.1)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = (330 if t < 0.45 else 262) * (1 - 0.08 * ((t % 0.45) / 0.45)) * (1 + 0.015 * math.sin(2 * math.pi * 6 * t))
        phase += 2 * math.pi * f / RATE
        local = t % 0.45 if t < 0.9 else t - 0.45
        env = min(1.0, local * 60) * math.exp(-local * 2.5)
        saw = 2 * ((phase / (2 * math.pi)) % 1.0) - 1
        out.append((0.5 * math.sin(phase) + 0.5 * saw) * env)
    return _lowpass(out, 1500)


def car_hit():
    """A metal crunch: a thump under a burst of bright noise that quickly darkens."""
    rng = random.Random(53)
    n = _n(0.6)
    noise = _lowpass([rng.random() * 2 - 1 for _ in range(n)], 7000, 600)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t * 400) * math.exp(-t * 9)
        thump = _tone(90 - 60 * t, t) * math.exp(-t * 14)
        clang = (_tone(730, t) + _tone(1110, t, 1.0)) * min(1.0, t * 400) * math.exp(-t * 16) * 0.3
        out.append(noise[i] * env + thump * 0.9 + clang)
    return out


def cloud_approach():
    """A low, rising, breathy rumble: the cloud is close."""
    rng = random.Random(71)
    n = _n(1.4)
    noise = _lowpass([rng.random() * 2 - 1 for _ in range(n)], 300, 900)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.sin(math.pi * t / 1.4) ** 2
        drone = _tone(55 + 25 * t, t) + 0.5 * _tone(82 + 37 * t, t)
        out.append((noise[i] * 1.4 + drone * 0.5) * env)
    return out


def pickup():
    """A quick two-note chime going up."""
    n = _n(0.35)
    out = []
    for i in range(n):
        t = i / RATE
        f = 880 if t < 0.08 else 1318.5
        dt = t if t < 0.08 else t - 0.08
        env = min(1.0, dt * 500) * math.exp(-dt * (25 if t < 0.08 else 11))
        out.append((_tone(f, dt) + 0.3 * _tone(2 * f, dt)) * env)
    return out


def all_sounds():
    """file under content/ -> samples"""
    return {
        "sounds/Shot.wav": shot(),
        "sounds/NewZombie.wav": new_zombie(),
        "sounds/Click.wav": click(),
        "sounds/Explosion.wav": explosion(),
        "sounds/Freeze.wav": freeze(),
        "sounds/Win.wav": win(),
        "sounds/Fail.wav": fail(),
        "sounds/CarHit.wav": car_hit(),
        "sounds/CloudApproach.wav": cloud_approach(),
        "sounds/Pickup.wav": pickup(),
    }
