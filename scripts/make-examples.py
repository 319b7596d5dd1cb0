#!/usr/bin/env python3
"""Makes the example data files in examples/.

Each file is one made-up test in the exact form the upload writes: a header
line padded to 160 characters, "Diameter,Counts", then 1200 rows of
"%6.3f,%d", every line ending in CR LF. The counts are a simulated particle
population (normal in diameter) on the instrument's volume-linear axis, with
debris at the small end, a few coincident doublets and Poisson noise from a
fixed seed, so the files are the same on every run.

The instrument counts and gates on its tip's axis, and the upload labels the
rows with the axis the program reads from the header and analyses the test
on, the same one: each row is the lower edge of its bin there.

Usage: scripts/make-examples.py [output folder]   (default: examples/)
"""

import math
import os
import random
import sys

PI = 3.141592653589793
BINS = 1200

# Axis minimum (µm) by tip, as the program maps the tip name: um=55um -> tip
# 0, um=40um -> tip 1, um=ecc -> tip 6, anything else -> tip 7;
# small-particle mode starts at 2.
SCALE_MIN = {0: 4, 1: 3, 6: 4, 7: 2}


def volume(d):
    return d * d * d * PI / 6.0


def diameter(v):
    return math.pow(6.0 * v / PI, 1.0 / 3.0)


def poisson(rng, lam):
    if lam <= 0:
        return 0
    if lam > 50:
        return max(0, int(round(rng.gauss(lam, math.sqrt(lam)))))
    limit, k, p = math.exp(-lam), 0, 1.0
    while True:
        p *= rng.random()
        if p <= limit:
            return k
        k += 1


def axis(dmin, dmax):
    """Lower-edge diameters, stepping the volume by repeated addition."""
    vmin = volume(dmin)
    step = (volume(dmax) - vmin) / BINS
    edges, v = [], vmin
    for _ in range(BINS + 1):
        edges.append(diameter(v))
        v += step
    return edges


def bin_of(d, dmin, dmax):
    vmin = volume(dmin)
    return int((volume(d) - vmin) / ((volume(dmax) - vmin) / BINS))


def population(edges, mean, sd, cells, debris, debris_scale, doublets, seed):
    rng = random.Random(seed)
    counts = []
    for i in range(BINS):
        d0, d1 = edges[i], edges[i + 1]
        mid = 0.5 * (d0 + d1)
        width = d1 - d0
        z = (mid - mean) / sd
        expected = cells * math.exp(-0.5 * z * z) / (sd * math.sqrt(2 * PI)) * width
        # Two cells passing together count as one particle of twice the volume.
        dmean = mean * 2 ** (1 / 3)
        zd = (mid - dmean) / (sd * 1.2)
        expected += doublets * cells * math.exp(-0.5 * zd * zd) / (sd * 1.2 * math.sqrt(2 * PI)) * width
        expected += debris * math.exp(-(mid - edges[0]) / debris_scale) * width
        counts.append(min(65535, poisson(rng, expected)))
    return counts


def write(path, header, edges, counts):
    assert len(header) <= 160, (path, len(header))
    lines = ["%-160.160s" % header, "Diameter,Counts"]
    lines += ["%6.3f,%d" % (edges[i], counts[i]) for i in range(BINS)]
    with open(path, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


EXAMPLES = [
    # file, tip name, tip, small mode, xm, population (mean, sd, cells),
    # debris, gate (µm), test number, date, seed
    ("cells-55um.csv", "55um", 0, False, 34, (11.5, 1.3, 26000), 2500, (8, 17), 7, "Mar 3 14:02:59 2013", 11),
    ("cells-40um.csv", "40um", 1, False, 26, (8.0, 0.9, 18000), 3000, (5, 12), 12, "Jan 12 09:30:05 2013", 12),
    ("beads-ecc.csv", "ecc", 6, False, 34, (10.0, 0.35, 9000), 400, (8, 12), 3, "Jun 21 16:45:10 2014", 13),
    ("small-particles-55um.csv", "55um", 0, True, 12, (4.5, 0.5, 22000), 6000, (3, 7), 41, "Oct 8 11:05:44 2013",
     14),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples")
    os.makedirs(outdir, exist_ok=True)
    for name, um, tip, small, xm, (mean, sd, cells), debris, (g1, g2), number, when, seed in EXAMPLES:
        dmin = 2 if small else SCALE_MIN[tip]
        edges = axis(dmin, xm)
        counts = population(edges, mean, sd, cells, debris, 0.5, 0.03, seed)
        m1, m2 = bin_of(g1, dmin, xm), bin_of(g2, dmin, xm)
        header = ("Test %d, %s, um=%s, uA=%.1f, hs=%d, t=%d, st=ok, sp=std, nW=%d, m1=%d, m2=%d, mvi=%d, xm=%d, "
                  "fm=%s, vo=40.0," % (number, when, um, 21.5 + tip, 3, 250, 2, m1, m2, 101 if small else 0,
                                      xm, "B"))
        write(os.path.join(outdir, name), header, edges, counts)
        print("%s: %d counts, gate %d..%d" % (name, sum(counts), m1, m2))


if __name__ == "__main__":
    main()
