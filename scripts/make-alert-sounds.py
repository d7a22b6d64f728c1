#!/usr/bin/env python3
"""Synthesises the console's alert sounds (our own, no outside asset): assets/sounds/alert_red.wav, one soft
chime, and alert_zero.wav, two. 22 050 Hz, mono, 16 bits. Run again only to change them."""
import math
import struct
import wave
from pathlib import Path

RATE = 22050


def chime(frequency, seconds=0.45):
    samples = []
    for n in range(int(RATE * seconds)):
        t = n / RATE
        envelope = min(1.0, t / 0.01) * math.exp(-t * 7.0)
        tone = math.sin(2 * math.pi * frequency * t) + 0.35 * math.sin(2 * math.pi * frequency * 2.01 * t)
        samples.append(0.45 * envelope * tone / 1.35)
    return samples


def write(path, samples):
    with wave.open(str(path), 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b''.join(struct.pack('<h', int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


here = Path(__file__).resolve().parent.parent / 'assets' / 'sounds'
here.mkdir(parents=True, exist_ok=True)
write(here / 'alert_red.wav', chime(880))
write(here / 'alert_zero.wav', chime(988) + [0.0] * int(RATE * 0.08) + chime(1319))
