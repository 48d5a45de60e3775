"""The app mark: an hourglass between two caps, its sand mostly run through.

The shapes are described once in the 23 x 36 cell of the menu-bar mark; the
app mark draws the same shapes scaled onto a dark rounded tile, as a picture
of any size or as SVG, and the symbolic icon as one ink in SVG.
"""
from PIL import Image

from . import vector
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
TILE_TOP, TILE_BOTTOM = hex_rgb("#2b2026"), hex_rgb("#140f13")
RIM = hex_rgb("#3a2c2c")
RIM_WIDTH = 1.2
GLOW_OPACITY = 0.22
# The symbolic icon's ink before the desktop recolours it.
SYMBOLIC_INK = "#2e3436"


class Tile:
    """Where the parts of the app mark lie on a tile of `size` pixels."""

    def __init__(self, size):
        self.size = size
        self.radius = size * 0.23
        self.glow = (size / 2, size * 0.62, size * 0.34)
        self.blur = size * 0.12
        self.k = size * 0.66 / H
        self.dx, self.dy = size / 2 - CX * self.k, size / 2 - H / 2 * self.k
        # the sand's gradient runs from the top of what is left above the neck to the bottom cap
        self.sand_from, self.sand_to = self.dy + 13 * self.k, self.dy + 31 * self.k

    def outline(self, layer):
        return layer.rect(0, 0, self.size, self.size, radius=self.radius)

    def rim(self, layer_of):
        inset = RIM_WIDTH
        rim = self.outline(layer_of())
        return rim.cut(layer_of().rect(inset, inset, self.size - inset, self.size - inset, radius=self.radius - inset))

    def shapes(self, layer_of):
        return _shapes(layer_of, self.k, self.dx, self.dy)


def app_mark(size=112):
    """RGBA, size x size: the mark in bone and amber on a dark rounded tile."""
    s = 8
    t = Tile(size)
    canvas = Canvas(size, size, s, hex_rgb("#120e12"))
    tile = t.outline(canvas.layer())
    canvas.paint(tile, canvas.linear(TILE_TOP, TILE_BOTTOM))
    glow = canvas.layer().circle(*t.glow).blurred(t.blur)
    canvas.fill(glow.keep(tile), AMBER, GLOW_OPACITY)
    canvas.fill(t.rim(canvas.layer), RIM)

    caps, glass, sand = t.shapes(canvas.layer)
    canvas.fill(glass, BONE)
    canvas.paint(sand, canvas.linear(AMBER_2, AMBER, t.sand_from, t.sand_to))
    canvas.fill(caps, BONE)
    rgb = canvas.result()
    alpha = tile.reduced()
    out = rgb.convert("RGBA")
    out.putalpha(alpha)
    return out


def app_mark_svg(size=128):
    """The app mark's tile as SVG text, the same shapes as app_mark."""
    t = Tile(size)
    n = vector.num
    defs = "\n".join([
        f'<linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="{n(size)}">'
        f'<stop offset="0" stop-color="{vector.hex_of(TILE_TOP)}"/><stop offset="1" stop-color="{vector.hex_of(TILE_BOTTOM)}"/>'
        "</linearGradient>",
        f'<linearGradient id="sand" gradientUnits="userSpaceOnUse" x1="0" y1="{n(t.sand_from)}" x2="0" y2="{n(t.sand_to)}">'
        f'<stop offset="0" stop-color="{vector.hex_of(AMBER_2)}"/><stop offset="1" stop-color="{vector.hex_of(AMBER)}"/>'
        "</linearGradient>",
        f'<clipPath id="inside">{t.outline(vector.Outline()).element("")}</clipPath>',
        f'<filter id="blur" x="-1" y="-1" width="3" height="3"><feGaussianBlur stdDeviation="{n(t.blur)}"/></filter>',
    ])
    caps, glass, sand = t.shapes(vector.Outline)
    cx, cy, r = t.glow
    body = "\n".join([
        t.outline(vector.Outline()).element('fill="url(#tile)"'),
        f'<g clip-path="url(#inside)"><circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{vector.hex_of(AMBER)}" '
        f'fill-opacity="{GLOW_OPACITY}" filter="url(#blur)"/></g>',
        t.rim(vector.Outline).element(f'fill="{vector.hex_of(RIM)}"'),
        glass.element(f'fill="{vector.hex_of(BONE)}"'),
        sand.element('fill="url(#sand)"'),
        caps.element(f'fill="{vector.hex_of(BONE)}"'),
    ])
    return vector.document(size, body, defs)


def symbolic_svg(size=16):
    """The plain mark as a symbolic icon: one ink, full height and centred,
    as the status-bar item's own square pictures draw it. Desktops recolour
    the paths (GTK sets their fill; Plasma swaps the colour-scheme style)."""
    k = size / H
    dx = (size - W * k) / 2
    style = ('<style id="current-color-scheme" type="text/css">'
             f".ColorScheme-Text {{ color:{SYMBOLIC_INK}; }}</style>")
    ink = 'class="ColorScheme-Text" fill="currentColor"'
    body = "\n".join(part.element(ink) for part in _shapes(vector.Outline, k, dx, 0.0))
    return vector.document(size, style + "\n" + body)


def as_black_rgba(coverage):
    """A coverage mask as black RGBA, the coverage in alpha."""
    out = Image.new("RGBA", coverage.size, (0, 0, 0, 0))
    out.putalpha(coverage)
    return out
