#!/usr/bin/env python3
"""Draws the tool's pictures: icon 128, the dialog's picture (bitmap 130) and its mask (129).

The picture is a small screen with two panes, a wide one and a narrow one, for the two screen
types. Run it to regenerate the files beside it; the build uses the committed files.
"""
import struct
import sys
from pathlib import Path

FRAME = (64, 64, 72)
SCREEN = (250, 250, 250)
PANE_A = (38, 112, 200)   # original type
PANE_B = (236, 142, 32)   # classic type
STAND = (110, 110, 120)


def screen_picture(size):
    """Pixel rows (top first) of RGB tuples, None where the picture is transparent."""
    px = [[None] * size for _ in range(size)]
    s = size / 20.0

    def box(x0, y0, x1, y1, colour):
        for y in range(round(y0 * s), round(y1 * s)):
            for x in range(round(x0 * s), round(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    box(1, 2, 19, 15, FRAME)      # the monitor's frame
    box(2, 3, 18, 14, SCREEN)     # its screen
    box(3, 4, 12, 13, PANE_A)     # the wide pane
    box(13, 4, 17, 13, PANE_B)    # the narrow pane
    box(8, 15, 12, 17, STAND)     # the neck
    box(5, 17, 15, 19, STAND)     # the foot
    return px


def bmp_file(info_and_bits):
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info_and_bits), 0, 0, 14 + 40 + palette_len(info_and_bits))
    return header + info_and_bits


def palette_len(info_and_bits):
    bits, = struct.unpack_from('<H', info_and_bits, 14)
    used, = struct.unpack_from('<I', info_and_bits, 32)
    if bits > 8:
        return 0
    return 4 * (used or (1 << bits))


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def picture_dib(px):
    """24-bit picture: black where transparent, so that SRCPAINT leaves the target there."""
    size = len(px)
    stride = row_bytes(size, 24)
    data = bytearray()
    for row in reversed(px):
        line = bytearray()
        for c in row:
            r, g, b = c if c else (0, 0, 0)
            line += bytes((b, g, r))
        data += line + b'\0' * (stride - len(line))
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return info + bytes(data)


def mono_rows(px, set_where_transparent):
    size = len(px)
    stride = row_bytes(size, 1)
    data = bytearray()
    for row in reversed(px):
        line = bytearray(stride)
        for x, c in enumerate(row):
            if (c is None) == set_where_transparent:
                line[x // 8] |= 0x80 >> (x % 8)
        data += line
    return bytes(data)


def mask_dib(px):
    """1-bit mask: white where transparent (SRCAND keeps the target), black under the picture."""
    size = len(px)
    data = mono_rows(px, True)
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 1, 0, len(data), 2835, 2835, 2, 2)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    return info + palette + data


def icon_image(size):
    """One 32-bit icon image: BGRA rows, then the AND mask."""
    px = screen_picture(size)
    xor = bytearray()
    for row in reversed(px):
        for c in row:
            if c:
                r, g, b = c
                xor += bytes((b, g, r, 255))
            else:
                xor += bytes((0, 0, 0, 0))
    and_mask = mono_rows(px, True)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return info + bytes(xor) + and_mask


def ico_file(sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b''.join(images)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    px = screen_picture(20)
    (out / 'eyecatch.bmp').write_bytes(bmp_file(picture_dib(px)))
    (out / 'eyecatch_mask.bmp').write_bytes(bmp_file(mask_dib(px)))
    (out / 'PELM28BC.ico').write_bytes(ico_file([32, 16]))


if __name__ == '__main__':
    main()
