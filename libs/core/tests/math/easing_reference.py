#!/usr/bin/env python3
"""Writes EasingReference.inc: easing curve and loop mode values computed here in double precision,
straight from the curve formulas, independently of the C++ code, for EasingTest.cpp.
Run from this folder after changing the sample points."""
import math
import pathlib

here = pathlib.Path(__file__).resolve().parent
C4 = 2 * math.pi / 3
C5 = 2 * math.pi / 4.5
TINY = 2.0 ** -23
NEAR_ONE = 0.9999999


def bounce(x):
    n, d = 7.5625, 2.75
    if x < 1 / d:
        return n * x * x
    if x < 2 / d:
        x -= 1.5 / d
        return n * x * x + 0.75
    if x < 2.5 / d:
        x -= 2.25 / d
        return n * x * x + 0.9375
    x -= 2.625 / d
    return n * x * x + 0.984375


def elastic_guard(x, f):
    if x <= TINY:
        return 0.0
    if x >= NEAR_ONE:
        return 1.0
    return f(x)


CURVES = [
    lambda x: x,
    lambda x: x ** 2,
    lambda x: 1 - (1 - x) ** 2,
    lambda x: 2 * x * x if x < 0.5 else 1 - (-2 * x + 2) ** 2 / 2,
    lambda x: x ** 3,
    lambda x: 1 - (1 - x) ** 3,
    lambda x: 4 * x ** 3 if x < 0.5 else 1 - (-2 * x + 2) ** 3 / 2,
    lambda x: 1 - math.cos(x * math.pi / 2),
    lambda x: math.sin(x * math.pi / 2),
    lambda x: -(math.cos(math.pi * x) - 1) / 2,
    lambda x: 0.0 if x <= TINY else 2 ** (10 * x - 10),
    lambda x: 1.0 if x >= NEAR_ONE else 1 - 2 ** (-10 * x),
    lambda x: elastic_guard(x, lambda x: 2 ** (20 * x - 10) / 2 if x < 0.5 else (2 - 2 ** (-20 * x + 10)) / 2),
    lambda x: 1 - math.sqrt(1 - x ** 2),
    lambda x: math.sqrt(1 - (x - 1) ** 2),
    lambda x: (1 - math.sqrt(1 - (2 * x) ** 2)) / 2 if x < 0.5 else (math.sqrt(1 - (-2 * x + 2) ** 2) + 1) / 2,
    lambda x: 3 * x ** 3 - 2 * x ** 2,
    lambda x: 1 + 3 * (x - 1) ** 3 + 2 * (x - 1) ** 2,
    lambda x: ((2 * x) ** 2 * ((3 + 1) * 2 * x - 3)) / 2 if x <= 0.5
    else ((2 * x - 2) ** 2 * ((3 + 1) * (2 * x - 2) + 3) + 2) / 2,
    lambda x: elastic_guard(x, lambda x: -(2 ** (10 * x - 10)) * math.sin((x * 10 - 10.75) * C4)),
    lambda x: elastic_guard(x, lambda x: 2 ** (-10 * x) * math.sin((-x * 10 - 0.75) * C4) + 1),
    lambda x: elastic_guard(x, lambda x: -(2 ** (20 * x - 10) * math.sin((20 * x - 11.125) * C5)) / 2 if x < 0.5
                            else (2 ** (-20 * x + 10) * math.sin((20 * x - 11.125) * C5)) / 2 + 1),
    lambda x: 1 - bounce(1 - x),
    bounce,
    lambda x: (1 - bounce(1 - 2 * x)) / 2 if x < 0.5 else (1 + bounce(2 * x - 1)) / 2,
]

XS = [0.0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.45, 0.55, 0.6, 0.7, 0.8, 0.85, 0.95, 1.0]


def loop(p, mode):
    if mode == 0:
        return 0.0 if math.isnan(p) else min(max(p, 0.0), 1.0)
    if mode == 1:
        v = 2 * loop(p, 0)
        return 2 - v if v > 1 else v
    if mode == 2:
        n = math.trunc(2 * p)
        f = abs(2 * p - n)
        return 1 - f if n % 2 == 1 and n > 0 else f
    return abs(p - math.trunc(p))


PS = [-1.3, -0.25, 0.0, 0.2, 0.5, 0.75, 1.0, 1.25, 1.6, 2.4, 3.1]

lines = ["// Written by easing_reference.py: {type, x, curve value}, then {mode, progress, value}.\n",
         "#ifdef KOR_EASE_CASE\n"]
for t, f in enumerate(CURVES):
    for x in XS:
        lines.append("KOR_EASE_CASE(%d, %.9g, %.9g)\n" % (t, x, f(x)))
lines.append("#endif\n#ifdef KOR_LOOP_CASE\n")
for mode in range(4):
    for p in PS:
        lines.append("KOR_LOOP_CASE(%d, %.9g, %.9g)\n" % (mode, p, loop(p, mode)))
lines.append("#endif\n")
(here / "EasingReference.inc").write_text("".join(lines))
print(len(CURVES) * len(XS), "curve values")
