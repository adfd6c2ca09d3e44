#!/usr/bin/env python3
"""Draws Quillane's icon and writes it as a .ico with 16x16 and 32x32 images.

A profile card with a red quill across it: renaming a player's profile.
Each pixel is the average of an 8x8 grid of samples, so the small sizes are
smoothed without any imaging library. The output is the same on every run;
the build uses the committed quillane.ico, and this script regenerates it:

    python3 app/resources/make-icon.py [OUT.ico]
"""

import math
import pathlib
import struct
import sys

SAMPLES = 8

CARD = (0xF6, 0xEE, 0xD6)
CARD_EDGE = (0x5A, 0x46, 0x32)
FIGURE = (0x3C, 0x64, 0x9B)
LINES = (0x9A, 0x8C, 0x78)
FEATHER = (0xC0, 0x1E, 0x1E)
FEATHER_DARK = (0x80, 0x10, 0x10)
SHAFT = (0xF0, 0xE0, 0xC8)
NIB = (0x28, 0x28, 0x28)


def rounded_rect(x, y, left, top, right, bottom, radius):
    """True when (x, y) lies inside the rounded rectangle."""
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def along(x, y, ax, ay, bx, by):
    """Position of (x, y) along the segment a-b (0..1) and its distance from the line."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    t = ((x - ax) * dx + (y - ay) * dy) / (length * length)
    d = ((x - ax) * dy - (y - ay) * dx) / length
    return t, d


# The quill runs from its nib at the lower left of the card to a feather tip
# beyond the card's upper right corner.
NIB_AT = (0.30, 0.80)
TIP_AT = (0.96, 0.04)


def quill(x, y, small):
    t, d = along(x, y, *NIB_AT, *TIP_AT)
    if t < 0.0 or t > 1.0:
        return None
    if t < 0.16:
        # The nib: a wedge that narrows to the writing point.
        half = 0.012 + 0.05 * t / 0.16
        return NIB if abs(d) <= half else None
    # The vane: wider on one side, widest two thirds up, closing at the tip.
    u = (t - 0.16) / 0.84
    width = math.sin(math.pi * min(1.0, u * 1.15) ** 0.8) * (0.15 if small else 0.13)
    if d > 0:
        width *= 0.65
    if abs(d) > width:
        return None
    if not small and abs(d) <= 0.014:
        return SHAFT
    # Barbs: darker stripes slanting off the shaft (too fine for 16x16).
    if not small and (t * 14 + abs(d) * 9) % 1.0 < 0.22:
        return FEATHER_DARK
    return FEATHER


def card(x, y, small):
    left, top, right, bottom = 0.04, 0.24, 0.82, 0.86
    if not rounded_rect(x, y, left, top, right, bottom, 0.08):
        return None
    edge = 0.07 if small else 0.045
    if not rounded_rect(x, y, left + edge, top + edge, right - edge, bottom - edge, 0.05):
        return CARD_EDGE
    # The player: a head and shoulders on the left half.
    if (x - 0.24) ** 2 + (y - 0.42) ** 2 <= 0.075 ** 2:
        return FIGURE
    if y >= 0.56 and y <= 0.76 and (x - 0.24) ** 2 / 0.14 ** 2 + (y - 0.68) ** 2 / 0.12 ** 2 <= 1:
        return FIGURE
    # Written lines of the name on the right half (left out at 16x16).
    if not small and 0.44 <= x <= 0.74:
        for row in (0.40, 0.52, 0.64):
            if row <= y <= row + 0.05:
                return LINES
    return CARD


def colour_at(x, y, small):
    return quill(x, y, small) or card(x, y, small)


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    small = size <= 16
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = colour_at(x, y, small)
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        covered += 1
            if covered:
                row.append((r // covered, g // covered, b // covered,
                            covered * 255 // (SAMPLES * SAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    # The mask matters only where alpha is not read (before XP): set = transparent.
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for px, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    return header + colour + bytes(mask)


def ico(sizes):
    images = [icon_image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    here = pathlib.Path(__file__).resolve().parent
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "quillane.ico"
    target.write_bytes(ico([16, 32]))


if __name__ == "__main__":
    main()
