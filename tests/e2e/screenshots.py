"""Screenshots as pictures the tests can read: RGB pixels from ImageMagick's
PPM output, cropping, saving as PNG; and how wide a label drawn correctly is."""

import re
import shutil
import struct
import subprocess
import zlib


class Image:
    """An RGB picture: width, height and three bytes a pixel, rows top down."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError("pixel data does not match %d x %d" % (width, height))
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %d x %d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, width, height):
        if left < 0 or top < 0 or left + width > self.width or top + height > self.height:
            raise IndexError("crop outside the picture")
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Image(width, height, b"".join(rows))

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def parse_ppm(data):
    """A binary PPM (P6) with 8-bit samples, as ImageMagick writes it."""
    fields = []
    position = 0
    while len(fields) < 4:
        match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, position)
        if match is None:
            raise ValueError("not a PPM picture")
        fields.append(match.group(2))
        position = match.end()
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise ValueError("expected an 8-bit P6 picture, got %r with maxval %d" % (magic, maxval))
    position += 1  # the one whitespace byte after maxval
    return Image(width, height, data[position:position + width * height * 3])


def rendered_text_width(text, family="sans", pixels=11):
    """How wide ImageMagick draws the text in the face fontconfig gives for the
    family, at that size in pixels: what a correctly drawn label measures."""
    font = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, check=True,
                          text=True).stdout
    # Debian's ImageMagick 6 under its own name, in case another "convert" is first on PATH.
    convert = shutil.which("convert-im6.q16") or "convert"
    result = subprocess.run([convert, "-density", "72", "-font", font, "-pointsize", str(pixels),
                             "label:" + text, "-trim", "-format", "%w", "info:"],
                            capture_output=True, check=True, text=True)
    return int(result.stdout)
