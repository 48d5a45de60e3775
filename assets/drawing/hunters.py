"""The 39 hunter portraits: one character per element and gender, shown at
three ranks with growing ornament.

Every portrait is a 480 x 480 card with the whole figure on it. The head is
placed inside the square from (170, 84) to (310, 224), which is what the
popover shows in its round face and what the menu bar's face tile shows.
"""
import random

from .raster import Canvas, hex_rgb, mix, mirror, path, rotate

SIZE = 480
S = 4                      # supersampling
HEAD = (170, 84, 310, 224)  # the face crop
CX = 240                   # the figure's axis

ELEMENTS = ["bloom", "feast", "flame", "shadow", "stone", "thunder", "tide"]
RANKS = ["hunter", "initiate", "master"]  # name order
LEVEL = {"initiate": 0, "hunter": 1, "master": 2}


def names():
    """The portrait names in the order of the face sheet."""
    out = []
    for element in ELEMENTS:
        for gender in (["female"] if element == "feast" else ["female", "male"]):
            out.extend(f"{element}-{gender}-{rank}" for rank in RANKS)
    return out


def _c(text):
    return hex_rgb(text)


# Colours of each element: card (top, bottom), glow, cloth (main, dark),
# trim, accent, hair (female, male) and eyes.
PALETTES = {
    "bloom": dict(top="#1b3324", bottom="#0b140f", glow="#8fbf7a", cloth="#4f9a5a", dark="#2c5a37",
                  trim="#d4eca6", accent="#f08aa8", hair_f="#ea92b4", hair_m="#6e4a2b", eye="#4fae5e"),
    "feast": dict(top="#33200f", bottom="#150c07", glow="#f4c06e", cloth="#b9552f", dark="#6c2c1d",
                  trim="#f4c06e", accent="#a8407a", hair_f="#8c4a22", hair_m="#8c4a22", eye="#d9892c"),
    "flame": dict(top="#37140f", bottom="#160807", glow="#e0654a", cloth="#cf472d", dark="#76231a",
                  trim="#f4c06e", accent="#ffb347", hair_f="#e2553a", hair_m="#b3301d", eye="#f08a3c"),
    "shadow": dict(top="#211833", bottom="#0b0812", glow="#8b6cd8", cloth="#4c3b7c", dark="#261d44",
                   trim="#b9a2ff", accent="#d7c4ff", hair_f="#3a2f57", hair_m="#231f2e", eye="#a084f5"),
    "stone": dict(top="#29241f", bottom="#100e0c", glow="#b8a898", cloth="#8a7a66", dark="#4f463b",
                  trim="#ddd0bc", accent="#6fb3a2", hair_f="#5c4634", hair_m="#9a9793", eye="#a8834e"),
    "thunder": dict(top="#161b3d", bottom="#080a19", glow="#ffd84a", cloth="#4052b5", dark="#232c6b",
                    trim="#ffe27a", accent="#ffd84a", hair_f="#f3e3a4", hair_m="#dde4f2", eye="#e8b923"),
    "tide": dict(top="#0d2736", bottom="#051018", glow="#4fc3d9", cloth="#2a7fa8", dark="#164763",
                 trim="#aee6f3", accent="#7fe0d4", hair_f="#3aa5c8", hair_m="#1f4f70", eye="#2fb3cf"),
}

SKINS = ["#f3d2b6", "#d9a47c", "#f6dcc6", "#b57a52", "#e8bf9a", "#8d5a3b", "#f1cfae"]

GOLD = _c("#e8a33d")
GOLD_2 = _c("#f4c06e")
BONE = _c("#f3e9da")
INK = _c("#24161a")
PAGE = _c("#120e12")

HAIR_STYLE = {
    ("female", "bloom"): "long", ("female", "feast"): "long", ("female", "shadow"): "long",
    ("female", "tide"): "long", ("female", "flame"): "bob", ("female", "stone"): "bob",
    ("female", "thunder"): "bob",
    ("male", "bloom"): "short", ("male", "stone"): "short", ("male", "tide"): "short",
    ("male", "flame"): "spiky", ("male", "thunder"): "spiky", ("male", "shadow"): "spiky",
}


class Hunter:
    """The parametric description of one portrait."""

    def __init__(self, name):
        self.name = name
        self.element, self.gender, self.rank = name.split("-")
        self.level = LEVEL[self.rank]
        p = PALETTES[self.element]
        self.p = {k: _c(v) for k, v in p.items()}
        e = ELEMENTS.index(self.element)
        g = 0 if self.gender == "female" else 1
        self.skin = _c(SKINS[(e * 2 + g * 3) % len(SKINS)])
        self.hair = self.p["hair_f"] if g == 0 else self.p["hair_m"]
        self.style = HAIR_STYLE[(self.gender, self.element)]
        self.female = g == 0
        self.shoulder = 58 if self.female else 66


def shade(colour, by):
    """Darker (by > 0) or lighter (by < 0) by a fraction."""
    return mix(colour, (0, 0, 0), by) if by >= 0 else mix(colour, (255, 255, 255), -by)


# ---------------------------------------------------------------- motifs

def motif(layer, element, cx, cy, r, angle=0.0):
    """Draws the element's sign into a layer, centred, about r in radius."""
    def R(pts):
        return rotate(pts, cx, cy, angle) if angle else pts

    if element == "bloom":
        for i in range(5):
            pts = _ellipse_pts(cx, cy - r * 0.52, r * 0.34, r * 0.52)
            layer.poly(rotate(pts, cx, cy, angle + i * 72))
        layer.circle(cx, cy, r * 0.26, 0)
        layer.circle(cx, cy, r * 0.18)
    elif element == "feast":
        bowl = path((cx - r * 0.72, cy - r * 0.72), (cx + r * 0.72, cy - r * 0.72),
                    ((cx + r * 0.72, cy - r * 0.05), (cx + r * 0.3, cy + r * 0.18), (cx + r * 0.12, cy + r * 0.2)),
                    (cx + r * 0.1, cy + r * 0.62), (cx + r * 0.55, cy + r * 0.8), (cx + r * 0.55, cy + r * 0.95),
                    (cx - r * 0.55, cy + r * 0.95), (cx - r * 0.55, cy + r * 0.8), (cx - r * 0.1, cy + r * 0.62),
                    (cx - r * 0.12, cy + r * 0.2),
                    ((cx - r * 0.3, cy + r * 0.18), (cx - r * 0.72, cy - r * 0.05), (cx - r * 0.72, cy - r * 0.72)))
        layer.poly(R(bowl))
    elif element == "flame":
        half = path((cx, cy - r), ((cx - r * 0.15, cy - r * 0.45), (cx - r * 0.75, cy - r * 0.2), (cx - r * 0.72, cy + r * 0.35)),
                    ((cx - r * 0.7, cy + r * 0.8), (cx - r * 0.3, cy + r), (cx, cy + r)))
        layer.poly(R(half + mirror(half, cx)))
        inner = path((cx + r * 0.05, cy - r * 0.2), ((cx - r * 0.1, cy + r * 0.15), (cx - r * 0.4, cy + r * 0.3), (cx - r * 0.32, cy + r * 0.62)),
                     ((cx - r * 0.25, cy + r * 0.85), (cx + r * 0.2, cy + r * 0.85), (cx + r * 0.3, cy + r * 0.6)),
                     ((cx + r * 0.38, cy + r * 0.35), (cx + r * 0.15, cy + r * 0.1), (cx + r * 0.05, cy - r * 0.2)))
        layer.poly(R(inner), 0)
    elif element == "shadow":
        layer.poly(R(_ellipse_pts(cx, cy, r * 0.9, r * 0.9)))
        layer.poly(R(_ellipse_pts(cx + r * 0.42, cy - r * 0.22, r * 0.74, r * 0.74)), 0)
    elif element == "stone":
        pts = [(cx, cy - r), (cx + r * 0.62, cy - r * 0.38), (cx + r * 0.5, cy + r * 0.62), (cx, cy + r),
               (cx - r * 0.5, cy + r * 0.62), (cx - r * 0.62, cy - r * 0.38)]
        layer.poly(R(pts))
        facet = [(cx, cy - r * 0.55), (cx + r * 0.3, cy - r * 0.2), (cx, cy + r * 0.55), (cx - r * 0.3, cy - r * 0.2)]
        layer.poly(R(facet), 0)
    elif element == "thunder":
        pts = [(cx + r * 0.25, cy - r), (cx - r * 0.55, cy + r * 0.12), (cx - r * 0.02, cy + r * 0.12),
               (cx - r * 0.3, cy + r), (cx + r * 0.58, cy - r * 0.18), (cx + r * 0.05, cy - r * 0.18),
               (cx + r * 0.42, cy - r)]
        layer.poly(R(pts))
    elif element == "tide":
        half = path((cx, cy - r), ((cx - r * 0.2, cy - r * 0.55), (cx - r * 0.72, cy - r * 0.05), (cx - r * 0.72, cy + r * 0.35)),
                    ((cx - r * 0.72, cy + r * 0.78), (cx - r * 0.38, cy + r), (cx, cy + r)))
        layer.poly(R(half + mirror(half, cx)))
        wave = path((cx - r * 0.8, cy + r * 0.28),
                    ((cx - r * 0.45, cy + r * 0.05), (cx - r * 0.2, cy + r * 0.05), (cx, cy + r * 0.28)),
                    ((cx + r * 0.2, cy + r * 0.5), (cx + r * 0.45, cy + r * 0.5), (cx + r * 0.8, cy + r * 0.28)),
                    (cx + r * 0.8, cy + r * 0.44),
                    ((cx + r * 0.45, cy + r * 0.66), (cx + r * 0.2, cy + r * 0.66), (cx, cy + r * 0.44)),
                    ((cx - r * 0.2, cy + r * 0.21), (cx - r * 0.45, cy + r * 0.21), (cx - r * 0.8, cy + r * 0.44)))
        layer.poly(R(wave), 0)
        layer.circle(cx - r * 0.32, cy + r * 0.05 - r * 0.3, r * 0.1, 0)
    return layer


def _ellipse_pts(cx, cy, rx, ry, n=48):
    import math
    return [(cx + rx * math.cos(2 * math.pi * i / n), cy + ry * math.sin(2 * math.pi * i / n)) for i in range(n)]


# ---------------------------------------------------------------- card

def background(cv, h):
    p = h.p
    cv.img.paste(cv.linear(p["top"], p["bottom"], 0, SIZE), (0, 0))
    whole = cv.layer().rect(0, 0, SIZE, SIZE)
    cv.paint(whole, cv.radial(CX, 210, 230, shade(p["glow"], 0.35), p["top"], ry=250), 0.55)
    # the element's sign scattered over the card
    rng = random.Random(h.element)
    signs = cv.layer()
    for row in range(6):
        for col in range(6):
            x = 40 + col * 80 + (40 if row % 2 else 0) + rng.uniform(-14, 14)
            y = 40 + row * 80 + rng.uniform(-14, 14)
            motif(signs, h.element, x, y, rng.uniform(9, 15), rng.uniform(-25, 25))
    cv.fill(signs, p["glow"], 0.09)
    # a floor under the feet
    floor = cv.layer().ellipse(CX, 462, 120, 16).blurred(6)
    cv.fill(floor, (0, 0, 0), 0.55)
    ground = cv.layer().rect(0, 455, SIZE, SIZE)
    cv.paint(ground, cv.linear(shade(p["bottom"], -0.05), shade(p["bottom"], 0.4), 455, SIZE), 0.6)


def particles(cv, h):
    p = h.p
    rng = random.Random(h.name + "/sparks")
    glow = cv.layer()
    dots = cv.layer()
    count = 10 + 6 * h.level
    for _ in range(count):
        x = rng.uniform(24, 456)
        y = rng.uniform(40, 440)
        if HEAD[0] - 10 < x < HEAD[2] + 10 and HEAD[1] - 10 < y < HEAD[3] + 10:
            continue
        r = rng.uniform(1.6, 3.6)
        dots.circle(x, y, r)
        glow.circle(x, y, r * 3)
    cv.fill(glow.blurred(4), p["glow"], 0.35)
    cv.fill(dots, shade(p["trim"], -0.3), 0.9)


def frame(cv, h):
    p = h.p
    colour = [shade(p["glow"], 0.45), p["trim"], GOLD][h.level]
    width = [3, 4, 5][h.level]
    outer = cv.layer().rect(0, 0, SIZE, SIZE)
    outer.cut(cv.layer().rect(6, 6, SIZE - 6, SIZE - 6, radius=24))
    cv.fill(outer, PAGE)
    line = cv.layer().rect(6, 6, SIZE - 6, SIZE - 6, radius=24)
    line.cut(cv.layer().rect(6 + width, 6 + width, SIZE - 6 - width, SIZE - 6 - width, radius=24 - width))
    cv.fill(line, colour)
    if h.level >= 1:
        inner = cv.layer().rect(18, 18, SIZE - 18, SIZE - 18, radius=14)
        inner.cut(cv.layer().rect(20, 20, SIZE - 20, SIZE - 20, radius=12))
        cv.fill(inner, colour, 0.55)
    if h.level == 2:
        corners = cv.layer()
        for x, y in ((19, 19), (SIZE - 19, 19), (19, SIZE - 19), (SIZE - 19, SIZE - 19)):
            corners.poly([(x, y - 13), (x + 13, y), (x, y + 13), (x - 13, y)])
        cv.fill(corners, GOLD_2)
        gems = cv.layer()
        for x, y in ((19, 19), (SIZE - 19, 19), (19, SIZE - 19), (SIZE - 19, SIZE - 19)):
            gems.poly([(x, y - 6), (x + 6, y), (x, y + 6), (x - 6, y)])
        cv.fill(gems, p["accent"])
    # the rank as pips at the top
    pips = cv.layer()
    for i in range(h.level + 1):
        x = CX + (i - h.level / 2) * 22
        pips.poly([(x, 28), (x + 7, 35), (x, 42), (x - 7, 35)])
    cv.fill(pips, colour)


# ---------------------------------------------------------------- figure

def halo(cv, h):
    if h.level < 2:
        return
    p = h.p
    glow = cv.layer().circle(CX, 146, 84).blurred(10)
    cv.fill(glow, p["glow"], 0.45)
    rays = cv.layer()
    for i in range(24):
        pts = [(CX - 5, 146 - 76), (CX, 146 - 98), (CX + 5, 146 - 76)]
        rays.poly(rotate(pts, CX, 146, i * 15))
    cv.fill(rays, GOLD_2, 0.8)
    ring = cv.layer().ring(CX, 146, 78, 5)
    cv.fill(ring, GOLD)


def cape(cv, h):
    if h.level < 1:
        return
    p = h.p
    bottom = 402 if h.level == 1 else 458
    spread = 86 if h.level == 1 else 118
    half = path((CX, 232), (CX - 62, 236),
                ((CX - 86, 260), (CX - spread, bottom - 80), (CX - spread, bottom)),
                ((CX - spread / 2, bottom + 8), (CX - 20, bottom - 4), (CX, bottom + 4)))
    shape = cv.layer().poly(half + mirror(half, CX))
    cv.paint(shape, cv.linear(shade(p["dark"], 0.1), shade(p["dark"], 0.45), 230, bottom))
    lining = cv.layer().poly(half + mirror(half, CX))
    lining.cut(cv.layer().poly([(x * 0.96 + CX * 0.04, y - 4) for x, y in half + mirror(half, CX)]))
    cv.fill(lining, GOLD if h.level == 2 else p["trim"], 0.9)


def back_hair(cv, h):
    if h.style == "long":
        half = path((CX, 80), ((CX - 50, 80), (CX - 66, 118), (CX - 64, 160)),
                    ((CX - 64, 220), (CX - 78, 262), (CX - 62, 300)),
                    (CX - 40, 284), (CX - 30, 304), ((CX - 12, 270), (CX, 260), (CX, 250)))
        shape = cv.layer().poly(half + mirror(half, CX))
        cv.paint(shape, cv.linear(shade(h.hair, -0.05), shade(h.hair, 0.35), 80, 300))
    elif h.style == "bob":
        half = path((CX, 82), ((CX - 54, 82), (CX - 64, 120), (CX - 62, 160)),
                    ((CX - 62, 196), (CX - 66, 214), (CX - 56, 224)), (CX, 214))
        shape = cv.layer().poly(half + mirror(half, CX))
        cv.fill(shape, shade(h.hair, 0.2))


def staff(cv, h):
    """The element's staff, held in the figure's right hand (left of the card)."""
    p = h.p
    x = 150
    pole = cv.layer().line([(x, 236), (x + 2, 462)], 8)
    cv.paint(pole, cv.linear(shade(p["trim"], 0.35), shade(p["trim"], 0.7), 236, 462, x_axis=False))
    if h.level >= 1:
        bands = cv.layer()
        for y in (300, 420):
            bands.rect(x - 6, y, x + 7, y + 7, radius=2)
        cv.fill(bands, GOLD if h.level == 2 else p["trim"])
    glow = cv.layer().circle(x, 214, 30 + 6 * h.level).blurred(9)
    cv.fill(glow, p["glow"], 0.55 + 0.1 * h.level)
    head = motif(cv.layer(), h.element, x, 214, 22 + 3 * h.level)
    cv.paint(head, cv.linear(shade(p["accent"], -0.35), p["accent"], 190, 240))
    rim = motif(cv.layer(), h.element, x, 214, 22 + 3 * h.level)
    rim.cut(motif(cv.layer(), h.element, x, 215, 19 + 3 * h.level))
    cv.fill(rim, shade(p["accent"], 0.4), 0.6)


def legs(cv, h):
    p = h.p
    trousers = cv.layer()
    for side in (-1, 1):
        trousers.poly([(CX + side * 6, 360), (CX + side * 34, 360), (CX + side * 30, 448), (CX + side * 10, 448)])
    cv.paint(trousers, cv.linear(shade(p["dark"], 0.2), shade(p["dark"], 0.5), 360, 448))
    boots = cv.layer()
    for side in (-1, 1):
        boots.rect(CX + side * 20 - 14 + side * 2, 424, CX + side * 20 + 14 + side * 2, 462, radius=7)
        boots.ellipse(CX + side * 24, 458, 18, 8)
    cv.paint(boots, cv.linear(_c("#4a3028"), _c("#24161a"), 424, 466))
    if h.level >= 1:
        cuffs = cv.layer()
        for side in (-1, 1):
            cuffs.rect(CX + side * 20 - 15 + side * 2, 424, CX + side * 20 + 15 + side * 2, 431, radius=3)
        cv.fill(cuffs, GOLD if h.level == 2 else p["trim"])


def hem_edge(element, x0, x1, y):
    """The lower edge of the tunic from x0 to x1, cut in the element's way."""
    n = 7
    step = (x1 - x0) / n
    pts = []
    if element == "bloom":  # petals
        for i in range(n):
            a = x0 + i * step
            pts.extend(bezier_pts((a, y), (a + step * 0.1, y + 14), (a + step * 0.9, y + 14), (a + step, y)))
    elif element in ("flame", "shadow"):  # tongues, or tatters
        deep = 16 if element == "flame" else 20
        for i in range(n):
            a = x0 + i * step
            tip = (a + step * (0.5 if element == "flame" else 0.65), y + deep - (i % 2) * 5)
            pts.extend(bezier_pts((a, y), (a + step * 0.25, y + 2), (tip[0] - step * 0.1, tip[1] - 6), tip))
            pts.extend(bezier_pts(tip, (tip[0] + step * 0.05, tip[1] - 8), (a + step * 0.8, y + 2), (a + step, y)))
    elif element == "tide":  # waves
        for i in range(n):
            a = x0 + i * step
            pts.extend(bezier_pts((a, y + 2), (a + step * 0.3, y + 14), (a + step * 0.7, y - 4), (a + step, y + 2)))
    elif element == "stone":  # blocks
        for i in range(n):
            a = x0 + i * step
            d = 10 if i % 2 else 3
            pts.extend([(a, y + d), (a + step, y + d)])
    elif element == "thunder":  # bolts
        for i in range(n):
            a = x0 + i * step
            pts.extend([(a, y), (a + step * 0.6, y + 14), (a + step * 0.55, y + 6), (a + step, y + 12)])
    else:  # feast: a plain rounded hem
        pts.extend(bezier_pts((x0, y), ((x0 + x1) / 2 - step, y + 12), ((x0 + x1) / 2 + step, y + 12), (x1, y)))
    return pts


def bezier_pts(p0, p1, p2, p3):
    return [p0] + path(p0, (p1, p2, p3))[1:]


def torso_outline(h):
    hem = 400 if h.female else 378
    flare = 74 if h.female else 58
    sw = h.shoulder
    waist = 40 if h.female else 46
    half = path((CX, 228), (CX - 30, 230), ((CX - sw + 12, 234), (CX - sw, 240), (CX - sw, 262)),
                ((CX - sw + 4, 290), (CX - waist - 2, 318), (CX - waist, 334)),
                ((CX - waist - 8, 352), (CX - flare, hem - 20), (CX - flare, hem)))
    return half + hem_edge(h.element, CX - flare, CX + flare, hem)[1:-1] + mirror(half, CX), hem


def torso(cv, h):
    p = h.p
    outline, hem = torso_outline(h)
    body = cv.layer().poly(outline)
    cv.paint(body, cv.linear(shade(p["cloth"], -0.08), shade(p["cloth"], 0.3), 228, hem))
    # a fold of shade down one side
    side = cv.layer().poly(outline)
    side.keep(cv.layer().poly([(CX + 18, 228), (CX + 90, 228), (CX + 90, hem + 30), (CX + 30, hem + 30)]))
    cv.fill(side, (0, 0, 0), 0.14)
    hemline = cv.layer().poly(outline)
    hemline.cut(cv.layer().poly([(x, y - 7) for x, y in outline]))
    hemline.keep(cv.layer().rect(0, 340, SIZE, SIZE))
    cv.fill(hemline, p["trim"] if h.level else shade(p["cloth"], 0.3))
    # the belt
    belt = cv.layer().rect(CX - 60, 322, CX + 60, 336, radius=3)
    belt.keep(cv.layer().poly(outline))
    cv.fill(belt, shade(p["dark"], 0.3))
    buckle = cv.layer().rect(CX - 9, 319, CX + 9, 339, radius=3)
    buckle.cut(cv.layer().rect(CX - 4, 324, CX + 4, 334, radius=1))
    cv.fill(buckle, GOLD if h.level == 2 else p["trim"])
    if h.level == 2:
        sash = cv.layer().poly([(CX - h.shoulder + 4, 244), (CX - h.shoulder + 24, 236), (CX + 48, 320), (CX + 36, 334)])
        sash.keep(cv.layer().poly(outline))
        cv.fill(sash, p["accent"], 0.9)


def arms(cv, h):
    p = h.p
    sw = h.shoulder
    sleeves = cv.layer()
    sleeves.line([(CX - sw + 6, 250), (CX - sw - 12, 306), (150 + 12, 356)], 26)
    sleeves.line([(CX + sw - 6, 250), (CX + sw + 10, 306), (CX + sw + 2, 356)], 26)
    cv.paint(sleeves, cv.linear(shade(p["cloth"], 0.05), shade(p["cloth"], 0.4), 240, 360))
    cuffs = cv.layer()
    cuffs.line([(150, 349), (174, 349)], 9)
    cuffs.line([(CX + sw - 8, 348), (CX + sw + 14, 348)], 9)
    cv.fill(cuffs, p["trim"] if h.level else shade(p["cloth"], 0.35))
    hands = cv.layer().circle(152 + 6, 364, 12).circle(CX + sw + 2, 366, 12)
    cv.fill(hands, h.skin)
    grip = cv.layer().rect(150 - 10, 356, 150 + 14, 372, radius=6)
    grip.keep(cv.layer().circle(152 + 6, 364, 12))
    cv.fill(grip, shade(h.skin, 0.12))


def shoulders(cv, h):
    p = h.p
    if h.level == 0:
        return
    plates = cv.layer()
    o = h.shoulder - 62
    r = 26 if h.level == 1 else 32
    for side in (-1, 1):
        half = path((CX + side * (34 + o), 236), ((CX + side * (52 + o), 224), (CX + side * (56 + o + r), 230), (CX + side * (58 + o + r * 0.8), 262)),
                    ((CX + side * (60 + o), 258), (CX + side * (42 + o), 252), (CX + side * (34 + o), 236)))
        plates.poly(half)
    metal = GOLD if h.level == 2 else p["trim"]
    cv.paint(plates, cv.linear(shade(metal, -0.2), shade(metal, 0.3), 222, 264))
    edge = cv.layer()
    for side in (-1, 1):
        edge.line([(CX + side * (40 + o), 248), (CX + side * (54 + o + r * 0.7), 256)], 3)
    cv.fill(edge, shade(metal, 0.45))
    if h.level == 2:
        second = cv.layer()
        for side in (-1, 1):
            half = path((CX + side * (44 + o), 246), ((CX + side * (60 + o), 240), (CX + side * (54 + o + r), 248), (CX + side * (56 + o + r * 0.8), 272)),
                        ((CX + side * (62 + o), 266), (CX + side * (50 + o), 258), (CX + side * (44 + o), 246)))
            second.poly(half)
        cv.fill(second, shade(p["cloth"], 0.15))
        gems = cv.layer()
        for side in (-1, 1):
            gems.circle(CX + side * (70 + o), 240, 5)
        cv.fill(gems, p["accent"])


def collar(cv, h):
    p = h.p
    if h.level == 2:
        stand = cv.layer()
        for side in (-1, 1):
            stand.poly([(CX + side * 14, 232), (CX + side * 34, 196), (CX + side * 54, 204), (CX + side * 40, 240)])
        cv.paint(stand, cv.linear(shade(p["dark"], -0.1), shade(p["dark"], 0.3), 196, 240))
        rim = cv.layer()
        for side in (-1, 1):
            rim.line([(CX + side * 34, 197), (CX + side * 54, 205)], 3)
        cv.fill(rim, GOLD)
    vee = cv.layer().poly([(CX - 26, 228), (CX + 26, 228), (CX, 262)])
    cv.fill(vee, shade(h.skin, 0.08))
    band = cv.layer().line([(CX - 30, 228), (CX, 266), (CX + 30, 228)], 7 if h.level else 5)
    cv.fill(band, p["trim"] if h.level else shade(p["cloth"], 0.3))


def emblem(cv, h):
    p = h.p
    if h.level == 0:
        return
    y = 290
    disc = cv.layer().circle(CX, y, 15 + 2 * h.level)
    cv.fill(disc, shade(p["dark"], 0.2))
    ring = cv.layer().ring(CX, y, 15 + 2 * h.level, 3)
    cv.fill(ring, GOLD if h.level == 2 else p["trim"])
    sign = motif(cv.layer(), h.element, CX, y, 10 + h.level)
    cv.fill(sign, p["accent"])


def neck(cv, h):
    n = cv.layer().rect(CX - 13, 192, CX + 13, 236, radius=6)
    cv.fill(n, shade(h.skin, 0.06))
    under = cv.layer().ellipse(CX, 200, 24, 12)
    under.keep(n)
    cv.fill(under, shade(h.skin, 0.25), 0.7)


def face_outline(h):
    if h.female:
        half = path((CX, 98), ((CX - 26, 98), (CX - 45, 116), (CX - 45, 146)),
                    ((CX - 45, 172), (CX - 30, 194), (CX, 204)))
    else:
        half = path((CX, 98), ((CX - 27, 98), (CX - 46, 116), (CX - 46, 146)),
                    ((CX - 46, 176), (CX - 34, 198), (CX, 206)))
    return half + mirror(half, CX)


def head(cv, h):
    p = h.p
    skin = h.skin
    if not h.female or h.style == "bob":
        ears = cv.layer().ellipse(CX - 45, 156, 8, 12).ellipse(CX + 45, 156, 8, 12)
        cv.fill(ears, shade(skin, 0.1))
    face = cv.layer().poly(face_outline(h))
    cv.paint(face, cv.linear(shade(skin, -0.06), shade(skin, 0.08), 100, 206))
    # the shade that the hair throws on the forehead
    brow_shade = cv.layer().ellipse(CX, 124, 50, 18).blurred(5)
    brow_shade.keep(face)
    cv.fill(brow_shade, shade(skin, 0.45), 0.35)
    cheeks = cv.layer().ellipse(CX - 25, 178, 9, 5.5).ellipse(CX + 25, 178, 9, 5.5).blurred(1.5)
    cv.fill(cheeks, _c("#e8707a"), 0.32)
    # eyes
    for side in (-1, 1):
        x, y = CX + side * 20, 158
        white = cv.layer().ellipse(x, y, 9, 9.5)
        cv.fill(white, _c("#fbf6ee"))
        iris = cv.layer().ellipse(x, y + 0.5, 7, 8.5)
        iris.keep(white)
        cv.paint(iris, cv.linear(shade(p["eye"], 0.35), shade(p["eye"], -0.25), y - 8, y + 8))
        pupil = cv.layer().ellipse(x, y + 1, 3.6, 4.6)
        cv.fill(pupil, INK)
        shine = cv.layer().circle(x - 2.6, y - 3.2, 2.4).circle(x + 2.8, y + 3.4, 1.1)
        cv.fill(shine, (255, 255, 255))
        lid = cv.layer()
        lid.line([(x - 10 * side * -1, y - 3), (x - 4 * side * -1, y - 9.5), (x + 4 * side * -1, y - 9.5),
                  (x + 11 * side * -1, y - 4)], 3.6 if h.female else 2.6)
        if h.female:
            lid.line([(x + 9.5 * side, y - 5), (x + 14 * side, y - 8)], 2.2)
        cv.fill(lid, INK)
        brow = cv.layer()
        brow.line([(x - 8 * side, y - 17), (x + 1 * side, y - 20.5), (x + 9 * side, y - 18)], 2.6 if h.female else 3.6)
        cv.fill(brow, shade(h.hair, 0.45))
    nose = cv.layer().line([(CX + 1, 172), (CX - 1.5, 176)], 2.2)
    cv.fill(nose, shade(skin, 0.25))
    mouth = cv.layer()
    if h.level == 2:
        mouth.line([(CX - 8, 187), (CX, 190), (CX + 8, 187)], 2.6)
    else:
        mouth.line([(CX - 6, 188), (CX, 189.5), (CX + 6, 188)], 2.4)
    cv.fill(mouth, _c("#8a3b3f"))


def fringe(points):
    """A fringe's lower edge through alternate tips and gaps: the strands
    taper to points and the gaps between them are round."""
    out = [points[0]]
    for a, b in zip(points, points[1:]):
        if b[1] < a[1]:  # up into a gap
            c1 = (a[0] + (b[0] - a[0]) * 0.15, a[1] - (a[1] - b[1]) * 0.55)
            c2 = (b[0] - (b[0] - a[0]) * 0.45, b[1])
        else:  # down to a tip
            c1 = (a[0] + (b[0] - a[0]) * 0.45, a[1])
            c2 = (b[0] - (b[0] - a[0]) * 0.15, b[1] - (b[1] - a[1]) * 0.55)
        out.extend(path(a, (c1, c2, b))[1:])
    return out


def front_hair(cv, h):
    hair = h.hair
    if h.style == "long":
        half = path((CX - 52, 214), (CX - 55, 156), ((CX - 58, 104), (CX - 30, 80), (CX, 80)))
        window = ([(CX - 40, 214), (CX - 42, 150)]
                  + fringe([(CX - 42, 150), (CX - 33, 124), (CX - 24, 142), (CX - 13, 118), (CX - 3, 138),
                            (CX + 8, 115), (CX + 18, 136), (CX + 28, 120), (CX + 36, 140), (CX + 41, 128),
                            (CX + 43, 152)])
                  + [(CX + 40, 214)])
    elif h.style == "bob":
        half = path((CX - 58, 214), (CX - 58, 150), ((CX - 58, 100), (CX - 30, 80), (CX, 80)))
        window = [(CX - 44, 214), (CX - 44, 150), (CX - 40, 130), ((CX - 20, 132), (CX + 10, 130), (CX + 44, 124)),
                  (CX + 44, 150), (CX + 44, 214)]
        window = path(*window)
    elif h.style == "short":
        half = path((CX - 49, 160), (CX - 50, 136), ((CX - 54, 96), (CX - 28, 80), (CX, 80)))
        window = path((CX - 44, 214), (CX - 44, 150), (CX - 42, 134),
                      ((CX - 20, 128), (CX + 5, 118), (CX + 20, 112)),
                      ((CX + 26, 122), (CX + 34, 126), (CX + 44, 132)), (CX + 44, 214))
    else:  # spiky
        half = path((CX - 49, 156), (CX - 52, 126), (CX - 68, 110), (CX - 50, 100), (CX - 62, 78), (CX - 36, 82),
                    (CX - 38, 58), (CX - 14, 76), (CX, 56))
        window = [(CX - 44, 214), (CX - 44, 150), (CX - 40, 128), (CX - 30, 136), (CX - 22, 118), (CX - 10, 134),
                  (CX, 116), (CX + 10, 132), (CX + 22, 116), (CX + 30, 134), (CX + 40, 124), (CX + 44, 150),
                  (CX + 44, 214)]
    shape = cv.layer().poly(half + mirror(half, CX))
    shape.cut(cv.layer().poly(window))
    cv.paint(shape, cv.linear(shade(hair, -0.12), shade(hair, 0.25), 70, 214))
    # a band of shine across the crown
    shine = cv.layer().line([(CX - 30, 98), (CX - 10, 90), (CX + 14, 90), (CX + 30, 96)], 6)
    shine.keep(shape)
    cv.fill(shine, shade(hair, -0.45), 0.45)
    if h.style == "long":
        locks = cv.layer()
        locks.poly(path((CX - 52, 160), ((CX - 56, 200), (CX - 54, 236), (CX - 40, 262)),
                        ((CX - 44, 230), (CX - 44, 196), (CX - 40, 160))))
        locks.poly(mirror(path((CX - 52, 160), ((CX - 56, 200), (CX - 54, 236), (CX - 40, 262)),
                               ((CX - 44, 230), (CX - 44, 196), (CX - 40, 160))), CX))
        cv.fill(locks, shade(hair, 0.05))


def headgear(cv, h):
    p = h.p
    if h.level == 0:
        # a plain cloth band for the newcomer
        band = cv.layer().line([(CX - 50, 118), (CX - 20, 106), (CX + 20, 106), (CX + 50, 118)], 6)
        band.keep(cv.layer().ellipse(CX, 130, 58, 60))
        cv.fill(band, shade(p["cloth"], 0.1), 0.9)
        return
    metal = GOLD if h.level == 2 else p["trim"]
    band = cv.layer().line([(CX - 52, 118), (CX - 22, 105), (CX + 22, 105), (CX + 52, 118)], 7)
    cv.paint(band, cv.linear(shade(metal, -0.2), shade(metal, 0.2), 100, 122))
    if h.level == 2:
        crest = cv.layer()
        crest.poly([(CX - 14, 104), (CX, 70), (CX + 14, 104)])
        for side in (-1, 1):
            crest.poly([(CX + side * 24, 108), (CX + side * 32, 84), (CX + side * 38, 112)])
        cv.paint(crest, cv.linear(GOLD_2, GOLD, 70, 110))
    gem = cv.layer().poly([(CX, 96), (CX + 8, 105), (CX, 114), (CX - 8, 105)])
    cv.fill(gem, p["accent"])
    spark = cv.layer().circle(CX - 2, 102, 1.8)
    cv.fill(spark, (255, 255, 255), 0.9)


def draw(name, scale=S):
    """The portrait named element-gender-rank, at scale times 480 square
    (reduce it by the scale for the 480 picture)."""
    h = Hunter(name)
    cv = Canvas(SIZE, SIZE, scale)
    background(cv, h)
    particles(cv, h)
    halo(cv, h)
    cape(cv, h)
    back_hair(cv, h)
    legs(cv, h)
    neck(cv, h)
    torso(cv, h)
    staff(cv, h)
    arms(cv, h)
    shoulders(cv, h)
    collar(cv, h)
    emblem(cv, h)
    head(cv, h)
    front_hair(cv, h)
    headgear(cv, h)
    frame(cv, h)
    return cv.img
