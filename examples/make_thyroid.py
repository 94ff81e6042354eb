#!/usr/bin/env python3
"""Writes thyroid.tab: a synthetic data set in the layout of the classic five-attribute thyroid
gland data (one-decimal laboratory values, class label 1, 2 or 3 last; 150, 35 and 30 objects).

Every value is drawn from a seeded generator; no real record is used. The three classes differ
in their means, with enough overlap that a nearest-neighbour classifier reaches neither 0 nor 1.

    python3 make_thyroid.py > thyroid.tab
"""
import random

SEED = 20261216
# class: (objects, means and spreads of the five attributes)
CLASSES = {
    1: (150, [(109, 9), (9.8, 1.6), (1.7, 0.6), (1.4, 0.9), (2.6, 2.0)]),
    2: (35, [(122, 11), (17.0, 4.5), (3.5, 1.5), (0.9, 0.6), (0.8, 0.7)]),
    3: (30, [(96, 12), (4.0, 2.0), (0.9, 0.5), (13.0, 9.0), (18.0, 12.0)]),
}


def main():
    rng = random.Random(SEED)
    rows = []
    for cls, (count, spread) in CLASSES.items():
        for _ in range(count):
            values = [max(0.1, round(rng.gauss(m, s), 1)) for m, s in spread]
            values[0] = int(round(values[0]))
            rows.append((values, cls))
    rng.shuffle(rows)
    for values, cls in rows:
        print(" ".join(str(v) for v in values) + " " + str(cls))


if __name__ == "__main__":
    main()
