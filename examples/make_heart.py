#!/usr/bin/env python3
"""Writes heart_disease.tab: a synthetic data set in the layout of the classic 13-attribute
heart-disease data (whole numbers and one-decimal values, class label 1 or 2 last).

Every value is drawn from a seeded generator; no real record is used. The two classes differ
in the means and proportions below, with enough overlap that a nearest-neighbour classifier
reaches neither 0 nor 1.

    python3 make_heart.py > heart_disease.tab
"""
import random

SEED = 20261215
OBJECTS = {1: 150, 2: 120}


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def draw(rng, cls):
    sick = cls == 2
    age = clamp(round(rng.gauss(57 if sick else 52, 8)), 29, 77)
    sex = 1 if rng.random() < (0.82 if sick else 0.56) else 0
    pain = rng.choices([1, 2, 3, 4], weights=[1, 1, 2, 6] if sick else [2, 4, 5, 3])[0]
    pressure = clamp(round(rng.gauss(134 if sick else 129, 18)), 94, 200)
    cholesterol = clamp(round(rng.gauss(255 if sick else 242, 50)), 126, 564)
    sugar = 1 if rng.random() < 0.15 else 0
    ecg = rng.choices([0, 1, 2], weights=[4, 1, 5] if sick else [6, 1, 4])[0]
    heart_rate = clamp(round(rng.gauss(139 if sick else 158, 21)), 71, 202)
    angina = 1 if rng.random() < (0.55 if sick else 0.15) else 0
    depression = round(clamp(rng.gauss(1.6 if sick else 0.6, 1.0), 0.0, 6.2), 1)
    slope = rng.choices([1, 2, 3], weights=[3, 6, 1] if sick else [6, 3, 1])[0]
    vessels = rng.choices([0, 1, 2, 3], weights=[3, 3, 2, 1] if sick else [8, 2, 1, 0.3])[0]
    thal = rng.choices([3, 6, 7], weights=[3, 1, 6] if sick else [8, 0.5, 2])[0]
    return [age, sex, pain, pressure, cholesterol, sugar, ecg, heart_rate, angina,
            depression, slope, vessels, thal]


def main():
    rng = random.Random(SEED)
    labels = [1] * OBJECTS[1] + [2] * OBJECTS[2]
    rng.shuffle(labels)
    for cls in labels:
        values = draw(rng, cls)
        print(" ".join(f"{float(v):.1f}" for v in values) + f" {cls}")


if __name__ == "__main__":
    main()
