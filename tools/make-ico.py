#!/usr/bin/env python3
"""Packs PNG images of one icon at several sizes into one Windows .ico file.

Usage: make-ico.py OUTPUT.ico IMAGE.png...

Each image must be square, 8 bits per channel, RGB or RGBA, not interlaced. Images of 256 pixels
are stored as PNG, as Windows expects for that size; smaller ones as 32-bit BGRA bitmaps with their
transparency mask, which every version of Windows and wine reads. The entries are ordered by size.
Only the standard library is used."""
import os
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class IconError(Exception):
    pass


def read_png(data, name):
    """The width, height and RGBA rows (bytes of 4 * width each, top row first) of a PNG file."""
    if not data.startswith(PNG_SIGNATURE):
        raise IconError(f"{name}: not a PNG file")
    position = len(PNG_SIGNATURE)
    header = None
    compressed = bytearray()
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if len(body) != length:
            raise IconError(f"{name}: the file is cut short")
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise IconError(f"{name}: no image header")
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise IconError(f"{name}: only 8-bit RGB or RGBA images, not interlaced, are supported")
    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise IconError(f"{name}: the image data has the wrong length")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                upper_left = previous[i - channels] if i >= channels else 0
                guess = left + up - upper_left
                a, b, c = abs(guess - left), abs(guess - up), abs(guess - upper_left)
                nearest = left if a <= b and a <= c else up if b <= c else upper_left
                row[i] = (row[i] + nearest) & 0xFF
            elif kind != 0:
                raise IconError(f"{name}: unknown row filter {kind}")
        previous = row
        if channels == 3:
            row = bytearray(b"".join(bytes(row[x:x + 3]) + b"\xff" for x in range(0, stride, 3)))
        rows.append(bytes(row))
    return width, height, rows


def bitmap_entry(width, height, rows):
    """An icon image as a device-independent bitmap: a header giving twice the height (colour
    rows, then the mask's), the BGRA rows bottom up, then a 1-bit mask set where fully
    transparent, each mask row padded to 32 bits."""
    colour = bytearray()
    mask = bytearray()
    mask_stride = (width + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def make_icon(images):
    """The .ico file for (name, PNG bytes) pairs."""
    entries = []
    for name, data in images:
        width, height, rows = read_png(data, name)
        if width != height or not 1 <= width <= 256:
            raise IconError(f"{name}: {width}x{height}; icons are square, 1 to 256 pixels")
        if any(size == width for size, _ in entries):
            raise IconError(f"{name}: a second image of {width} pixels")
        image = data if width == 256 else bitmap_entry(width, height, rows)
        entries.append((width, image))
    entries.sort()
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    for size, image in entries:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    return directory + b"".join(image for _, image in entries)


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    output, inputs = arguments[0], arguments[1:]
    try:
        images = []
        for name in inputs:
            with open(name, "rb") as source:
                images.append((name, source.read()))
        icon = make_icon(images)
    except (OSError, IconError, zlib.error) as failure:
        print(f"make-ico.py: {failure}", file=sys.stderr)
        return 1
    # Written beside the output and renamed, so that a failed write leaves no partial icon.
    partial = output + ".part"
    try:
        with open(partial, "wb") as target:
            target.write(icon)
        os.replace(partial, output)
    except OSError as failure:
        print(f"make-ico.py: {failure}", file=sys.stderr)
        if os.path.exists(partial):
            os.remove(partial)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
