"""What a saved PNG picture shows: its alpha channel, read without an image library.

The program's screenshots are 8-bit RGB or RGBA PNG files without interlacing; a transparent
screenshot leaves every pixel that nothing was drawn on at alpha 0.
"""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(kind, line, above, step):
    if kind == 0:
        return line
    if kind == 2:
        return bytearray(map(lambda x, b: (x + b) & 255, line, above))
    out = bytearray(line)
    for i in range(len(out)):
        a = out[i - step] if i >= step else 0
        c = above[i - step] if i >= step else 0
        if kind == 1:
            out[i] = (out[i] + a) & 255
        elif kind == 3:
            out[i] = (out[i] + ((a + above[i]) >> 1)) & 255
        elif kind == 4:
            out[i] = (out[i] + _paeth(a, above[i], c)) & 255
        else:
            raise ValueError(f"PNG filter {kind}")
    return out


def png_alpha(path):
    """Answers (width, height, alpha): one alpha byte per pixel, row by row; an RGB picture is
    opaque everywhere."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != SIGNATURE:
        raise ValueError(f"{path} is not a PNG")
    at, idat, header = 8, [], None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    if channels == 3:
        return width, height, bytes([255]) * (width * height)
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    above = bytearray(stride)
    alpha = bytearray()
    for y in range(height):
        start = y * (stride + 1)
        above = _unfilter(raw[start], raw[start + 1:start + 1 + stride], above, channels)
        alpha += above[3::4]
    return width, height, bytes(alpha)


def drawn_share(alpha):
    """The share of pixels that something was drawn on."""
    return (len(alpha) - alpha.count(0)) / max(1, len(alpha))


def outline_change(first, second):
    """The share of pixels drawn in one picture and not in the other (pictures of one size)."""
    return sum(1 for a, b in zip(first, second) if (a == 0) != (b == 0)) / max(1, len(first))
