#!/usr/bin/env python3
"""Writes digits60.tab: the first 1000 images of scikit-learn's bundled digits set (8 x 8
pixels, grey levels 0..16, ten classes) with the 60 pixels of the highest variance over them,
in pixel order, then the class label 1..10 (digit 0 is class 1). Too wide for the exhaustive
search, it shows the sequential strategies (scripts/screenshot's OUT-sequential.png).

    python3 make_digits60.py > digits60.tab
"""
import sys

from sklearn.datasets import load_digits

OBJECTS = 1000
ATTRIBUTES = 60


def main():
    digits = load_digits()
    data = digits.data[:OBJECTS]
    labels = digits.target[:OBJECTS]
    spread = data.var(axis=0)
    # The highest variances, ties to the lower pixel, kept in pixel order.
    keep = sorted(sorted(range(data.shape[1]), key=lambda p: (-spread[p], p))[:ATTRIBUTES])
    out = sys.stdout
    for row, label in zip(data, labels):
        out.write(" ".join(f"{row[p]:.0f}" for p in keep) + f" {label + 1}\n")


if __name__ == "__main__":
    main()
