"""Clipboard writes from a page, read back by another X11 client (xclip)."""
import base64
import struct
import subprocess
import zlib

import pytest

from lettrick import CallError, wait_until


def xclip_out(target=None):
    args = ["xclip", "-selection", "clipboard", "-o"]
    if target:
        args += ["-t", target]
    r = subprocess.run(args, capture_output=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


def make_png(width, height, pixels):
    """An RGBA PNG of rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(data):
    """Width, height and rows of RGBA tuples of an 8-bit RGB or RGBA PNG (any row filters)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert depth == 8 and ctype in (2, 6)
    bpp = 4 if ctype == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + bpp]) + ((255,) if bpp == 3 else ()) for i in range(0, stride, bpp)])
        prev = line
    return width, height, rows


def test_text_written_by_a_page_is_on_the_clipboard(app):
    text = "Grüße ✓ — second line\nthird\tline"
    assert app.plugin("clipboard", "write_text", {"text": text}, label="assistant") is None
    assert wait_until(lambda: xclip_out() == text.encode(), what="the copied text")


def test_an_image_written_by_a_page_is_served_as_png(app):
    pixels = [[(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)],
              [(255, 255, 255, 255), (0, 0, 0, 255), (10, 20, 30, 128)]]
    png = make_png(3, 2, pixels)
    assert app.plugin("clipboard", "write_image", {"png": base64.b64encode(png).decode()}) is None

    targets = wait_until(lambda: xclip_out("TARGETS"), what="the clipboard targets").decode().split()
    assert "image/png" in targets
    width, height, rows = read_png(xclip_out("image/png"))
    assert (width, height) == (3, 2)
    assert rows[0] == pixels[0]
    assert rows[1][:2] == pixels[1][:2]
    assert rows[1][2][3] == 128  # alpha kept


def test_malformed_images_are_refused_and_reading_is_not_granted(app):
    for png, part in (("not base64!", "not valid base64"),
                      (base64.b64encode(b"GIF89a...").decode(), "not a valid PNG")):
        with pytest.raises(CallError) as e:
            app.plugin("clipboard", "write_image", {"png": png})
        assert part in str(e.value)
    for command in ("read_text", "read_image"):
        with pytest.raises(CallError) as e:
            app.plugin("clipboard", command)
        assert "not granted" in str(e.value)
