#!/usr/bin/env python3
"""Writes the program's icon as a Windows .ico with every size Windows asks
for (16 to 256 pixels): the picture that src/forms/ProgramPicture.h describes
(the windows draw the same one), each size drawn anew with 4x4 samples a
pixel for smooth edges.
Sizes below 256 are 32-bit bitmaps with a mask, which every Windows reads;
256 is a PNG, as Windows keeps it. Usage: program_icon.py PICTURE.h OUT.ico"""

import re
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
SAMPLES = 4


def described(header):
    """The picture's values by name, from its lines `inline constexpr T kName = value;`."""
    values = {}
    for name, value in re.findall(r"inline constexpr [\w:<>, ]+ (k\w+) = ([^;]+);", header):
        numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", value)]
        values[name] = numbers if "{" in value else numbers[0]
    needed = ("kGrid", "kBodyColour", "kBody", "kBodyRadius", "kScreenColour", "kScreen", "kBarColour",
              "kBarsLeft", "kBarsTop", "kBarsBottom", "kBarUnit", "kBarSpace", "kBarWidths")
    missing = [name for name in needed if name not in values]
    if missing:
        sys.exit("program_icon.py: the picture lacks " + ", ".join(missing))
    return values


def shapes(picture):
    """(colour, test of a point in grid units) from back to front."""

    def colour(name):
        return tuple(int(v) for v in picture[name])

    def rounded(x, y):
        left, top, right, bottom = picture["kBody"]
        radius = picture["kBodyRadius"]
        if not (left <= x < right and top <= y < bottom):
            return False
        dx = max(left + radius - x, 0.0, x - (right - radius))
        dy = max(top + radius - y, 0.0, y - (bottom - radius))
        return dx * dx + dy * dy <= radius * radius

    def box(left, top, right, bottom):
        return lambda x, y: left <= x < right and top <= y < bottom

    drawn = [(colour("kBodyColour"), rounded), (colour("kScreenColour"), box(*picture["kScreen"]))]
    left = picture["kBarsLeft"]
    for i, units in enumerate(picture["kBarWidths"]):
        width = units * picture["kBarUnit"]
        if i % 2 == 0:
            drawn.append((colour("kBarColour"), box(left, picture["kBarsTop"], left + width, picture["kBarsBottom"])))
        left += width + picture["kBarSpace"]
    return drawn


def draw(picture, size):
    """Rows of (r, g, b, a) from the top."""
    drawn = shapes(picture)
    grid = picture["kGrid"]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * grid / size
                    y = (py + (sy + 0.5) / SAMPLES) * grid / size
                    colour = None
                    for fill, inside in drawn:
                        if inside(x, y):
                            colour = fill
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered:
                row.append((r // covered, g // covered, b // covered, 255 * covered // (SAMPLES * SAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap(rows):
    """A 32-bit DIB as an icon holds it: header, pixels bottom-up, then the mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: program_icon.py PICTURE.h OUT.ico")
    with open(sys.argv[1], encoding="utf-8") as header:
        picture = described(header.read())
    images = [png(draw(picture, size)) if size == 256 else bitmap(draw(picture, size)) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as out:
        out.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
