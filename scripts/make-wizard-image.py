#!/usr/bin/python3
"""Draws the firmware wizard's side image (resources/wizard.png, 120x280):
a firmware pack sending its data down into the instrument.

Run by hand when the image changes (needs python3-pil); the result is
committed, so building needs nothing of this."""
import os

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
S = 4                    # supersampling factor
W, H = 120, 280
INK = (38, 50, 72)
BLUE = (40, 110, 200)
PAPER = (250, 250, 245)
SCREEN = (225, 238, 250)
GREY = (150, 160, 175)


def p(*xy):
    return [v * S for v in xy]


img = Image.new("RGB", (W * S, H * S))
d = ImageDraw.Draw(img)

# Background: a soft vertical fade from light blue to white.
for y in range(H * S):
    t = y / (H * S)
    d.line([(0, y), (W * S, y)],
           fill=tuple(int(a + (b - a) * t) for a, b in zip((205, 222, 245), PAPER)))

# The firmware pack: a folder-like card with a zipper stripe.
d.rounded_rectangle(p(30, 30, 90, 100), radius=6 * S, fill=PAPER, outline=INK, width=2 * S)
for i in range(6):
    y = 38 + i * 9
    d.rectangle(p(56, y, 64, y + 4), fill=GREY)

# The arrow from the pack into the instrument.
d.rectangle(p(54, 108, 66, 140), fill=BLUE)
d.polygon(p(44, 138, 76, 138, 60, 158), fill=BLUE)

# The instrument: a rounded body with a screen and one button.
d.rounded_rectangle(p(24, 166, 96, 258), radius=10 * S, fill=PAPER, outline=INK, width=2 * S)
d.rounded_rectangle(p(34, 176, 86, 218), radius=3 * S, fill=SCREEN, outline=INK, width=S)
# A progress bar on the screen.
d.rectangle(p(40, 200, 80, 206), outline=INK, width=S)
d.rectangle(p(41, 201, 64, 205), fill=BLUE)
d.ellipse(p(52, 228, 68, 244), fill=GREY, outline=INK, width=S)

img = img.resize((W, H), Image.LANCZOS)
img.save(os.path.join(ROOT, "resources", "wizard.png"))
