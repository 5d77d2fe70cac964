"""Pictures of an Xvfb screen: the frame buffer Xvfb keeps in a file (-fbdir, XWD format,
32 bits per pixel) read and written as PNG, without any imaging library. The one way the
harness takes screenshots: what the X server shows, as a person would see it."""

import os
import struct
import time
import zlib


class Picture:
    """A screen or a part of it: `rows` of width * 3 bytes, R G B."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def crop(self, x, y, width, height):
        """The part inside the rectangle, clipped to the picture."""
        left, top = max(0, x), max(0, y)
        right, bottom = min(self.width, x + width), min(self.height, y + height)
        if right <= left or bottom <= top:
            return Picture(0, 0, [])
        rows = [row[left * 3:right * 3] for row in self.rows[top:bottom]]
        return Picture(right - left, bottom - top, rows)

    def colours(self):
        return {row[i:i + 3] for row in self.rows for i in range(0, len(row), 3)}

    def light_share(self):
        """The share of pixels brighter than a light grey."""
        light = sum(1 for row in self.rows for i in range(0, len(row), 3) if sum(row[i:i + 3]) > 600)
        return light / max(1, self.width * self.height)

    def __eq__(self, other):
        return isinstance(other, Picture) and self.rows == other.rows

    def save(self, path):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + row for row in self.rows), 6))
        png += chunk(b"IEND", b"")
        with open(path + ".part", "wb") as f:
            f.write(png)
        # Renamed into place: a reader waiting for the file never sees half of it.
        os.replace(path + ".part", path)


def read_xwd(path):
    """The screen in an XWD file."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise ValueError(f"{bits_per_pixel} bits per pixel: only 32 is read")
    offset = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        if byte_order == 0:  # LSBFirst: B G R X
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:  # MSBFirst: X R G B
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(bytes(rgb))
    return Picture(width, height, rows)


def settled(read, area=None, interval=0.2, timeout=5.0):
    """The first picture that equals the one taken `interval` seconds before it (the last
    repaint done), or the last one after `timeout`. Answers (picture, settled)."""
    def take():
        picture = read()
        return picture.crop(*area) if area else picture

    previous = take()
    deadline = time.monotonic() + timeout
    while True:
        time.sleep(interval)
        current = take()
        if current == previous:
            return current, True
        if time.monotonic() > deadline:
            return current, False
        previous = current
