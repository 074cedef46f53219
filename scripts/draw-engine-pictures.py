#!/usr/bin/env python3
"""Draws the engine's own button and about-box pictures into
Engine/Shell/Resources. Run once after changing the drawing; the output is
committed. Needs nothing beyond the Python standard library."""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Engine", "Shell", "Resources")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 0..255 each."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((clamp(r), clamp(g), clamp(b), clamp(a)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside an edge."""
    return max(0.0, min(1.0, distance + 0.5))


# Buttons: a pill 22 points high, cut into a left cap, a one-column fill and
# a right cap. Pressed buttons are darker with the light from below.
BUTTON_H = 22
CAP_W = 11


def button_pixel(top, bottom, border, x, y, cap_x):
    # Distance inside the rounded shape (radius = half the height).
    r = BUTTON_H / 2.0
    cy = y + 0.5
    if cap_x is None:
        inside = min(cy, BUTTON_H - cy)
    else:
        cx = cap_x(x + 0.5)
        inside = r - math.hypot(cx - r, cy - r) if cx < r else min(cy, BUTTON_H - cy)
    a = coverage(inside)
    if a <= 0:
        return (0, 0, 0, 0)
    colour = mix(top, bottom, cy / BUTTON_H)
    if inside < 1.2:
        colour = mix(colour, border, 0.8)
    elif cy < BUTTON_H * 0.45:
        colour = mix(colour, (255, 255, 255), 0.18)
    return colour + (255 * a,)


def draw_button(prefix, top, bottom, border):
    write_png(os.path.join(OUT, prefix + "Left.png"), CAP_W, BUTTON_H,
              lambda x, y: button_pixel(top, bottom, border, x, y, lambda cx: cx))
    write_png(os.path.join(OUT, prefix + "Fill.png"), 1, BUTTON_H,
              lambda x, y: button_pixel(top, bottom, border, x, y, None))
    write_png(os.path.join(OUT, prefix + "Right.png"), CAP_W, BUTTON_H,
              lambda x, y: button_pixel(top, bottom, border, x, y, lambda cx: CAP_W - cx))


# About box pictures: three panels of the same size with tessellated tiles,
# each in its own colours; the box pages through them.
ABOUT_W, ABOUT_H = 320, 200


def about_pixel(index, x, y):
    palettes = [
        ((38, 70, 120), (90, 150, 210), (240, 190, 80)),
        ((30, 100, 80), (110, 190, 150), (250, 240, 200)),
        ((90, 40, 100), (190, 110, 190), (250, 210, 120)),
    ]
    dark, light, accent = palettes[index]
    base = mix(dark, light, y / ABOUT_H)
    # A grid of triangles, every other one lighter.
    size = 40.0
    u = x / size
    v = y / (size * 0.866)
    row = int(v)
    shift = 0.5 if row % 2 else 0.0
    fu = u + shift
    cell = int(fu)
    fx = fu - cell
    fy = v - row
    upper = fx + fy < 1.0 if (cell + row) % 2 == 0 else fx > fy
    colour = mix(base, (255, 255, 255), 0.10 if upper else 0.0)
    # A soft accent disc, placed differently on each page.
    cx, cy = [(240, 70), (80, 120), (160, 100)][index]
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    colour = mix(colour, accent, 0.85 * coverage(36 - d))
    return colour + (255,)


def main():
    os.makedirs(OUT, exist_ok=True)
    draw_button("normalButton", (96, 140, 205), (40, 80, 160), (20, 45, 100))
    draw_button("pressedButton", (30, 60, 130), (70, 110, 180), (15, 35, 85))
    for i in range(3):
        write_png(os.path.join(OUT, "AboutBox-%d.png" % (i + 1)), ABOUT_W, ABOUT_H,
                  lambda x, y, i=i: about_pixel(i, x, y))
    return 0


if __name__ == "__main__":
    sys.exit(main())
