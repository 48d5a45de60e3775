"""Small supersampled drawing layer on top of Pillow.

Shapes are drawn as 8-bit coverage masks at S times the output size and
composited with colours or gradients; the finished picture is reduced by S
with a box filter, which is the only anti-aliasing.
"""
import math

import numpy as np

from PIL import Image, ImageChops, ImageDraw, ImageFilter


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    """Linear mix of two RGB triples, t = 0 gives a."""
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def bezier(p0, p1, p2, p3, steps=24):
    pts = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return pts


def path(*segments):
    """A closed outline from a start point followed by points (lines) and
    3-tuples of points (cubic curves: two controls and the end)."""
    pts = [segments[0]]
    for seg in segments[1:]:
        if isinstance(seg[0], (tuple, list)):
            pts.extend(bezier(pts[-1], *seg))
        else:
            pts.append(seg)
    return pts


def mirror(points, cx):
    """The outline reflected about the vertical line x = cx, reversed so
    that joining it to the original gives a symmetric closed shape."""
    return [(2 * cx - x, y) for x, y in reversed(points)]


class Layer:
    """A coverage mask in output coordinates, drawn at S times the size."""

    def __init__(self, width, height, scale):
        self.s = scale
        self.mask = Image.new("L", (round(width * scale), round(height * scale)), 0)
        self.draw = ImageDraw.Draw(self.mask)

    def _p(self, pts):
        return [(x * self.s, y * self.s) for x, y in pts]

    def poly(self, pts, value=255):
        self.draw.polygon(self._p(pts), fill=value)
        return self

    def ellipse(self, cx, cy, rx, ry, value=255):
        s = self.s
        self.draw.ellipse([(cx - rx) * s, (cy - ry) * s, (cx + rx) * s - 1, (cy + ry) * s - 1], fill=value)
        return self

    def circle(self, cx, cy, r, value=255):
        return self.ellipse(cx, cy, r, r, value)

    def rect(self, x0, y0, x1, y1, radius=0, value=255):
        s = self.s
        box = [x0 * s, y0 * s, x1 * s - 1, y1 * s - 1]
        if radius > 0:
            self.draw.rounded_rectangle(box, radius=radius * s, fill=value)
        else:
            self.draw.rectangle(box, fill=value)
        return self

    def line(self, pts, width, value=255):
        s = self.s
        self.draw.line(self._p(pts), fill=value, width=max(1, round(width * s)), joint="curve")
        r = width / 2
        for x, y in (pts[0], pts[-1]):
            self.ellipse(x, y, r, r, value)
        return self

    def ring(self, cx, cy, r, width, value=255):
        s = self.s
        self.draw.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s - 1, (cy + r) * s - 1],
                          outline=value, width=max(1, round(width * s)))
        return self

    def _combine(self, op, other):
        self.mask = op(self.mask, other.mask)
        self.draw = ImageDraw.Draw(self.mask)
        return self

    def cut(self, other):
        """Removes another layer's coverage from this one."""
        return self._combine(ImageChops.subtract, other)

    def keep(self, other):
        """Keeps only what lies inside another layer."""
        return self._combine(ImageChops.multiply, other)

    def add(self, other):
        return self._combine(ImageChops.lighter, other)

    def _derived(self, mask):
        out = Layer.__new__(Layer)
        out.s = self.s
        out.mask = mask
        out.draw = ImageDraw.Draw(mask)
        return out

    def blurred(self, radius):
        return self._derived(self.mask.filter(ImageFilter.GaussianBlur(radius * self.s)))

    def faded(self, opacity):
        return self._derived(self.mask.point(lambda v: round(v * opacity)))

    def reduced(self):
        """The coverage at output size (box filter)."""
        return self.mask.reduce(self.s)


class Canvas:
    """An RGB picture drawn at S times its output size."""

    def __init__(self, width, height, scale, background=(0, 0, 0)):
        self.w, self.h, self.s = width, height, scale
        self.img = Image.new("RGB", (width * scale, height * scale), background)

    def layer(self):
        return Layer(self.w, self.h, self.s)

    def fill(self, layer, colour, opacity=1.0):
        mask = layer.mask if opacity >= 1 else layer.faded(opacity).mask
        self.img.paste(colour, (0, 0), mask)

    def paint(self, layer, picture, opacity=1.0):
        """Composites a full-size picture (such as a gradient) through a layer."""
        mask = layer.mask if opacity >= 1 else layer.faded(opacity).mask
        self.img.paste(picture, (0, 0), mask)

    def linear(self, first, last, t0=0.0, t1=None, x_axis=False):
        """A full-size gradient from first (at t0) to last (at t1) along y,
        or along x when x_axis is set."""
        n = self.w if x_axis else self.h
        t1 = n if t1 is None else t1
        length = self.img.width if x_axis else self.img.height
        t = (np.arange(length) / self.s + 0.5 / self.s - t0) / max(1e-6, t1 - t0)
        t = np.clip(t, 0.0, 1.0)[:, None]
        row = (np.array(first, float) * (1 - t) + np.array(last, float) * t).round().astype(np.uint8)
        if x_axis:
            data = np.broadcast_to(row[None, :, :], (self.img.height, length, 3))
        else:
            data = np.broadcast_to(row[:, None, :], (length, self.img.width, 3))
        return Image.fromarray(np.ascontiguousarray(data), "RGB")

    def radial(self, cx, cy, radius, inner, outer, ry=None):
        """A full-size radial (or elliptical) gradient, inner at the centre
        and outer from the radius on."""
        ry = radius if ry is None else ry
        s = self.s
        ys = (np.arange(self.img.height) + 0.5) / s - cy
        xs = (np.arange(self.img.width) + 0.5) / s - cx
        d = np.sqrt((xs[None, :] / radius) ** 2 + (ys[:, None] / ry) ** 2)
        t = np.clip(d, 0.0, 1.0)[:, :, None]
        data = np.array(inner, float) * (1 - t) + np.array(outer, float) * t
        return Image.fromarray(data.round().astype(np.uint8), "RGB")

    def result(self):
        return self.img.reduce(self.s)


def rotate(points, cx, cy, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * ca - (y - cy) * sa, cy + (x - cx) * sa + (y - cy) * ca) for x, y in points]
