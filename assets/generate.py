#!/usr/bin/python3
"""Draws Morva Timer's own pictures and writes them beside this script.

    /usr/bin/python3 assets/generate.py            # everything
    /usr/bin/python3 assets/generate.py menubar    # only assets/menubar/
    /usr/bin/python3 assets/generate.py icons      # only config/icons/ (the bundle icons)
    /usr/bin/python3 assets/generate.py --check    # verify what is on disk

Needs Debian's python3-pil, python3-numpy and fonts-inter. The output is
deterministic for a given Pillow and Inter; it is committed, and the build
never runs this script.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from PIL import Image  # noqa: E402

from drawing import hunters, lettering, mark  # noqa: E402

MENUBAR = os.path.join(HERE, "menubar")
ART = os.path.join(HERE, "art")
ICONS = os.path.join(HERE, "..", "config", "icons")
PORTRAITS = os.path.join(ART, "portraits")
TILE = 26
JPEG_QUALITY = 92


def save_png(img, path):
    # no interlacing, 8 bits a channel; Pillow writes no gamma or time chunk
    img.save(path, "PNG", optimize=True)
    print("wrote", os.path.relpath(path, HERE))


def face_tile(big):
    """The 26 x 26 face: the head square of a portrait drawn at scale."""
    k = big.width // hunters.SIZE
    x0, y0, x1, y1 = (v * k for v in hunters.HEAD)
    return big.crop((x0, y0, x1, y1)).resize((TILE, TILE), Image.Resampling.LANCZOS)


def portraits(names):
    """Draws every portrait; writes the JPEGs and returns the face tiles."""
    os.makedirs(PORTRAITS, exist_ok=True)
    tiles = []
    for name in names:
        big = hunters.draw(name)
        card = big.reduce(hunters.S)
        path = os.path.join(PORTRAITS, name + ".jpg")
        card.save(path, "JPEG", quality=JPEG_QUALITY, progressive=True, optimize=True, subsampling="4:4:4")
        print("wrote", os.path.relpath(path, HERE))
        tiles.append(face_tile(big))
    return tiles


def face_sheet(tiles):
    sheet = Image.new("RGBA", (TILE * len(tiles), TILE), (0, 0, 0, 255))
    for i, tile in enumerate(tiles):
        sheet.paste(tile.convert("RGBA"), (i * TILE, 0))
    return sheet


def menubar_masks():
    os.makedirs(MENUBAR, exist_ok=True)
    save_png(mark.as_black_rgba(mark.menu_bar_mark()), os.path.join(MENUBAR, "mark.png"))
    save_png(mark.as_black_rgba(lettering.digit_strip()), os.path.join(MENUBAR, "digits.png"))
    save_png(mark.as_black_rgba(lettering.paused_word()), os.path.join(MENUBAR, "paused.png"))


def write_names(names):
    path = os.path.join(MENUBAR, "faces.txt")
    with open(path, "wb") as f:
        f.write("".join(n + "\n" for n in names).encode("ascii"))
    print("wrote", os.path.relpath(path, HERE))


def generate(what):
    names = hunters.names()
    if what in ("all", "menubar"):
        menubar_masks()
        write_names(names)
    if what in ("all", "menubar", "portraits"):
        tiles = portraits(names)
        save_png(face_sheet(tiles), os.path.join(MENUBAR, "faces.png"))
    if what in ("all", "mark"):
        os.makedirs(ART, exist_ok=True)
        save_png(mark.app_mark(112), os.path.join(ART, "mark.png"))
    if what in ("all", "icons"):
        bundle_icons()


# The icon theme's sizes (hicolor/<size>/apps): menus and panels ask for 16
# to 24, launchers for 32 to 64 and larger; 256 is the bundle's 128@2x.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128)


def icon_file(size):
    return "128x128@2x.png" if size == 256 else f"{size}x{size}.png"


def save_text(text, path):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote", os.path.relpath(path, HERE))


def bundle_icons():
    """The application's icons: the mark drawn at each size, not scaled, and
    as SVG; the plain mark as a symbolic SVG for status-bar hosts."""
    os.makedirs(ICONS, exist_ok=True)
    for size in THEME_SIZES + (256,):
        save_png(mark.app_mark(size), os.path.join(ICONS, icon_file(size)))
    save_text(mark.app_mark_svg(), os.path.join(ICONS, "scalable.svg"))
    save_text(mark.symbolic_svg(), os.path.join(ICONS, "symbolic.svg"))
    big = mark.app_mark(512)
    big.save(os.path.join(ICONS, "icon.icns"))
    big.save(os.path.join(ICONS, "icon.ico"), sizes=[(16, 16), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)])
    print("wrote", os.path.relpath(ICONS, HERE))


def main(argv):
    if "--check" in argv:
        from drawing import check
        problems = check.run(HERE)
        for p in problems:
            print("FAIL", p)
        print("ok" if not problems else f"{len(problems)} problem(s)")
        return 1 if problems else 0
    what = argv[0] if argv else "all"
    if what not in ("all", "menubar", "portraits", "mark", "icons"):
        print(__doc__)
        return 2
    generate(what)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
