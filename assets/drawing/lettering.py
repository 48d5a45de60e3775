"""The digit strip and the word Paused for the menu-bar picture.

Glyphs come from Inter (Debian's fonts-inter), rendered large on their
baseline, scaled so that the cap height and the baseline land on whole pixel
rows, and reduced. Round overshoots above the cap height and below the
baseline are trimmed, as hinting would do at this size, so that the ink stays
on its rows.
"""
from PIL import Image, ImageDraw, ImageFont

from .raster import Layer

FONT = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"
S = 8                      # supersampling
ROWS = 36
DIGIT_TOP, BASELINE = 8, 29  # digits: ink rows 8..28, a cap height of 21
WORD_TOP = 9                 # the word's ascenders reach row 9
WORD_LEFT, WORD_RIGHT = 2, 91
CELL = 18
PAD = 64 * S                 # room around a glyph drawn alone


def _font(px):
    return ImageFont.truetype(FONT, px)


def _glyphs(font, text, xs):
    """Draws each character of text at its x on one baseline; returns the
    picture and the baseline's row in it."""
    img = Image.new("L", (round(max(xs)) + 2 * PAD, 2 * PAD), 0)
    draw = ImageDraw.Draw(img)
    for ch, x in zip(text, xs):
        draw.text((PAD + x, PAD), ch, font=font, fill=255, anchor="ls")
    return img, PAD


def _height_above_baseline(font, text):
    img, base = _glyphs(font, text, [0] * len(text))
    return base - img.getbbox()[1]


def _sized(reference, rows):
    """Inter SemiBold sized so that reference's ink rises rows * S above the
    baseline."""
    probe = 40 * S
    return _font(round(probe * rows * S / _height_above_baseline(_font(probe), reference)))


def _clip(img, x0, y0, x1, y1):
    keep = Image.new("L", img.size, 0)
    ImageDraw.Draw(keep).rectangle([x0, y0, x1 - 1, y1 - 1], fill=255)
    return Image.composite(img, Image.new("L", img.size, 0), keep)


def digit_strip():
    """Coverage, 198 x 36: "0123456789:" in cells of 18 columns."""
    font = _sized("1", BASELINE - DIGIT_TOP)
    out = Image.new("L", (11 * CELL * S, ROWS * S), 0)
    for d in range(10):
        img, base = _glyphs(font, str(d), [0])
        left, _, right, _ = img.getbbox()
        room = 16 * S
        if right - left > room:  # never wider than columns 1..16
            img = img.resize((round(img.width * room / (right - left)), img.height), Image.Resampling.BICUBIC)
            left, _, right, _ = img.getbbox()
        cell = d * CELL * S
        x = cell + 9 * S - (right - left) // 2 - left
        glyph = Image.new("L", out.size, 0)
        glyph.paste(img, (x, BASELINE * S - base))
        out = Image.composite(Image.new("L", out.size, 255), out,
                              _clip(glyph, cell + S, DIGIT_TOP * S, cell + 17 * S, BASELINE * S))
    strip = out.reduce(S)
    # the colon: two dots spanning exactly columns 6..10 of the last cell,
    # centred on the digits' height
    colon = Layer(CELL, ROWS, S)
    for top in (11, 21):
        colon.rect(6, top, 11, top + 5, radius=1.9)
    strip.paste(colon.reduced(), (10 * CELL, 0))
    return strip


def paused_word():
    """Coverage, 93 x 36: the word Paused on the digits' baseline, ink on
    columns 2..90 and rows 9..28."""
    text = "Paused"
    font = _sized("d", BASELINE - WORD_TOP)
    advances = [font.getlength(text[:i]) for i in range(len(text))]
    img, _ = _glyphs(font, text, advances)
    left, _, right, _ = img.getbbox()
    # even tracking so that the ink spans the word's columns exactly
    track = ((WORD_RIGHT - WORD_LEFT) * S - (right - left)) / (len(text) - 1)
    img, base = _glyphs(font, text, [a + track * i for i, a in enumerate(advances)])
    left = img.getbbox()[0]
    out = Image.new("L", (93 * S, ROWS * S), 0)
    out.paste(img, (WORD_LEFT * S - left, BASELINE * S - base))
    out = _clip(out, WORD_LEFT * S, WORD_TOP * S, WORD_RIGHT * S, BASELINE * S)
    return out.reduce(S)
