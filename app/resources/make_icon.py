#!/usr/bin/env python3
"""Draws the patcher's application icon and writes it as a multi-size .ico file.

The drawing: a blue archive block with three stripes of data, and an orange patch disc with a
white plus over its lower right corner. Each size is drawn anew from the shapes (4 x 4 samples
per pixel), so the small ones stay sharp. Python's standard library only.

    make_icon.py OUTPUT.ico
"""
import struct
import sys

SIZES = (16, 24, 32, 48)
SAMPLES = 4

BLOCK = (0x2B, 0x5C, 0xA8)
STRIPE = (0xD8, 0xE6, 0xF8)
PATCH = (0xF0, 0x8A, 0x24)
PLUS = (0xFF, 0xFF, 0xFF)


def in_rounded_box(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def color_at(x, y):
    """The drawing on the unit square, (0, 0) top left; None where it is transparent."""
    px, py, pr = 0.70, 0.70, 0.28
    if (x - px) ** 2 + (y - py) ** 2 <= pr**2:
        arm, bar = 0.17, 0.055
        if (abs(x - px) <= arm and abs(y - py) <= bar) or (abs(x - px) <= bar and abs(y - py) <= arm):
            return PLUS
        return PATCH
    if in_rounded_box(x, y, 0.06, 0.10, 0.80, 0.86, 0.10):
        for top in (0.24, 0.42, 0.60):
            if top <= y <= top + 0.08 and 0.18 <= x <= 0.68:
                return STRIPE
        return BLOCK
    return None


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            r = g = b = covered = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    c = color_at((i + (si + 0.5) / SAMPLES) / size, (j + (sj + 0.5) / SAMPLES) / size)
                    if c:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row.append((r // covered, g // covered, b // covered, 255 * covered // SAMPLES**2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    """One image of an .ico: a 32-bit bottom-up DIB with its AND mask (BITMAPINFOHEADER first)."""
    rows = render(size)
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + pixels + mask


def ico_file(sizes):
    images = [icon_image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(ico_file(SIZES))


if __name__ == "__main__":
    main()
