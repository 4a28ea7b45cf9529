#!/usr/bin/env python3
"""Corner and ground heights of a terrain height fixture, worked out from its description alone.

Reads the fixture (tests/data/height_fixture.txt of the world library) and prints, for each probe,
"corner L R C height" or "ground L X Z height". The rules: a stored value v of a dry corner is v x 32
above the level below (1 means the level below itself, 0 a level step of 960 above it); the level
below is the nearest lower level that has ground (level 0: its water surface), plus 960 for each level
skipped, or 960 per level when there is none. A water corner's surface is its water value read the
same way; its ground lies the stored value x 32 below the surface. Ground heights between corners are
bilinear in 512ths of a tile, truncated toward zero.
"""
import sys

STEP = 960
UNIT = 32
SIZE = 66


def parse(path):
    levels = {}
    probes = []
    current = None
    for raw in open(path):
        line = raw.split('#', 1)[0].split()
        if not line:
            continue
        if line[0] == 'level':
            current = {'default': int(line[3]), 'corners': {}, 'water': {}}
            levels[int(line[1])] = current
        elif line[0] == 'corner':
            current['corners'][(int(line[1]), int(line[2]))] = int(line[3])
        elif line[0] == 'water':
            current['water'][(int(line[1]), int(line[2]))] = (int(line[3]), int(line[4]))
        elif line[0].startswith('probe'):
            probes.append((line[0], [int(v) for v in line[1:]]))
    return levels, probes


def build(levels):
    ground = {}
    surface0 = None
    for level in range(4):
        if level not in levels:
            continue
        spec = levels[level]
        grid = [[0] * SIZE for _ in range(SIZE)]
        water_grid = [[0] * SIZE for _ in range(SIZE)]
        for r in range(SIZE):
            for c in range(SIZE):
                base = STEP * level
                skipped = 0
                for lower in range(level - 1, -1, -1):
                    if lower in ground:
                        below = surface0 if lower == 0 else ground[lower]
                        base = below[r][c] + STEP * skipped
                        break
                    skipped += 1

                def dry(v):
                    return base + STEP if v == 0 else base + (0 if v == 1 else v) * UNIT

                if (r, c) in spec['water']:
                    depth, value = spec['water'][(r, c)]
                    top = dry(value)
                    grid[r][c] = top - depth * UNIT
                    water_grid[r][c] = top
                else:
                    grid[r][c] = dry(spec['corners'].get((r, c), spec['default']))
                    water_grid[r][c] = grid[r][c]
        ground[level] = grid
        if level == 0:
            surface0 = water_grid
    return ground


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def bilinear(grid, x, z):
    r, c = (x >> 9) + 1, (z >> 9) + 1
    fx, fz = x & 511, z & 511
    h = grid[r][c]
    if fx:
        h = trunc_div(fx * grid[r + 1][c] + (512 - fx) * h, 512)
    if fz:
        g = grid[r][c + 1]
        if fx:
            g = trunc_div((512 - fx) * g + fx * grid[r + 1][c + 1], 512)
        h = trunc_div(fz * g + (512 - fz) * h, 512)
    return h


def main():
    levels, probes = parse(sys.argv[1])
    ground = build(levels)
    for kind, values in probes:
        if kind == 'probe-corner':
            level, r, c = values
            print(f'corner {level} {r} {c} {ground[level][r][c]}')
        else:
            level, x, z = values
            print(f'ground {level} {x} {z} {bilinear(ground[level], x, z)}')


if __name__ == '__main__':
    main()
