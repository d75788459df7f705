#!/usr/bin/env python3
"""Draws the module's artwork with no outside library: icon 100 (a box with
an arrow pointing into it, 16x16 and 32x32, 32-bit colour with a mask) and
bitmap 101 (the start dialog's side panel, 88x276, 8-bit RLE; it fits the 61 x 186 dialog-unit holder). Writes
qbxsfx.ico and qbxsfx.bmp beside this script; both files are committed, run
this again after changing the drawing."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

BOX_DARK = (0x6b, 0x45, 0x1f)
BOX_LIGHT = (0xc8, 0x96, 0x5a)
BOX_TOP = (0xe0, 0xb4, 0x78)
ARROW = (0x1c, 0x6c, 0xc8)
ARROW_EDGE = (0x0c, 0x3a, 0x78)


def draw_box_and_arrow(size):
    """RGBA rows (top row first) of the icon motif at size x size."""
    s = size / 32.0
    img = [[None] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    img[y][x] = colour

    # The box: front face, top rim, darker outline.
    fill(4, 15, 28, 30, BOX_DARK)
    fill(5, 16, 27, 29, BOX_LIGHT)
    fill(4, 12, 28, 16, BOX_DARK)
    fill(5, 13, 27, 15, BOX_TOP)
    fill(14, 16, 18, 29, BOX_DARK)  # tape down the middle
    # The arrow pointing down into the box.
    fill(13, 1, 19, 10, ARROW_EDGE)
    fill(14, 1, 18, 10, ARROW)
    for row in range(7):
        y = 9 + row
        half = 7 - row
        fill(16 - half - 0.5, y, 16 + half + 0.5, y + 1, ARROW_EDGE)
        if half > 1:
            fill(16 - half + 0.5, y, 16 + half - 0.5, y + 1, ARROW)
    return img


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA bottom-up, AND mask."""
    img = draw_box_and_arrow(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            c = img[y][x]
            pixels += bytes((c[2], c[1], c[0], 255)) if c else b'\0\0\0\0'
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if img[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def write_icon(path):
    images = [(16, icon_image(16)), (32, icon_image(32))]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


def rle8(indices):
    """One row in BI_RLE8 encoding (runs only), with its end-of-line code."""
    out = bytearray()
    x = 0
    while x < len(indices):
        run = 1
        while x + run < len(indices) and run < 255 and indices[x + run] == indices[x]:
            run += 1
        out += bytes((run, indices[x]))
        x += run
    return out + b'\0\0'


def write_bitmap(path, width=88, height=276):
    """A vertical gradient panel with the box motif near the top; 8-bit
    palette, RLE8-compressed so that it costs the module little."""
    motif = draw_box_and_arrow(64)
    palette = []

    def index_of(colour):
        if colour not in palette:
            palette.append(colour)
        return palette.index(colour)

    rows = []
    for y in range(height):
        t = round(y / (height - 1) * 31) / 31  # 32 gradient steps
        base = (int(0x1a + 0x40 * t), int(0x4e + 0x60 * t), int(0x9a + 0x50 * t))
        row = []
        for x in range(width):
            colour = base
            mx, my = x - (width - 64) // 2, y - 24
            if 0 <= mx < 64 and 0 <= my < 64 and motif[my][mx]:
                colour = motif[my][mx]
            # A thin light rule under the motif and one near the bottom.
            if y in (100, height - 30) and 10 <= x < width - 10:
                colour = (0xe8, 0xf0, 0xff)
            row.append(index_of(colour))
        rows.append(row)
    assert len(palette) <= 256
    data = bytearray()
    for row in reversed(rows):
        data += rle8(row)
    data[-2:] = b'\0\1'  # the last end-of-line becomes end-of-bitmap
    colours = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 1, len(data), 2835, 2835,
                       len(palette), len(palette))
    offset = 14 + len(info) + len(colours)
    header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(header + info + colours + data)


if __name__ == '__main__':
    write_icon(os.path.join(HERE, 'qbxsfx.ico'))
    write_bitmap(os.path.join(HERE, 'qbxsfx.bmp'))
