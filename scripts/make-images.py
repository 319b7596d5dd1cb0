#!/usr/bin/python3
"""Draws QuorChart's toolbar images (resources/*.png, 24x24, transparent) and
the window icon (app/QuorIcon.xpm, 32x29, 57 colours).

Run by hand when an image changes (needs python3-pil); the results are
committed, so building needs nothing of this."""
import math
import os
import sys

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
S = 4            # supersampling factor
N = 24           # toolbar image size
INK = (38, 50, 72, 255)          # outlines
BLUE = (40, 110, 200, 255)       # data
TEAL = (20, 150, 140, 255)       # fitted curve
RED = (200, 50, 50, 255)         # gate
PAPER = (250, 250, 245, 255)
GREY = (150, 160, 175, 255)


def canvas():
    img = Image.new("RGBA", (N * S, N * S), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def p(*xy):
    return [v * S for v in xy]


def w(width):
    return max(1, int(width * S))


def save(img, name):
    img = img.resize((N, N), Image.LANCZOS)
    img.save(os.path.join(ROOT, "resources", name))


def magnifier(d, sign, axis):
    d.ellipse(p(2.5, 2.5, 14.5, 14.5), fill=PAPER, outline=INK, width=w(2))
    d.line(p(13, 13, 20.5, 20.5), fill=INK, width=w(3.2))
    d.line(p(5.5, 8.5, 11.5, 8.5), fill=BLUE, width=w(2))
    if sign == "+":
        d.line(p(8.5, 5.5, 8.5, 11.5), fill=BLUE, width=w(2))
    if axis == "y":
        d.line(p(21, 2, 21, 12), fill=RED, width=w(1.6))
        d.polygon(p(18.5, 4.5, 21, 1, 23.5, 4.5), fill=RED)
        d.polygon(p(18.5, 9.5, 21, 13, 23.5, 9.5), fill=RED)
    else:
        d.line(p(13, 22, 23, 22), fill=RED, width=w(1.6))
        d.polygon(p(15.5, 19.5, 12, 22, 15.5, 24.5), fill=RED)
        d.polygon(p(20.5, 19.5, 24, 22, 20.5, 24.5), fill=RED)


def gauss_points(x0, x1, base, height, centre, sigma, steps=40):
    pts = []
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i / steps
        pts.append((x * S, (base - height * math.exp(-((x - centre) / sigma) ** 2)) * S))
    return pts


def draw_all():
    img, d = canvas()  # maker's logo: a K on a rounded square
    d.rounded_rectangle(p(1, 1, 23, 23), radius=5 * S, fill=(30, 90, 170, 255))
    d.line(p(8, 5, 8, 19), fill=PAPER, width=w(3))
    d.line(p(9, 12, 17, 5), fill=PAPER, width=w(3))
    d.line(p(11, 10.5, 17.5, 19), fill=PAPER, width=w(3))
    save(img, "Korvu_Logo.png")

    img, d = canvas()  # open file: a folder
    d.polygon(p(2, 6, 9, 6, 11, 8, 21, 8, 21, 20, 2, 20), fill=(235, 190, 80, 255), outline=INK)
    d.polygon(p(4, 11, 23, 11, 20.5, 20, 2, 20), fill=(250, 215, 110, 255), outline=INK)
    save(img, "OpenFile.png")

    img, d = canvas()  # save image: a disk carrying a small chart
    d.rounded_rectangle(p(2, 2, 22, 22), radius=2 * S, fill=BLUE, outline=INK, width=w(1.2))
    d.rectangle(p(6, 2.5, 18, 9), fill=PAPER)
    d.rectangle(p(14, 3.5, 16.5, 8), fill=INK)
    d.rectangle(p(5, 12, 19, 21.5), fill=PAPER)
    for x, h in ((7, 3), (10, 6), (13, 8), (16, 4)):
        d.rectangle(p(x, 20.5 - h, x + 2, 20.5), fill=TEAL)
    save(img, "SaveGraph.png")

    img, d = canvas()  # print
    d.rectangle(p(6, 2, 18, 9), fill=PAPER, outline=INK, width=w(1.2))
    d.rounded_rectangle(p(2, 8, 22, 18), radius=2 * S, fill=GREY, outline=INK, width=w(1.2))
    d.rectangle(p(6, 14, 18, 22), fill=PAPER, outline=INK, width=w(1.2))
    d.line(p(8, 17, 16, 17), fill=BLUE, width=w(1.2))
    d.line(p(8, 19.5, 14, 19.5), fill=BLUE, width=w(1.2))
    d.ellipse(p(18, 10, 20, 12), fill=(60, 200, 90, 255))
    save(img, "PrintGraph.png")

    for name, sign, axis in (("ZoomUp.png", "+", "y"), ("ZoomDown.png", "-", "y"),
                             ("ZoomUpX.png", "+", "x"), ("ZoomDownX.png", "-", "x")):
        img, d = canvas()
        magnifier(d, sign, axis)
        save(img, name)

    img, d = canvas()  # reset: a circular arrow
    d.arc(p(3, 3, 21, 21), start=40, end=330, fill=BLUE, width=w(3))
    d.polygon(p(14, 2, 22, 4, 17, 10), fill=BLUE)
    save(img, "ReCalc.png")

    img, d = canvas()  # grid
    d.rectangle(p(2, 2, 22, 22), fill=PAPER, outline=INK, width=w(1.5))
    for v in (7, 12, 17):
        d.line(p(v, 2, v, 22), fill=GREY, width=w(1))
        d.line(p(2, v, 22, v), fill=GREY, width=w(1))
    save(img, "Grid.png")

    img, d = canvas()  # histogram bars
    for x, h in ((2, 4), (6, 9), (10, 17), (14, 12), (18, 5)):
        d.rectangle(p(x, 21 - h, x + 3.2, 21), fill=BLUE, outline=INK, width=w(0.8))
    d.line(p(1, 21.5, 23, 21.5), fill=INK, width=w(1.5))
    save(img, "Histogram.png")

    img, d = canvas()  # smoothed curve
    pts = [(x * S, (14 - 6 * math.sin((x - 2) / 3.2) * math.exp(-((x - 11) / 9) ** 2)) * S)
           for x in [2 + i * 0.5 for i in range(41)]]
    d.line(pts, fill=(150, 60, 180, 255), width=w(2.4), joint="curve")
    d.line(p(1, 21.5, 23, 21.5), fill=INK, width=w(1.5))
    save(img, "Smooth.png")

    img, d = canvas()  # curve fit: bell curve over data points
    for x, y in ((4, 19), (7, 15), (10, 7), (13, 5), (16, 11), (19, 18)):
        d.ellipse(p(x - 1.2, y - 1.2, x + 1.2, y + 1.2), fill=BLUE)
    d.line(gauss_points(1, 23, 20.5, 16, 12, 4.5), fill=TEAL, width=w(2.2), joint="curve")
    d.line(p(1, 21.5, 23, 21.5), fill=INK, width=w(1.5))
    save(img, "CurveFit.png")

    img, d = canvas()  # gating: a shaded band between two edges
    d.rectangle(p(7, 3, 17, 21), fill=(200, 50, 50, 70))
    d.line(p(7, 2, 7, 22), fill=RED, width=w(2))
    d.line(p(17, 2, 17, 22), fill=RED, width=w(2))
    d.line(gauss_points(1, 23, 20.5, 14, 12, 4), fill=BLUE, width=w(1.6), joint="curve")
    save(img, "Gating.png")

    img, d = canvas()  # Bluetooth rune on a blue oval
    d.rounded_rectangle(p(4, 1, 20, 23), radius=7 * S, fill=(20, 90, 190, 255))
    d.line(p(12, 4, 12, 20), fill=PAPER, width=w(1.8))
    d.line(p(12, 4, 16.5, 8.5, 7.5, 16), fill=PAPER, width=w(1.8))
    d.line(p(12, 20, 16.5, 15.5, 7.5, 8), fill=PAPER, width=w(1.8))
    save(img, "BlueTooth.png")


def draw_icon():
    """The 32x29 window icon: histogram bars under a fitted curve."""
    width, height = 32, 29
    big = Image.new("RGB", (width * S, height * S), (255, 0, 255))
    d = ImageDraw.Draw(big)
    d.rounded_rectangle((0, 0, width * S - 1, height * S - 1), radius=6 * S, fill=(245, 248, 252),
                        outline=(30, 70, 140), width=S)
    bars = (3, 6, 12, 19, 22, 17, 10, 5, 2)
    for i, h in enumerate(bars):
        x = 3 + i * 3
        for row in range(h):
            shade = int(90 + 120 * row / 22)
            d.rectangle(((x) * S, (25 - row - 1) * S, (x + 2.4) * S, (25 - row) * S),
                        fill=(30, shade // 2 + 40, shade + 40))
    d.line(gauss_points(2, 30, 25, 21, 16, 6), fill=(0, 150, 130), width=int(1.6 * S))
    d.line((2 * S, 25.3 * S, 30 * S, 25.3 * S), fill=(30, 40, 60), width=S)
    small = big.resize((width, height), Image.LANCZOS)
    # Corners outside the rounded square stay transparent in the icon.
    mask = Image.new("L", (width * S, height * S), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, width * S - 1, height * S - 1), radius=6 * S,
                                           fill=255)
    mask = mask.resize((width, height), Image.LANCZOS)
    # 56 image colours and the transparent one: ask the quantizer for a few
    # more until 56 are in use.
    for asked in range(56, 80):
        pal = small.quantize(colors=asked, method=Image.MEDIANCUT)
        used = sorted(set(pal.getdata()))
        if len(used) >= 56:
            break
    palette = pal.getpalette()
    chars = [c for c in "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+=@"]
    colours = {idx: chars[n] for n, idx in enumerate(used)}
    lines = []
    for y in range(height):
        row = ""
        for x in range(width):
            row += " " if mask.getpixel((x, y)) < 128 else colours[pal.getpixel((x, y))]
        lines.append(row)
    ncolours = len(used) + 1
    out = ["/* XPM */", "static const char* const quor_icon_xpm[] = {",
           '"%d %d %d 1",' % (width, height, ncolours), '"  c None",']
    for idx in used:
        r, g, b = palette[idx * 3:idx * 3 + 3]
        out.append('"%s c #%02X%02X%02X",' % (colours[idx], r, g, b))
    out += ['"%s",' % row for row in lines[:-1]] + ['"%s"' % lines[-1], "};"]
    with open(os.path.join(ROOT, "app", "QuorIcon.xpm"), "w") as f:
        f.write("\n".join(out) + "\n")
    return ncolours


if __name__ == "__main__":
    os.makedirs(os.path.join(ROOT, "resources"), exist_ok=True)
    draw_all()
    n = draw_icon()
    print("icon colours:", n, file=sys.stderr)
