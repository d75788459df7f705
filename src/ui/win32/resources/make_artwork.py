#!/usr/bin/env python3
"""Draws the module's artwork with no outside library: icon 100 (a box with
an arrow pointing into it, drawn at every size Windows asks for from 100 % to
200 % scaling and at 256 pixels, each entry a PNG image) and bitmap 101 (the
side panel of the start and licence dialogs at twice its 96-DPI size, 184 x
604 for the 61 x 186 dialog-unit holder with the 6 x 13 base units of the
dialog font; 8-bit RLE). The module resamples the bitmap to each holder's
size. Writes qbxsfx.ico and qbxsfx.bmp beside this script; both files are
committed, run this again after changing the drawing."""
import os
import struct
import zlib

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
    # The head: a triangle from y 9 to its tip at 16, traced per pixel so
    # that its edges stay smooth at every size.
    for py in range(int(9 * s), int(16 * s)):
        v = (py + 0.5) / s
        half = 16 - v
        for px in range(size):
            u = abs((px + 0.5) / s - 16)
            if u < half + 0.5:
                img[py][px] = ARROW if u < half - 0.5 and v < 15 else ARROW_EDGE
    return img


ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def png(width, height, rgba_rows):
    """A PNG file of 8-bit RGBA rows; each row takes the filter that
    compresses best on its own."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    raw = bytearray()
    previous = bytes(width * 4)
    for row in rgba_rows:
        row = bytes(row)
        candidates = [bytes([0]) + row,
                      bytes([1]) + bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 255
                                         for i in range(len(row))),
                      bytes([2]) + bytes((row[i] - previous[i]) & 255 for i in range(len(row)))]
        raw += min(candidates, key=lambda c: len(zlib.compress(c, 9)))
        previous = row
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def icon_image(size):
    """One icon entry: the motif as a PNG image (transparent background)."""
    img = draw_box_and_arrow(size)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            c = img[y][x]
            row += bytes((c[0], c[1], c[2], 255)) if c else bytes(4)
        rows.append(row)
    return png(size, size, rows)


def write_icon(path):
    images = [(size, icon_image(size)) for size in ICON_SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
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


def write_bitmap(path, width=184, height=604):
    """A vertical gradient panel with the box motif near the top; 8-bit
    palette, RLE8-compressed so that it costs the module little."""
    motif = draw_box_and_arrow(128)
    palette = []

    def index_of(colour):
        if colour not in palette:
            palette.append(colour)
        return palette.index(colour)

    rules = set(range(200, 202)) | set(range(height - 60, height - 58))
    rows = []
    for y in range(height):
        t = round(y / (height - 1) * 63) / 63  # 64 gradient steps
        base = (int(0x1a + 0x40 * t), int(0x4e + 0x60 * t), int(0x9a + 0x50 * t))
        row = []
        for x in range(width):
            colour = base
            mx, my = x - (width - 128) // 2, y - 48
            if 0 <= mx < 128 and 0 <= my < 128 and motif[my][mx]:
                colour = motif[my][mx]
            # A thin light rule under the motif and one near the bottom.
            if y in rules and 20 <= x < width - 20:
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
