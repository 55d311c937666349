#!/usr/bin/env python3
"""Makes Vorlund's sound cues and pictures. Deterministic: the same files every run.

Run from anywhere: python3 assets/make_assets.py
Only the standard library is used (wave, zlib, struct, math).
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def write_wave(name, samples):
    with wave.open(os.path.join(HERE, name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
        out.writeframes(frames)


def tone(freq, seconds, volume=0.4, attack=0.005, decay=6.0, harmonics=(1.0,)):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        out.append(volume * env * v / sum(harmonics))
    return out


def mix(*parts):
    """Each part is (start_seconds, samples)."""
    length = max(int(start * RATE) + len(s) for start, s in parts)
    out = [0.0] * length
    for start, s in parts:
        offset = int(start * RATE)
        for i, v in enumerate(s):
            out[offset + i] += v
    return out


def noise_sweep(seconds, volume=0.25):
    # Filtered noise whose filter opens and closes: a soft "whoosh".
    n = int(RATE * seconds)
    state, y, out = 12345, 0.0, []
    for i in range(n):
        state = (1103515245 * state + 12345) & 0x7FFFFFFF
        white = state / 0x3FFFFFFF - 1.0
        phase = i / n
        alpha = 0.02 + 0.25 * math.sin(math.pi * phase)
        y += alpha * (white - y)
        out.append(volume * math.sin(math.pi * phase) * y * 3)
    return out


def make_sounds():
    write_wave("LittleSelect.wav", tone(1760, 0.06, 0.35, decay=40))
    write_wave("BigSelect.wav", mix((0.0, tone(523.25, 0.5, harmonics=(1, 0.4))),
                                   (0.1, tone(659.25, 0.45, harmonics=(1, 0.4))),
                                   (0.2, tone(783.99, 0.4, harmonics=(1, 0.4)))))
    write_wave("WeaponPickup.wav", mix((0.0, tone(880, 0.15, decay=12, harmonics=(1, 0.5, 0.25))),
                                      (0.09, tone(1318.5, 0.26, decay=10, harmonics=(1, 0.5, 0.25)))))
    write_wave("loading.wav", noise_sweep(0.4))
    write_wave("transfer of data is complete.wav",
               mix((0.0, tone(1046.5, 1.0, decay=3.5, harmonics=(1, 0.3, 0.1))),
                   (0.18, tone(783.99, 0.95, decay=3.5, harmonics=(1, 0.3, 0.1))),
                   (0.36, tone(523.25, 0.84, decay=3.5, harmonics=(1, 0.3, 0.1)))))


def write_png(name, width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            row.extend(pixel(x, y))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


def in_v(u, v, thickness=0.12):
    """Whether the point (u, v), both 0..1, lies on a bold letter V."""
    left = abs(u - (0.15 + 0.35 * v)) < thickness * 0.5
    right = abs(u - (0.85 - 0.35 * v)) < thickness * 0.5
    return (left or right) and 0.1 < v < 0.92


def picture(width, height, glow_centre=(0.5, 0.45)):
    cx, cy = glow_centre

    def pixel(x, y):
        u, v = x / (width - 1), y / (height - 1)
        d = math.hypot((u - cx) * width / height, v - cy)
        base = max(0.0, 1.0 - d * 1.3)
        r, g, b = 20 + 60 * base, 24 + 40 * base, 40 + 120 * base
        # a few deterministic stars
        h = (x * 73856093 ^ y * 19349663) & 0xFFFF
        if h < 6:
            r = g = b = 230
        return bytes((int(r), int(g), int(b), 255))

    return pixel


def make_pictures():
    back = picture(523, 436)

    def splash(x, y):
        u, v = (x - 130) / 260, (y - 70) / 260
        if 0 <= u <= 1 and 0 <= v <= 1 and in_v(u, v):
            return bytes((int(200 + 55 * v), int(120 + 60 * (1 - v)), 40, 255))
        return back(x, y)

    write_png("splash.png", 523, 436, splash)

    banner_back = picture(345, 84, (0.5, 0.5))

    def banner(x, y):
        for i, left in enumerate((20, 270)):
            u, v = (x - left) / 56, (y - 14) / 56
            if 0 <= u <= 1 and 0 <= v <= 1 and in_v(u, v, 0.16):
                return bytes((230, 140 + 40 * i, 50, 255))
        # a bar of "folders" across the middle
        if 100 <= x <= 245 and 36 <= y <= 48 and (x - 100) % 24 < 18:
            return bytes((200, 200, 210, 255))
        return banner_back(x, y)

    write_png("banner.png", 345, 84, banner)

    def icon(x, y):
        u, v = x / 63, y / 63
        if in_v(u, v, 0.2):
            return bytes((240, 150, 40, 255))
        if math.hypot(u - 0.5, v - 0.5) < 0.5:
            return bytes((30, 36, 70, 255))
        return bytes((0, 0, 0, 0))

    write_png("vorlund.png", 64, 64, icon)


if __name__ == "__main__":
    make_sounds()
    make_pictures()
