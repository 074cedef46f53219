#!/usr/bin/env python3
"""Draws the engine's own button, about-box, security-prompt, dock, search-box,
first-run callout and reveal-mode pictures and the sounds of the dock and the
reveal mode into Engine/Shell/Resources, and the application icon into
Engine/Shell/Desktop.
Run once after changing the drawing; the output is committed. Needs nothing
beyond the Python standard library."""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Engine", "Shell", "Resources")
DESKTOP = os.path.join(HERE, "..", "Engine", "Shell", "Desktop")
ICON_NAME = "org.tessellar.Engine"
ICON_SIZES = (48, 128, 256)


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


# The security prompt: a dark panel 460 points wide in three parts (a top
# with rounded corners, a middle the window stretches, a base with rounded
# corners), the generic widget picture, and three signature badges.
PANEL_W = 460
PANEL_R = 12.0
PANEL_TOP_H, PANEL_BASE_H = 50, 40
PANEL_EDGE = (110, 118, 132)
PANEL_FACE = (44, 48, 56)


def panel_pixel(x, y, height, round_top, round_bottom):
    cx = x + 0.5
    cy = y + 0.5
    inside = min(cx, PANEL_W - cx)
    # Distance inside the rounded corners of the rounded ends.
    for rounded, dy in ((round_top, cy), (round_bottom, height - cy)):
        if rounded:
            inside = min(inside, dy)
            if cx < PANEL_R and dy < PANEL_R:
                inside = min(inside, PANEL_R - math.hypot(PANEL_R - cx, PANEL_R - dy))
            if PANEL_W - cx < PANEL_R and dy < PANEL_R:
                inside = min(inside, PANEL_R - math.hypot(PANEL_R - (PANEL_W - cx), PANEL_R - dy))
    alpha = 240 * coverage(inside)
    colour = mix(PANEL_EDGE, PANEL_FACE, coverage(inside - 1.0))
    if round_top:
        colour = mix(colour, (255, 255, 255), 0.06 * (1 - y / height))
    return colour + (alpha,)


def generic_pixel(x, y):
    size = 128
    cx, cy = x + 0.5 - size / 2, y + 0.5 - size / 2
    # A rounded tile with a tessellated face.
    half = size / 2 - 8
    r = 20.0
    qx, qy = max(abs(cx) - (half - r), 0), max(abs(cy) - (half - r), 0)
    inside = r - math.hypot(qx, qy) if qx or qy else r + min(half - abs(cx), half - abs(cy)) - r
    face = mix((70, 120, 190), (40, 70, 130), (y / size))
    tri = ((int(x / 24) + int(y / 21)) % 2 == 0) == ((x % 24) / 24 + (y % 21) / 21 < 1)
    face = mix(face, (255, 255, 255), 0.12 if tri else 0.0)
    edge = mix((20, 40, 80), face, coverage(inside - 2))
    return edge + (255 * coverage(inside),)


def badge_pixel(kind, x, y):
    size = 32
    cx, cy = x + 0.5 - size / 2, y + 0.5 - size / 2
    d = math.hypot(cx, cy)
    colours = {"Certified": (60, 170, 90), "Signed": (220, 160, 40),
               "SignatureInvalid": (200, 60, 60)}
    disc = mix(colours[kind], (0, 0, 0), 0.25 * (y / size))
    mark = 0.0
    if kind == "Certified":  # a tick
        mark = max(coverage(2.2 - abs((cx + 6) - (cy - 1)) / 1.414) if -7 < cx < -1 else 0,
                   coverage(2.2 - abs(cx + cy + 1) / 1.414) if -2 < cx < 8 else 0)
    elif kind == "Signed":  # a dot over a bar
        mark = max(coverage(3 - math.hypot(cx, cy + 5)),
                   coverage(2 - abs(cx)) * (1 if -1 < cy < 9 else 0))
    else:  # a cross
        mark = max(coverage(2.2 - abs(cx - cy) / 1.414), coverage(2.2 - abs(cx + cy) / 1.414))
        mark *= 1 if abs(cx) < 8 and abs(cy) < 8 else 0
    colour = mix(disc, (255, 255, 255), mark)
    return colour + (255 * coverage(14 - d),)


def draw_security_pictures():
    write_png(os.path.join(OUT, "firstRunTop.png"), PANEL_W, PANEL_TOP_H,
              lambda x, y: panel_pixel(x, y, PANEL_TOP_H, True, False))
    write_png(os.path.join(OUT, "firstRunMid.png"), PANEL_W, 1,
              lambda x, y: panel_pixel(x, y, 1, False, False))
    write_png(os.path.join(OUT, "firstRunBase.png"), PANEL_W, PANEL_BASE_H,
              lambda x, y: panel_pixel(x, y, PANEL_BASE_H, False, True))
    write_png(os.path.join(OUT, "generic.png"), 128, 128, generic_pixel)
    for kind in ("Certified", "Signed", "SignatureInvalid"):
        write_png(os.path.join(OUT, kind + ".png"), 32, 32,
                  lambda x, y, kind=kind: badge_pixel(kind, x, y))


# The dock's page indicator: one pill per page, 10 points thick, cut into a
# start cap, a one-point fill and an end cap; the pills stand 2 points apart
# from their neighbours. The page shown is a bright pill, the others faint.
PAGER_T = 10
PAGER_CAP = 7
PAGER_R = 4.0
PAGER_EMPTY = (255, 255, 255, 80)
PAGER_FULL = (255, 255, 255, 235)


def pager_pixel(colour, part, along, across):
    """part: "start", "fill" or "end"; along runs with the dock, across over it."""
    centre = PAGER_T / 2.0
    dy = across + 0.5 - centre
    if part == "fill":
        inside = PAGER_R - abs(dy)
    else:
        # The cap's round end lies 2 points in from the segment's edge.
        a = along if part == "start" else PAGER_CAP - 1 - along
        cx = 2 + PAGER_R
        dx = a + 0.5 - cx
        inside = PAGER_R - (math.hypot(dx, dy) if dx < 0 else abs(dy))
    r, g, b, alpha = colour
    return (r, g, b, alpha * coverage(inside))


def draw_pager_pictures():
    for orientation, names in (("Horizontal", ("Left", "Fill", "Right")),
                               ("Vertical", ("Top", "Fill", "Bottom"))):
        folder = os.path.join(OUT, "Dock", orientation)
        os.makedirs(folder, exist_ok=True)
        for state, colour in (("Empty", PAGER_EMPTY), ("Full", PAGER_FULL)):
            for part, name in zip(("start", "fill", "end"), names):
                length = 1 if part == "fill" else PAGER_CAP
                path = os.path.join(folder, "Pager%s%s.png" % (state, name))
                if orientation == "Horizontal":
                    write_png(path, length, PAGER_T,
                              lambda x, y, c=colour, p=part: pager_pixel(c, p, x, y))
                else:
                    write_png(path, PAGER_T, length,
                              lambda x, y, c=colour, p=part: pager_pixel(c, p, y, x))


# The dock tile: a 79 x 74 blue rounded plate with a gloss over its top half
# and a soft shadow below, the generic widget icon (an orange disc on a pale
# card) and the update badge (a red disc with a white arrow).
TILE_W, TILE_H = 79, 74
TILE_RECT = (3.0, 2.0, 76.0, 70.0)
TILE_R = 10.0


def rounded_inside(rect, radius, x, y):
    """How far the pixel centre lies inside a rounded rectangle (negative outside)."""
    left, top, right, bottom = rect
    px, py = x + 0.5, y + 0.5
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return radius - math.hypot(px - cx, py - cy)


def tile_background_pixel(x, y):
    t = (y - TILE_RECT[1]) / (TILE_RECT[3] - TILE_RECT[1])
    r, g, b = mix((70, 110, 190), (30, 55, 120), max(0.0, min(1.0, t)))
    return (r, g, b, 255 * coverage(rounded_inside(TILE_RECT, TILE_R, x, y)))


def tile_overlay_pixel(x, y):
    if y >= 34:
        return (255, 255, 255, 0)
    alpha = 70 * (1 - y / 34.0)
    return (255, 255, 255, alpha * coverage(rounded_inside(TILE_RECT, TILE_R, x, y) - 1))


def tile_shadow_pixel(x, y):
    left, top, right, bottom = TILE_RECT
    inside = rounded_inside((left, top + 2, right, bottom + 3), TILE_R, x, y)
    return (0, 0, 0, 90 * max(0.0, min(1.0, (inside + 3) / 3.0)))


def generic_icon_pixel(x, y):
    card = rounded_inside((2.0, 2.0, 46.0, 46.0), 8.0, x, y)
    disc = 14 - math.hypot(x + 0.5 - 24, y + 0.5 - 24)
    colour = mix((235, 235, 240), (240, 150, 40), coverage(disc))
    return colour + (255 * coverage(card),)


def badge_arrow(x, y):
    """Coverage of a white up arrow in the 24 x 24 badge."""
    px, py = x + 0.5, y + 0.5
    in_head = 5 <= py <= 12 and abs(px - 12) <= (py - 5)  # a triangle from y 5 to 12
    in_stem = 12 <= py <= 19 and abs(px - 12) <= 2.5
    return 1.0 if in_head or in_stem else 0.0


def update_badge_pixel(x, y):
    disc = 11 - math.hypot(x + 0.5 - 12, y + 0.5 - 12)
    colour = mix((220, 40, 40), (255, 255, 255), badge_arrow(x, y))
    return colour + (255 * coverage(disc),)


def draw_tile_pictures():
    folder = os.path.join(OUT, "Dock")
    os.makedirs(os.path.join(folder, "Overlays"), exist_ok=True)
    write_png(os.path.join(folder, "DefaultBackground.png"), TILE_W, TILE_H, tile_background_pixel)
    write_png(os.path.join(folder, "Overlay.png"), TILE_W, TILE_H, tile_overlay_pixel)
    write_png(os.path.join(folder, "Shadow.png"), TILE_W, TILE_H, tile_shadow_pixel)
    write_png(os.path.join(folder, "Generic.png"), 48, 48, generic_icon_pixel)
    write_png(os.path.join(folder, "Overlays", "UpdateOverlay.png"), 24, 24, update_badge_pixel)


# The dock's strip: a dark translucent plate with a light rim, in three parts
# per side (the round start and end and a one-point fill), 84 points across
# for top and bottom docks and 88 for left and right ones. The end pieces
# that frame the control groups are plain darker plates of the strip's
# height; the empty dock shows a round plus sign.
STRIP_ACROSS_H, STRIP_ACROSS_V = 84, 88
STRIP_END = 12
STRIP_R = 10.0
CAP_ALONG = 30
STRIP_TOP, STRIP_BOTTOM = (40, 44, 56), (18, 20, 28)


def strip_pixel(part, along, across, length, thickness, reverse_across):
    """part: "start", "fill" or "end" of a strip; along runs with the dock."""
    a = along if part != "end" else length - 1 - along
    px, py = a + 0.5, across + 0.5
    if part == "fill":
        dx = 0.0
    else:
        dx = max(STRIP_R - px, 0.0)
    dy = max(STRIP_R - py, py - (thickness - STRIP_R), 0.0)
    inside = STRIP_R - math.hypot(dx, dy) if (dx or dy) else STRIP_R
    t = across / float(thickness - 1)
    if reverse_across:
        t = 1 - t
    colour = mix(STRIP_TOP, STRIP_BOTTOM, t)
    rim = 1 - coverage(inside - 1.5)
    colour = mix(colour, (150, 160, 185), rim)
    return colour + (215 * coverage(inside),)


def cap_pixel(along, across, thickness):
    colour = mix((60, 66, 84), (30, 33, 44), across / float(thickness - 1))
    edge = min(across, thickness - 1 - across)
    return colour + (230 * coverage(edge + 0.5 - 3),)


def end_piece_pixel(along, across, thickness, lines):
    r, g, b, a = cap_pixel(along, across, thickness)
    if across in lines and 3 <= along < CAP_ALONG - 3:
        r, g, b = mix((r, g, b), (120, 128, 150), 0.6)
    return (r, g, b, a)


def glyph_pixel(x, y):
    disc = 22 - math.hypot(x + 0.5 - 39, y + 0.5 - 37)
    px, py = abs(x + 0.5 - 39), abs(y + 0.5 - 37)
    plus = 1.0 if (px <= 3 and py <= 12) or (py <= 3 and px <= 12) else 0.0
    colour = mix((120, 130, 150), (255, 255, 255), plus)
    return colour + (200 * coverage(disc),)


def draw_strip_pictures():
    dock = os.path.join(OUT, "Dock")
    for side in ("Top", "Bottom"):
        folder = os.path.join(dock, "Horizontal", side)
        os.makedirs(folder, exist_ok=True)
        rev = side == "Top"
        h = STRIP_ACROSS_H
        for part, name in (("start", "Left"), ("fill", "Fill"), ("end", "Right")):
            length = 1 if part == "fill" else STRIP_END
            write_png(os.path.join(folder, name + ".png"), length, h,
                      lambda x, y, p=part, n=length, r=rev: strip_pixel(p, x, y, n, h, r))
        # The end pieces frame the buttons of their column: the leading one
        # and the trailing one of several pages three, the trailing one of a
        # single page only the middle one, with faint lines between them.
        top = 14 if side == "Bottom" else 13
        for name, lines in (("LeftOverlay", (top + 20, top + 40)),
                            ("RightOverlay1", ()),
                            ("RightOverlay3", (top + 20, top + 40))):
            write_png(os.path.join(folder, name + ".png"), CAP_ALONG, h,
                      lambda x, y, lines=lines: end_piece_pixel(x, y, h, lines))
    for side in ("Left", "Right"):
        folder = os.path.join(dock, "Vertical", side)
        os.makedirs(folder, exist_ok=True)
        rev = side == "Left"
        w = STRIP_ACROSS_V
        for part, name in (("start", "Top"), ("fill", "Fill"), ("end", "Bottom")):
            length = 1 if part == "fill" else STRIP_END
            write_png(os.path.join(folder, name + ".png"), w, length,
                      lambda x, y, p=part, n=length, r=rev: strip_pixel(p, y, x, n, w, r))
        write_png(os.path.join(folder, "BottomUnderlay.png"), w, CAP_ALONG,
                  lambda x, y: cap_pixel(y, x, w))
    write_png(os.path.join(dock, "nothing_running_add_glyph.png"), TILE_W, TILE_H, glyph_pixel)


# The dock's control buttons: plates of the end pieces' colours, 30 x 20 in
# the column at the ends of a top or bottom dock and 29 x 24 in the row at the
# ends of a left or right dock, where neighbours overlap by one point. The
# pressed plates are darker, the checked ones blue; the rounded plates round
# the one corner away from the screen edge. The icons are white 16-point
# glyphs drawn centred over them.
DOCK_BUTTON_H = (30, 20)
DOCK_BUTTON_V = (29, 24)
BUTTON_LOOKS = {
    "Normal": ((78, 86, 108), (44, 48, 62)),
    "Pressed": ((30, 33, 44), (52, 57, 74)),
    "On": ((70, 120, 210), (35, 70, 150)),
}


def dock_button_pixel(look, size, corner, x, y):
    w, h = size
    top, bottom = BUTTON_LOOKS[look]
    px, py = x + 0.5, y + 0.5
    inside = min(px, w - px, py, h - py)
    if corner:
        r = 7.0
        cx = r if "left" in corner else w - r
        cy = r if "top" in corner else h - r
        near_x = px < r if "left" in corner else px > w - r
        near_y = py < r if "top" in corner else py > h - r
        if near_x and near_y:
            inside = min(inside, r - math.hypot(px - cx, py - cy))
    colour = mix(top, bottom, py / h)
    if inside < 1.0:
        colour = mix(colour, (150, 160, 185), 0.7)
    return colour + (235 * coverage(inside),)


def icon_coverage(kind, x, y):
    """A 16 x 16 white glyph: how much of the pixel it covers."""
    px, py = x + 0.5 - 8, y + 0.5 - 8
    r = math.hypot(px, py)
    if kind == "gear":
        angle = math.atan2(py, px)
        outer = 7 if math.cos(angle * 6) > 0.2 else 5.5
        return coverage(outer - r) * coverage(r - 2.2)
    if kind == "search":
        ring = coverage(5 - math.hypot(px + 1.5, py + 1.5)) * coverage(math.hypot(px + 1.5, py + 1.5) - 3)
        handle = 1.0 if 1.5 <= px <= 7 and abs(px - py) <= 1.6 else 0.0
        return max(ring, handle)
    if kind == "plus":
        return 1.0 if (abs(px) <= 1.5 and abs(py) <= 6) or (abs(py) <= 1.5 and abs(px) <= 6) else 0.0
    if kind == "minus":
        return 1.0 if abs(py) <= 1.5 and abs(px) <= 5 else 0.0
    if kind == "cross":
        return 1.0 if (abs(px - py) <= 1.8 or abs(px + py) <= 1.8) and abs(px) <= 5 else 0.0
    if kind == "squares":
        return 1.0 if 1 <= abs(px) <= 6 and 1 <= abs(py) <= 6 else 0.0
    if kind == "info":
        dot = coverage(1.4 - math.hypot(px, py + 4.5))
        stem = 1.0 if abs(px) <= 1.3 and -2 <= py <= 5.5 else 0.0
        return max(dot, stem)
    if kind == "eye":
        lens = coverage(6.5 - math.hypot(px / 1.0, py * 1.8))
        pupil = coverage(2.2 - r)
        rim = lens * coverage(math.hypot(px, py * 1.8) - 5.0)
        return max(rim, pupil)
    if kind == "arrow-up":
        head = -6 <= py <= 0 and abs(px) <= (py + 6)
        stem = 0 <= py <= 6 and abs(px) <= 1.8
        return 1.0 if head or stem else 0.0
    # Triangles pointing along the paging direction.
    dx, dy = {"left": (-1, 0), "right": (1, 0), "up": (0, -1), "down": (0, 1)}[kind]
    along = px * dx + py * dy
    across = abs(px * dy - py * dx)
    return 1.0 if -3.5 <= along <= 3.5 and across <= (3.5 - along) * 0.85 else 0.0


def glyph_image(kind, colour=(255, 255, 255)):
    return lambda x, y: colour + (240 * icon_coverage(kind, x, y),)


# The hover overlay's buttons: 22-point discs, dark and see-through, with the
# same white glyphs; the name balloon: a pale pill 22 points high in three parts.
def overlay_button_pixel(pressed, x, y):
    inside = 10.5 - math.hypot(x + 0.5 - 11, y + 0.5 - 11)
    colour = (20, 20, 24) if pressed else (48, 50, 58)
    colour = mix(colour, (230, 230, 235), coverage(1.2 - abs(inside - 0.6)) * 0.8)
    return colour + (215 * coverage(inside),)


def balloon_pixel(part, x, y):
    h, r = 22, 10.0
    px, py = x + 0.5, y + 0.5
    if part == "fill":
        inside = min(py, h - py)
    else:
        a = px if part == "left" else 10 - px
        inside = r - math.hypot(r - a, py - h / 2.0) if a < r else min(py, h - py)
    colour = mix((252, 250, 230), (236, 232, 200), py / h)
    colour = mix(colour, (120, 118, 100), coverage(1.0 - inside))
    return colour + (245 * coverage(inside),)


def draw_dock_buttons():
    dock = os.path.join(OUT, "Dock")
    horizontal = os.path.join(dock, "Horizontal")
    vertical = os.path.join(dock, "Vertical")
    general = os.path.join(dock, "General")
    overlays = os.path.join(dock, "Overlays")
    for folder in (horizontal, vertical, general, overlays):
        os.makedirs(folder, exist_ok=True)

    def button(folder, name, look, size, corner=None):
        write_png(os.path.join(folder, name + ".png"), size[0], size[1],
                  lambda x, y: dock_button_pixel(look, size, corner, x, y))

    for look in ("Normal", "Pressed", "On"):
        button(horizontal, "LeftButton" + look, look, DOCK_BUTTON_H)
    for look in ("Normal", "Pressed"):
        button(horizontal, "RightButton" + look, look, DOCK_BUTTON_H)
        button(vertical, "RectangularButton" + look, look, DOCK_BUTTON_V)
        button(vertical, "TopRectangularButton" + look, look, DOCK_BUTTON_V)
    for name, corner in (("TopLeftRounded", "top left"), ("TopRightRounded", "top right"),
                         ("BottomLeftRounded", "bottom left"),
                         ("BottomRightRounded", "bottom right")):
        for look in ("Normal", "Pressed"):
            button(vertical, name + "Button" + look, look, DOCK_BUTTON_V, corner)
    button(vertical, "TopRightButtonOn", "On", DOCK_BUTTON_V)
    button(vertical, "TopRightRoundedButtonOn", "On", DOCK_BUTTON_V, "top right")

    for name, kind in (("PreferenceOverlay", "gear"), ("SearchOverlay", "search"),
                       ("AddOverlay", "plus"), ("HUDOverlay", "squares"),
                       ("ScrollLeftOverlay", "left"), ("ScrollRightOverlay", "right"),
                       ("ScrollUpOverlay", "up"), ("ScrollDownOverlay", "down")):
        write_png(os.path.join(general, name + ".png"), 16, 16, glyph_image(kind))
    write_png(os.path.join(general, "LeftBalloon.png"), 10, 22,
              lambda x, y: balloon_pixel("left", x, y))
    write_png(os.path.join(general, "BalloonFill.png"), 1, 22,
              lambda x, y: balloon_pixel("fill", x, y))
    write_png(os.path.join(general, "RightBalloon.png"), 10, 22,
              lambda x, y: balloon_pixel("right", x, y))

    write_png(os.path.join(overlays, "Button.png"), 22, 22,
              lambda x, y: overlay_button_pixel(False, x, y))
    write_png(os.path.join(overlays, "ButtonDown.png"), 22, 22,
              lambda x, y: overlay_button_pixel(True, x, y))
    for name, kind in (("CloseOverlay", "cross"), ("HideOverlay", "minus"),
                       ("ShowOverlay", "eye"), ("PreferencesOverlay", "info"),
                       ("Update", "arrow-up")):
        write_png(os.path.join(overlays, name + ".png"), 16, 16, glyph_image(kind))


def draw_dock_sounds():
    sounds = os.path.join(OUT, "Dock", "Sounds")
    os.makedirs(sounds, exist_ok=True)
    for name, glide, seconds in (("page_up", (700, 900), 0.08), ("page_down", (900, 700), 0.08),
                                 ("showcontrols", (500, 650), 0.06),
                                 ("hidecontrols", (650, 500), 0.06),
                                 ("autoshow", (300, 520), 0.12), ("autohide", (520, 300), 0.12)):
        write_tone(os.path.join(sounds, name + ".wav"), glide, seconds)


def draw_dock_pictures():
    draw_tile_pictures()
    draw_pager_pictures()
    draw_strip_pictures()
    draw_dock_buttons()


def icon_pixel(size, x, y):
    """The application icon: a rounded tile of light and dark triangles, a
    tessellation, with one hexagon of them lifted out in warm colours."""
    u = size / 256.0
    cx, cy = (x + 0.5) / u - 128, (y + 0.5) / u - 128
    half, r = 112.0, 44.0
    qx, qy = max(abs(cx) - (half - r), 0), max(abs(cy) - (half - r), 0)
    if qx or qy:
        inside = r - math.hypot(qx, qy)
    else:
        inside = min(half - abs(cx), half - abs(cy))
    # Triangles of a lattice 48 units wide: rows of height 48*sqrt(3)/2.
    side = 48.0
    h = side * math.sqrt(3) / 2
    row = math.floor((cy + 128) / h)
    fy = ((cy + 128) - row * h) / h
    shift = (row % 2) * side / 2
    col = math.floor((cx + 128 + shift) / (side / 2))
    fx = ((cx + 128 + shift) - col * side / 2) / (side / 2)
    up = (col % 2 == 0) == (fx + fy > 1) if col % 2 == 0 else (fx > fy)
    face = mix((52, 96, 170), (26, 50, 104), (cy + 128) / 256)
    face = mix(face, (255, 255, 255), 0.16 if up else 0.0)
    # The lifted hexagon in the middle.
    hx, hy = abs(cx), abs(cy + 4)
    hexagon = min(62 - (hx * math.sqrt(3) / 2 + hy / 2), 62 - hy)
    warm = mix((250, 190, 70), (225, 110, 40), (cy + 70) / 140)
    warm = mix(warm, (255, 255, 255), 0.22 if up else 0.0)
    face = mix(face, warm, coverage(hexagon / u))
    face = mix(face, (255, 255, 255), coverage((2.5 - abs(hexagon)) / u) * 0.85)
    edge = mix((14, 28, 60), face, coverage((inside - 5) / u))
    return edge + (255 * coverage(inside / u),)


def draw_desktop_icons():
    for size in ICON_SIZES:
        folder = os.path.join(DESKTOP, "icons", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, ICON_NAME + ".png"), size, size,
                  lambda x, y, size=size: icon_pixel(size, x, y))


# The reveal mode's backdrop: a dark tile of faint triangles, the exit
# control (a gear), and a thin bar along the top of the first monitor.
def backdrop_tile_pixel(x, y):
    side = 32.0
    h = side * math.sqrt(3) / 2
    row = math.floor(y / h)
    fy = (y - row * h) / h
    fx = ((x + (row % 2) * side / 2) % side) / side
    light = 6 if (fx * 2 - 1) ** 2 < (1 - fy) ** 2 else 0
    return (12 + light, 14 + light, 20 + light, 150)


def backdrop_gears_pixel(x, y):
    cx, cy = x + 0.5 - 32, y + 0.5 - 32
    r = math.hypot(cx, cy)
    angle = math.atan2(cy, cx)
    teeth = 24 + 4 * (1 if math.cos(angle * 8) > 0.3 else 0)
    body = coverage(teeth - r) * coverage(r - 9)
    face = mix((200, 205, 215), (130, 135, 150), (cy + 32) / 64)
    return face + (230 * body,)


def faux_menu_pixel(part, x, y):
    shade = mix((236, 238, 242), (205, 208, 216), y / 21.0)
    alpha = 235
    if part == "Left" and x < 6:
        alpha *= coverage(x + 0.5 - (6 - math.sqrt(max(0, 36 - (6 - y) ** 2))) if y < 6 else 1)
    if part == "Right" and x > 5:
        alpha *= coverage((6 - math.sqrt(max(0, 36 - (6 - y) ** 2))) - (x - 6) + 0.5 if y < 6 else 1)
    if y == 21:
        shade = (150, 152, 160)
    return shade + (alpha,)


def write_tone(path, frequencies, seconds):
    """A short mono 16-bit tone that glides through the frequencies."""
    rate = 22050
    count = int(rate * seconds)
    frames = bytearray()
    phase = 0.0
    for i in range(count):
        t = i / count
        f = frequencies[0] + (frequencies[1] - frequencies[0]) * t
        phase += 2 * math.pi * f / rate
        envelope = min(1.0, t * 20) * (1 - t) ** 2
        frames += struct.pack("<h", int(12000 * envelope * math.sin(phase)))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(frames))
    with open(path, "wb") as f:
        f.write(header + bytes(frames))


def draw_reveal_pictures():
    write_png(os.path.join(OUT, "BackdropTile.png"), 32, 56, backdrop_tile_pixel)
    write_png(os.path.join(OUT, "BackdropGears.png"), 64, 64, backdrop_gears_pixel)
    for part, width in (("Left", 12), ("Fill", 1), ("Right", 12)):
        write_png(os.path.join(OUT, "BackdropFauxMenu%s.png" % part), width, 22,
                  lambda x, y, part=part: faux_menu_pixel(part, x, y))
    sounds = os.path.join(OUT, "Dock", "Sounds")
    os.makedirs(sounds, exist_ok=True)
    write_tone(os.path.join(sounds, "hud_enter.wav"), (440, 880), 0.25)
    write_tone(os.path.join(sounds, "hud_exit.wav"), (880, 440), 0.25)


# The dock's search box: a dark rounded panel with a magnifier on the left, a
# white text box, a blue search button and a round close box in the corner.
SEARCH_W, SEARCH_H = 392, 86
SEARCH_BOX = (84.0, 34.0, 306.0, 60.0)


def magnifier(cx, cy, radius, width, x, y):
    """Coverage of a magnifying glass: a ring and a handle to the lower right."""
    px, py = x + 0.5, y + 0.5
    ring = width / 2.0 - abs(math.hypot(px - cx, py - cy) - radius)
    # The handle: a thick segment from the ring outwards at 45 degrees.
    ux, uy = math.sqrt(0.5), math.sqrt(0.5)
    dx, dy = px - cx, py - cy
    along = dx * ux + dy * uy
    across = abs(dx * uy - dy * ux)
    handle = -1.0
    if radius <= along <= radius * 2.1:
        handle = width * 0.75 - across
    return coverage(max(ring, handle))


def search_background_pixel(x, y):
    panel = rounded_inside((2.0, 2.0, SEARCH_W - 2.0, SEARCH_H - 2.0), 14.0, x, y)
    shade = mix((70, 74, 82), (28, 30, 36), y / float(SEARCH_H))
    colour = mix(shade, (235, 235, 240), magnifier(42, 42, 13, 5, x, y))
    box = rounded_inside(SEARCH_BOX, 5.0, x, y)
    colour = mix(colour, (255, 255, 255), coverage(box))
    return colour + (235 * coverage(panel),)


def search_focus_pixel(x, y):
    left, top, right, bottom = SEARCH_BOX
    rect = (left - 82 - 3, top - 32 - 3, right - 82 + 3, bottom - 32 + 3)
    ring = min(rounded_inside(rect, 7.0, x, y), 3.0 - rounded_inside(rect, 7.0, x, y))
    return (90, 160, 255, 200 * coverage(ring))


def search_button_pixel(pressed, x, y):
    body = rounded_inside((1.0, 1.0, 47.0, 25.0), 12.0, x, y)
    top, bottom = ((40, 80, 160), (80, 130, 210)) if pressed else ((110, 160, 230), (40, 90, 180))
    colour = mix(top, bottom, y / 26.0)
    colour = mix(colour, (255, 255, 255), magnifier(22, 11.5, 5, 2.2, x, y))
    return colour + (255 * coverage(body),)


def search_close_pixel(look, x, y):
    disc = 8.5 - math.hypot(x + 0.5 - 10, y + 0.5 - 10)
    base = {"REST": (120, 120, 128), "HOVER": (160, 160, 170), "PRESSED": (70, 70, 78)}[look]
    px, py = x + 0.5 - 10, y + 0.5 - 10
    cross = 1.2 - min(abs(px - py), abs(px + py)) / math.sqrt(2)
    if max(abs(px), abs(py)) > 4.2:
        cross = -1.0
    colour = mix(base, (255, 255, 255), coverage(cross))
    return colour + (255 * coverage(disc),)


def draw_search_pictures():
    folder = os.path.join(OUT, "SearchHUD")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "search_hud_bg.png"), SEARCH_W, SEARCH_H,
              search_background_pixel)
    left, top, right, bottom = SEARCH_BOX
    write_png(os.path.join(folder, "search_hud_textbox_FOCUS.png"), int(right - 82 + 6),
              int(bottom - 32 + 6), search_focus_pixel)
    for look, pressed in (("REST", False), ("PRESSED", True)):
        write_png(os.path.join(folder, "search_hud_submit_b_%s.png" % look), 48, 26,
                  lambda x, y, p=pressed: search_button_pixel(p, x, y))
    for look in ("REST", "HOVER", "PRESSED"):
        write_png(os.path.join(folder, "search_hud_close_b_%s.png" % look), 20, 20,
                  lambda x, y, l=look: search_close_pixel(l, x, y))


# The first-run callout: a dark blue speech bubble cut into a top, a middle
# that stretches and a bottom, arrows for the four sides, a faint mark, a
# close box and a three-part button.
OOBE_W = 300
OOBE_PARTS = (("TOP", 40), ("MIDDLE_STRETCHER", 150), ("BOT", 40))
OOBE_H = sum(h for _, h in OOBE_PARTS)
OOBE_FILL = (34, 52, 96)
OOBE_EDGE = (150, 175, 230)


def oobe_bubble_pixel(offset, x, y):
    inside = rounded_inside((1.0, 1.0, OOBE_W - 1.0, OOBE_H - 1.0), 16.0, x, y + offset)
    colour = mix(OOBE_EDGE, OOBE_FILL, coverage(inside - 2))
    return colour + (240 * coverage(inside),)


def oobe_arrow_pixel(side, x, y):
    # A triangle whose tip points away from the bubble.
    if side in ("TOP", "DOWN"):
        along, across, length = x + 0.5 - 12, y + 0.5, 14.0
        if side == "DOWN":
            across = length - across
    else:
        along, across, length = y + 0.5 - 12, x + 0.5, 14.0
        if side == "RIGHT":
            across = length - across
    inside = across * 12.0 / length - abs(along)
    return OOBE_FILL + (240 * coverage(inside),)


def oobe_mark_pixel(x, y):
    ring = 6 - abs(math.hypot(x + 0.5 - 60, y + 0.5 - 60) - 44)
    return (255, 255, 255, 28 * coverage(ring))


def oobe_close_pixel(pressed, x, y):
    return search_close_pixel("PRESSED" if pressed else "REST", x, y)


def oobe_button_pixel(part, x, y):
    shift = {"Left": 0, "Mid": 11, "Right": 12}[part]
    body = rounded_inside((0.5, 0.5, 22.5, 21.5), 10.5, x + shift, y) if part != "Mid" else 10
    colour = mix((120, 170, 240), (50, 95, 190), y / 22.0)
    return colour + (255 * coverage(body),)


def draw_oobe_pictures():
    folder = os.path.join(OUT, "OOBE")
    os.makedirs(folder, exist_ok=True)
    offset = 0
    for name, height in OOBE_PARTS:
        write_png(os.path.join(folder, "OOBE_%s.png" % name), OOBE_W, height,
                  lambda x, y, o=offset: oobe_bubble_pixel(o, x, y))
        offset += height
    for side in ("TOP", "DOWN"):
        write_png(os.path.join(folder, "OOBE_ARROW_%s.png" % side), 24, 14,
                  lambda x, y, s=side: oobe_arrow_pixel(s, x, y))
    for side in ("LEFT", "RIGHT"):
        write_png(os.path.join(folder, "OOBE_ARROW_%s.png" % side), 14, 24,
                  lambda x, y, s=side: oobe_arrow_pixel(s, x, y))
    write_png(os.path.join(folder, "OOBE_P_MARK.png"), 120, 120, oobe_mark_pixel)
    for look, pressed in (("REST", False), ("PRESSED", True)):
        write_png(os.path.join(folder, "CloseBox_%s.png" % look), 20, 20,
                  lambda x, y, p=pressed: oobe_close_pixel(p, x, y))
    for part, width in (("Left", 11), ("Mid", 1), ("Right", 11)):
        write_png(os.path.join(folder, "Button%s.png" % part), width, 22,
                  lambda x, y, p=part: oobe_button_pixel(p, x, y))


def main():
    if "--reveal" in sys.argv[1:]:
        draw_reveal_pictures()
        return 0
    if "--search" in sys.argv[1:]:
        draw_search_pictures()
        draw_oobe_pictures()
        return 0
    if "--icons" in sys.argv[1:]:
        draw_desktop_icons()
        return 0
    os.makedirs(OUT, exist_ok=True)
    draw_button("normalButton", (96, 140, 205), (40, 80, 160), (20, 45, 100))
    draw_button("pressedButton", (30, 60, 130), (70, 110, 180), (15, 35, 85))
    for i in range(3):
        write_png(os.path.join(OUT, "AboutBox-%d.png" % (i + 1)), ABOUT_W, ABOUT_H,
                  lambda x, y, i=i: about_pixel(i, x, y))
    draw_security_pictures()
    draw_dock_pictures()
    draw_search_pictures()
    draw_oobe_pictures()
    draw_reveal_pictures()
    draw_dock_sounds()
    draw_desktop_icons()
    return 0


if __name__ == "__main__":
    sys.exit(main())
