#!/usr/bin/env python3
"""PerClassKNN against KNeighborsClassifier(algorithm='brute') in cross_val_score(cv=10), one core
each, in one sitting.

Usage: PYTHONPATH=BUILD/python bench/python_sklearn.py   (BUILD a Release or RelWithDebInfo build)

A synthetic set of 1000 objects x 100 attributes in three classes, drawn with a fixed seed. Each
figure is the best of a few calls of cross_val_score, the median beside it, every call on the
same core with the numeric libraries' threads held to one. Prints the ratio of
KNeighborsClassifier's best to PerClassKNN's: the default PerClassKNN (the per-class sum,
squared Euclidean), and the vote rule, scikit-learn's, whose squared Euclidean distances order
the neighbours as the Euclidean ones do. cross_val_score's own cost, that of a DummyClassifier,
is printed too, with the ratio of what remains of each: the classifiers' own work.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[var] = "1"

import statistics
import time

import numpy as np
from sklearn.dummy import DummyClassifier
from sklearn.model_selection import cross_val_score
from sklearn.neighbors import KNeighborsClassifier

from brevold import PerClassKNN

RUNS = 7
WARM_SECONDS = 0.3


def make_data():
    rng = np.random.default_rng(2024)
    labels = rng.integers(1, 4, 1000)
    centres = rng.normal(0.0, 1.0, size=(4, 100))
    return centres[labels] + rng.normal(0.0, 2.0, size=(1000, 100)), labels


def warm():
    """Keeps the core busy for a moment, so the call after it starts at full speed."""
    end = time.perf_counter() + WARM_SECONDS
    while time.perf_counter() < end:
        pass


def seconds(model, X, y):
    times, scores = [], None
    for _ in range(RUNS):
        warm()
        start = time.perf_counter()
        scores = cross_val_score(model, X, y, cv=10)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times), scores


def main():
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    X, y = make_data()
    harness = seconds(DummyClassifier(), X, y)
    print("DummyClassifier(): best %.4f s, median %.4f s" % harness[:2])
    theirs = seconds(KNeighborsClassifier(algorithm="brute"), X, y)
    print("KNeighborsClassifier(algorithm='brute'): best %.4f s, median %.4f s, mean accuracy %.4f"
          % (theirs[0], theirs[1], theirs[2].mean()))
    for name, model in (("PerClassKNN()", PerClassKNN()),
                        ("PerClassKNN(rule='vote')", PerClassKNN(rule="vote"))):
        ours = seconds(model, X, y)
        print("%s: best %.4f s, median %.4f s, mean accuracy %.4f; KNeighborsClassifier / it: %.1fx, "
              "less DummyClassifier's: %.1fx" % (name, ours[0], ours[1], ours[2].mean(), theirs[0] / ours[0],
                                                 (theirs[0] - harness[0]) / (ours[0] - harness[0])))


if __name__ == "__main__":
    main()
