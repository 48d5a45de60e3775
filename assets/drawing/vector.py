"""The shapes of raster.Layer kept as SVG path data instead of coverage.

An Outline takes the same calls as a Layer (poly, rect, cut), so one
description of a picture draws both its PNGs and its SVG. Curves arrive
already flattened by raster.path, as they do for the PNGs.
"""


def num(v):
    """A coordinate in at most three decimals, without trailing zeros."""
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def _turns_clockwise(pts):
    # the shoelace sum; with y pointing down a positive sum turns clockwise
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1])) > 0


def _rounded(x0, y0, x1, y1, r, clockwise):
    def pt(x, y):
        return f"{num(x)} {num(y)}"

    if r <= 0:
        corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
        if not clockwise:
            corners.reverse()
        return "M" + " L".join(pt(x, y) for x, y in corners) + " Z"
    # each side's two ends, going clockwise from the top left
    sides = [((x0 + r, y0), (x1 - r, y0)), ((x1, y0 + r), (x1, y1 - r)),
             ((x1 - r, y1), (x0 + r, y1)), ((x0, y1 - r), (x0, y0 + r))]
    if not clockwise:
        sides = [(b, a) for a, b in reversed(sides)]
    arc = f"A{num(r)} {num(r)} 0 0 {1 if clockwise else 0}"
    d = f"M{pt(*sides[0][0])}"
    for i, (_, end) in enumerate(sides):
        d += f" L{pt(*end)} {arc} {pt(*sides[(i + 1) % 4][0])}"
    return d + " Z"


class Outline:
    """Shapes filled with the non-zero rule: every shape drawn turns
    clockwise, so overlaps join as in a Layer; a cut shape turns the other
    way and makes a hole where it lies over one drawn shape."""

    def __init__(self):
        self.shapes = []

    def poly(self, pts, value=255):
        del value
        self.shapes.append(("poly", list(pts), True))
        return self

    def rect(self, x0, y0, x1, y1, radius=0, value=255):
        del value
        r = min(radius, (x1 - x0) / 2, (y1 - y0) / 2)
        self.shapes.append(("rect", (x0, y0, x1, y1, r), True))
        return self

    def cut(self, other):
        self.shapes.extend((kind, data, not drawn) for kind, data, drawn in other.shapes)
        return self

    def d(self):
        parts = []
        for kind, data, clockwise in self.shapes:
            if kind == "rect":
                parts.append(_rounded(*data, clockwise))
                continue
            pts = data if _turns_clockwise(data) == clockwise else data[::-1]
            parts.append("M" + " L".join(f"{num(x)} {num(y)}" for x, y in pts) + " Z")
        return " ".join(parts)

    def element(self, attributes):
        return f'<path {attributes} d="{self.d()}"/>'.replace("<path  ", "<path ")


def hex_of(rgb):
    return "#" + "".join(f"{c:02x}" for c in rgb)


def document(size, body, defs=""):
    """A square SVG of `size` units, its nominal size in pixels too."""
    s = num(size)
    head = f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
    return head + (f"<defs>\n{defs}\n</defs>\n" if defs else "") + body + "\n</svg>\n"
