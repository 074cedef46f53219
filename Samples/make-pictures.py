#!/usr/bin/env python3
"""Draws the pictures of the sample widgets.

Run from anywhere: writes the PNG files into each sample's Resources folder.
Only the standard library is used; shapes are anti-aliased by sampling every
pixel on a 4 x 4 grid.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUB = 4


def write_png(path, width, height, pixels):
    """pixels: list of rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) in 0..1 for a point; averaged per pixel."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    r, g, b, a = shade(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUB * SUB
            alpha = acc[3] / n
            if alpha > 0:
                color = tuple(min(255, int(round(c / acc[3] * 255))) for c in acc[:3])
            else:
                color = (0, 0, 0)
            row.append(color + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def rgb(hexcode, alpha=1.0):
    return (int(hexcode[1:3], 16) / 255, int(hexcode[3:5], 16) / 255, int(hexcode[5:7], 16) / 255, alpha)


def over(top, bottom):
    ta = top[3]
    a = ta + bottom[3] * (1 - ta)
    if a == 0:
        return (0, 0, 0, 0)
    return tuple((top[i] * ta + bottom[i] * bottom[3] * (1 - ta)) / a for i in range(3)) + (a,)


def rounded_box(x, y, w, h, radius):
    """Whether (x, y) lies in the box [0, w] x [0, h] with rounded corners."""
    cx = min(max(x, radius), w - radius)
    cy = min(max(y, radius), h - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and 0 <= x <= w and 0 <= y <= h


def clock_face():
    size, c = 160, 80.0
    ring, dial = rgb("#2E3A48"), rgb("#F4F1E8")
    mark = rgb("#2E3A48")

    def shade(x, y):
        d = math.hypot(x - c, y - c)
        if d > 78:
            return (0, 0, 0, 0)
        if d > 72:
            return ring
        color = dial
        angle = math.atan2(y - c, x - c)
        step = math.pi / 30
        nearest = round(angle / step) * step
        along = d * math.cos(angle - nearest)
        across = abs(d * math.sin(angle - nearest))
        hour = round(angle / step) % 5 == 0
        if hour and 58 <= along <= 69 and across <= 2.0:
            color = mark
        elif not hour and 64 <= along <= 69 and across <= 0.7:
            color = mark
        return color

    return size, size, render(size, size, shade)


def notes_pin():
    size = 24

    def shade(x, y):
        d = math.hypot(x - 12, y - 10)
        col = (0, 0, 0, 0)
        if math.hypot(x - 13, y - 12) <= 8:
            col = rgb("#000000", 0.25)
        if d <= 7:
            col = over(rgb("#C8372D") if d > 3 or y > 9 else rgb("#E8786E"), col)
        return col

    return size, size, render(size, size, shade)


def panel(width, height, top, bottom, border):
    def shade(x, y):
        if not rounded_box(x, y, width, height, 12):
            return (0, 0, 0, 0)
        if not rounded_box(x - 2, y - 2, width - 4, height - 4, 10):
            return border
        t = y / height
        return tuple(top[i] * (1 - t) + bottom[i] * t for i in range(3)) + (1.0,)

    return width, height, render(width, height, shade)


def feed_icon():
    size = 20

    def shade(x, y):
        if not rounded_box(x, y, size, size, 4):
            return (0, 0, 0, 0)
        # A dot and two arcs from the lower left corner.
        d = math.hypot(x - 5, y - 15)
        white = rgb("#FFFFFF")
        if d <= 2.2 or 6.5 <= d <= 8.8 or 11 <= d <= 13.3:
            if x >= 3 and y <= 17:
                return white
        return rgb("#E07A1F")

    return size, size, render(size, size, shade)


def main():
    pictures = {
        "Clock.widget/Contents/Resources/face.png": clock_face(),
        "Notes.widget/Contents/Resources/pin.png": notes_pin(),
        "Monitor.widget/Contents/Resources/panel.png":
            panel(180, 150, rgb("#26313D"), rgb("#161D25"), rgb("#4A5A6B")),
        "Feed.widget/Contents/Resources/panel.png":
            panel(240, 220, rgb("#FBFAF7"), rgb("#ECE8DF"), rgb("#B9B2A3")),
        "Feed.widget/Contents/Resources/feed.png": feed_icon(),
    }
    for name, (w, h, pixels) in pictures.items():
        path = os.path.join(HERE, name)
        write_png(path, w, h, pixels)
        print(path)


if __name__ == "__main__":
    main()
