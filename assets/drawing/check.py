"""Checks the written pictures against the sizes, channels and ink places
that the program relies on."""
import os
import struct
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

from . import hunters


def _ihdr(path):
    with open(path, "rb") as f:
        data = f.read(33)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, colour, interlace


def _span(flags):
    idx = np.nonzero(flags)[0]
    return (int(idx[0]), int(idx[-1])) if len(idx) else None


class Checker:
    def __init__(self, root):
        self.root = root
        self.problems = []

    def expect(self, ok, text):
        if not ok:
            self.problems.append(text)
        return ok

    def png(self, rel, width, height):
        """An 8-bit RGBA PNG, not interlaced, of the given size; its pixels."""
        path = os.path.join(self.root, rel)
        if not self.expect(os.path.exists(path), f"{rel}: missing"):
            return None
        head = _ihdr(path)
        if not self.expect(head is not None, f"{rel}: not a PNG"):
            return None
        self.expect(head[:2] == (width, height), f"{rel}: {head[0]} x {head[1]}, want {width} x {height}")
        self.expect(head[2] == 8 and head[3] == 6, f"{rel}: bit depth {head[2]}, colour type {head[3]}, want 8-bit RGBA")
        self.expect(head[4] == 0, f"{rel}: interlaced")
        return np.array(Image.open(path).convert("RGBA"))

    def black(self, rel, px):
        self.expect(not px[:, :, :3].any(), f"{rel}: colour channels are not all black")

    def ink(self, rel, alpha, cols, rows):
        self.expect(_span(alpha.any(axis=0)) == cols, f"{rel}: inked columns {_span(alpha.any(axis=0))}, want {cols}")
        self.expect(_span(alpha.any(axis=1)) == rows, f"{rel}: inked rows {_span(alpha.any(axis=1))}, want {rows}")


def run(root):
    c = Checker(root)

    px = c.png("menubar/mark.png", 23, 36)
    if px is not None:
        c.black("menubar/mark.png", px)
        a = px[:, :, 3]
        c.expect(_span(a.any(axis=0)) == (0, 22), "menubar/mark.png: the mark does not fill the cell's width")

    px = c.png("menubar/digits.png", 198, 36)
    if px is not None:
        c.black("menubar/digits.png", px)
        a = px[:, :, 3]
        c.expect(_span(a.any(axis=1)) == (8, 28), f"menubar/digits.png: inked rows {_span(a.any(axis=1))}, want 8..28")
        for d in range(10):
            cell = a[:, d * 18:(d + 1) * 18]
            cols = _span(cell.any(axis=0))
            c.expect(cols is not None and cols[0] >= 1 and cols[1] <= 16,
                     f"menubar/digits.png: digit {d} inked on columns {cols}, want within 1..16")
        colon = _span(a[:, 180:198].any(axis=0))
        c.expect(colon == (6, 10), f"menubar/digits.png: colon on columns {colon}, want 6..10 (start 6, width 5)")

    px = c.png("menubar/paused.png", 93, 36)
    if px is not None:
        c.black("menubar/paused.png", px)
        c.ink("menubar/paused.png", px[:, :, 3], (2, 90), (9, 28))

    names = hunters.names()
    path = os.path.join(root, "menubar/faces.txt")
    if c.expect(os.path.exists(path), "menubar/faces.txt: missing"):
        data = open(path, "rb").read()
        c.expect(len(data) == 782, f"menubar/faces.txt: {len(data)} bytes, want 782")
        c.expect(data == "".join(n + "\n" for n in names).encode(), "menubar/faces.txt: names differ")
        c.expect(len(data.split(b"\n")) - 1 == 39, "menubar/faces.txt: not 39 lines")

    px = c.png("menubar/faces.png", 26 * 39, 26)
    if px is not None:
        c.expect((px[:, :, 3] == 255).all(), "menubar/faces.png: not opaque")

    px = c.png("art/mark.png", 112, 112)

    for name in names:
        rel = f"art/portraits/{name}.jpg"
        path = os.path.join(root, rel)
        if not c.expect(os.path.exists(path), f"{rel}: missing"):
            continue
        img = Image.open(path)
        c.expect(img.format == "JPEG" and img.size == (480, 480), f"{rel}: {img.format} {img.size}")
        c.expect(bool(img.info.get("progressive") or img.info.get("progression")), f"{rel}: not progressive")
        c.expect(img.mode == "RGB", f"{rel}: mode {img.mode}")
    extra = set(os.listdir(os.path.join(root, "art/portraits"))) - {n + ".jpg" for n in names}
    c.expect(not extra, f"art/portraits: unexpected files {sorted(extra)}")
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        rel = "../config/icons/" + ("128x128@2x.png" if size == 256 else f"{size}x{size}.png")
        px = c.png(rel, size, size)
        if px is not None:
            c.expect(px[0, 0, 3] == 0 and px[size // 2, size // 2, 3] == 255, f"{rel}: not a tile with round corners")
    for rel, size in (("../config/icons/scalable.svg", "128"), ("../config/icons/symbolic.svg", "16")):
        path = os.path.join(root, rel)
        if not c.expect(os.path.exists(path), f"{rel}: missing"):
            continue
        svg = ET.parse(path).getroot()
        c.expect(svg.get("width") == size and svg.get("height") == size and svg.get("viewBox") == f"0 0 {size} {size}",
                 f"{rel}: not a square of {size}")
    path = os.path.join(root, "../config/icons/symbolic.svg")
    if os.path.exists(path):
        # Desktops recolour a symbolic icon's paths; anything else keeps its own colour.
        shapes = [e for e in ET.parse(path).getroot().iter() if not e.tag.endswith(("}svg", "}style"))]
        c.expect(shapes and all(e.tag.endswith("}path") and e.get("fill") == "currentColor" for e in shapes),
                 "../config/icons/symbolic.svg: holds more than recolourable paths")
    return c.problems
