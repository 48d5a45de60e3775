"""The app mark: an hourglass between two caps, its sand mostly run through.

The shapes are described once in the 23 x 36 cell of the menu-bar mark; the
112 x 112 picture draws the same shapes scaled onto a dark rounded tile.
"""
from PIL import Image

from .raster import Canvas, Layer, hex_rgb, path, mirror

W, H = 23, 36
CX = W / 2


def _shapes(layer_of, k=1.0, dx=0.0, dy=0.0):
    """The mark's parts as layers: caps, glass and sand. Coordinates are
    those of the 23 x 36 cell, mapped by x * k + dx, y * k + dy."""
    def T(pts):
        return [(x * k + dx, y * k + dy) for x, y in pts]

    caps = layer_of()
    for y0 in (1.0, 31.0):
        caps.rect(0 * k + dx, y0 * k + dy, W * k + dx, (y0 + 4) * k + dy, radius=1.6 * k)

    # the glass: two bulbs meeting at a narrow neck, drawn as an outline
    def bulbs(half_top, half_neck, inset):
        top, neck, bottom = 5.0 + inset * 0.6, 18.0, 31.0 - inset * 0.6
        left = path((CX - half_top, top),
                    ((CX - half_top, top + 6.2), (CX - half_neck - 0.4, neck - 3.0), (CX - half_neck, neck)),
                    ((CX - half_neck - 0.4, neck + 3.0), (CX - half_top, bottom - 6.2), (CX - half_top, bottom)))
        return left + mirror(left, CX)

    glass = layer_of().poly(T(bulbs(10.0, 3.0, 0.0)))
    glass.cut(layer_of().poly(T(bulbs(6.4, 0.9, 1.8))))

    sand = layer_of()
    # what is left above the neck
    sand.poly(T([(CX - 3.6, 13.0), (CX + 3.6, 13.0), (CX + 0.9, 17.2), (CX - 0.9, 17.2)]))
    # the stream through the neck
    sand.rect(CX * k + dx - 0.55 * k, 16.5 * k + dy, CX * k + dx + 0.55 * k, 24.5 * k + dy)
    # the heap below
    heap = path((CX - 7.2, 30.6), ((CX - 5.5, 26.0), (CX - 2.5, 23.6), (CX, 23.4)),
                ((CX + 2.5, 23.6), (CX + 5.5, 26.0), (CX + 7.2, 30.6)))
    sand.poly(T(heap))
    return caps, glass, sand


def menu_bar_mark():
    """Coverage, 23 x 36: the mark filling its cell."""
    s = 16
    caps, glass, sand = _shapes(lambda: Layer(W, H, s))
    caps.add(glass).add(sand)
    return caps.reduced()


BONE = hex_rgb("#f3e9da")
AMBER = hex_rgb("#e8a33d")
AMBER_2 = hex_rgb("#f4c06e")


def app_mark(size=112):
    """RGBA, size x size: the mark in bone and amber on a dark rounded tile."""
    s = 8
    canvas = Canvas(size, size, s, hex_rgb("#120e12"))
    tile = canvas.layer().rect(0, 0, size, size, radius=size * 0.23)
    canvas.paint(tile, canvas.linear(hex_rgb("#2b2026"), hex_rgb("#140f13")))
    glow = canvas.layer().circle(size / 2, size * 0.62, size * 0.34).blurred(size * 0.12)
    canvas.fill(glow.keep(tile), AMBER, 0.22)
    rim = canvas.layer().rect(0, 0, size, size, radius=size * 0.23)
    rim.cut(canvas.layer().rect(1.2, 1.2, size - 1.2, size - 1.2, radius=size * 0.23 - 1.2))
    canvas.fill(rim, hex_rgb("#3a2c2c"))

    k = size * 0.66 / H
    dx, dy = size / 2 - CX * k, size / 2 - H / 2 * k
    caps, glass, sand = _shapes(canvas.layer, k, dx, dy)
    canvas.fill(glass, BONE)
    canvas.paint(sand, canvas.linear(AMBER_2, AMBER, dy + 13 * k, dy + 31 * k))
    canvas.fill(caps, BONE)
    rgb = canvas.result()
    alpha = tile.reduced()
    out = rgb.convert("RGBA")
    out.putalpha(alpha)
    return out


def as_black_rgba(coverage):
    """A coverage mask as black RGBA, the coverage in alpha."""
    out = Image.new("RGBA", coverage.size, (0, 0, 0, 0))
    out.putalpha(coverage)
    return out
