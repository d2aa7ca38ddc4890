#!/usr/bin/env python3
"""Writes the seed corpus of the image fuzz target: small pictures of every
format and of the variants the decoders branch on. The first byte of each
seed picks the decoder (0 sniffs, 1 PNG, 2 JPEG, 3 GIF, 4 BMP, 5 ICO)."""
import os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))
out_dir = os.path.join(here, "corpus", "image")
data_dir = os.path.join(here, "..", "gfx", "data")


def png(w, h, color_type, depth, rows, extra=b"", interlace=0):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def dib(w, h, bpp, pixels, compression=0, palette=b"", masks=b""):
    colors = len(palette) // 4
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, len(pixels), 2835, 2835, colors, 0) + masks + palette + pixels


def bmp(d):
    hsize = struct.unpack("<I", d[:4])[0]
    bpp = struct.unpack("<H", d[14:16])[0]
    colors = struct.unpack("<I", d[32:36])[0] or ((1 << bpp) if bpp <= 8 else 0)
    masks = 12 if struct.unpack("<I", d[16:20])[0] == 3 else 0
    offset = 14 + hsize + masks + 4 * colors
    return b"BM" + struct.pack("<IHHI", 14 + len(d), 0, 0, offset) + d


def ico(entries):
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for e in entries:
        out += struct.pack("<BBBBHHII", 2, 2, 0, 0, 1, 32, len(e), offset + len(body))
        body += e
    return out + body


def gif(w, h, pixels, frames=1):
    # Code size 2 with a clear code before every two pixels keeps codes 3 bits wide.
    def lzw(px):
        bits, nbits, out = 0, 0, bytearray()
        def put(code):
            nonlocal bits, nbits
            bits |= code << nbits
            nbits += 3
            while nbits >= 8:
                out.append(bits & 0xFF); bits >>= 8; nbits -= 8
        for i, p in enumerate(px):
            if i % 2 == 0: put(4)
            put(p)
        put(5)
        if nbits: out.append(bits & 0xFF)
        return bytes(out)
    data = lzw(pixels)
    palette = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x81, 0, 0) + palette
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x02\x00\x00"
    for f in range(frames):
        out += b"\x21\xf9\x04" + bytes([(2 if f else 1) << 2 | 1, 10, 0, 3, 0])
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0x40 if f else 0)
        out += b"\x02" + bytes([len(data)]) + data + b"\x00"
    return out + b"\x3b"


seeds = {}
rgba = png(2, 2, 6, 8, [bytes([255, 0, 0, 255, 0, 255, 0, 128]), bytes([0, 0, 255, 0, 255, 255, 255, 255])])
seeds["png-rgba"] = b"\1" + rgba
seeds["png-sniffed"] = b"\0" + rgba
seeds["png-palette-interlaced"] = b"\1" + png(3, 3, 3, 2, [b"\x1b", b"\x6c", b"\xe4"],
    png_chunk(b"PLTE", bytes(range(12))) + png_chunk(b"tRNS", b"\x00\x80"), interlace=1)
seeds["png-gray16"] = b"\1" + png(2, 1, 0, 16, [b"\x12\x34\xff\xff"], png_chunk(b"gAMA", struct.pack(">I", 45455)))
seeds["png-gray-alpha"] = b"\1" + png(1, 2, 4, 8, [b"\x80\x40", b"\x10\xff"])
with open(os.path.join(data_dir, "halves.jpg"), "rb") as f:
    seeds["jpeg-halves"] = b"\2" + f.read()
with open(os.path.join(data_dir, "anim4.gif"), "rb") as f:
    anim = f.read()
seeds["gif-anim4"] = b"\3" + anim
seeds["gif-sniffed"] = b"\0" + anim
seeds["gif-two-frames"] = b"\3" + gif(3, 2, [0, 1, 2, 3, 2, 1], frames=2)
seeds["bmp-24"] = b"\4" + bmp(dib(2, 2, 24, bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0])))
seeds["bmp-sniffed"] = b"\0" + seeds["bmp-24"][1:]
pal4 = bytes([0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0])
seeds["bmp-rle8"] = b"\4" + bmp(dib(4, 3, 8, bytes([2, 1, 0, 3, 1, 2, 0, 0, 0, 2, 1, 1, 0, 0, 2, 3, 0, 1]), 1, pal4))
seeds["bmp-rle4"] = b"\4" + bmp(dib(4, 2, 4, bytes([4, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1]), 2, pal4))
seeds["bmp-1bit-topdown"] = b"\4" + bmp(dib(9, -2, 1, bytes([0xAA, 0x80, 0, 0, 0x55, 0x00, 0, 0]), 0, pal4[:8]))
seeds["bmp-bitfields32"] = b"\4" + bmp(dib(2, 1, 32, bytes([1, 2, 3, 4, 5, 6, 7, 8]), 3, b"",
    struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)))
seeds["bmp-alphabitfields"] = b"\4" + b"BM" + struct.pack("<IHHI", 14 + 56 + 8, 0, 0, 14 + 56) + struct.pack(
    "<IiiHHIIiiII", 40, 2, 1, 1, 32, 6, 8, 0, 0, 0, 0) + struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + bytes(range(8))
v4 = struct.pack("<IiiHHIIiiII", 108, 1, 1, 1, 32, 3, 4, 0, 0, 0, 0) + struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
v4 += b"BGRs" + bytes(48)
seeds["bmp-v4-header"] = b"\4" + b"BM" + struct.pack("<IHHI", 14 + len(v4) + 4, 0, 0, 14 + len(v4)) + v4 + b"\x10\x20\x30\x80"
seeds["bmp-16"] = b"\4" + bmp(dib(2, 1, 16, bytes([0x1f, 0x7c, 0xe0, 0x03])))
icon_dib = dib(2, 4, 32, bytes([0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 128, 9, 9, 9, 255]) + bytes([0x40, 0, 0, 0, 0x80, 0, 0, 0]))
seeds["ico-dib"] = b"\5" + ico([icon_dib])
seeds["ico-png-and-dib"] = b"\5" + ico([rgba, icon_dib])
seeds["ico-sniffed"] = b"\0" + ico([icon_dib])

os.makedirs(out_dir, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
