#!/usr/bin/env python3
"""brevold-batch's forward selection against scikit-learn's SequentialFeatureSelector, one core each.

Usage: bench/sklearn_sequential.py BREVOLD_BATCH [WORKDIR] [--folds10]   (a Release build)

A synthetic set of 1000 objects x 100 attributes is written to WORKDIR; both tools select 10
attributes forward with the vote rule and K = 5 on the same split: brevold-batch's search
score (2 folds, the last the reference set) against cv = that one split, and with --folds10
brevold's --protocol kfold over 10 folds against cv = those folds. The figure is the search
alone (brevold-batch's search.seconds, scikit-learn's fit), both pinned to the same core with
one BLAS thread, best of REPEATS runs.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[var] = "1"

import json
import subprocess
import sys
import time

import numpy as np
from sklearn.feature_selection import SequentialFeatureSelector
from sklearn.neighbors import KNeighborsClassifier

CORE = 0
REPEATS = 3
SELECT = 10


def make_data(path):
    rng = np.random.default_rng(2024)
    labels = rng.integers(1, 4, size=1000)
    centres = rng.normal(0.0, 1.0, size=(4, 100))
    x = centres[labels] + rng.normal(0.0, 2.0, size=(1000, 100))
    with open(path, "w") as f:
        for row, label in zip(x, labels):
            f.write(" ".join(f"{v:.6f}" for v in row) + f" {label}\n")
    return x, labels


def brevold(batch, data, folds, protocol):
    out = subprocess.run(["taskset", "-c", str(CORE), batch, "--seed", "5", "--folds", str(folds), "--rule", "vote", "--k", "5", "--no-log", "--threads", "1", "--search", "fixed",
                          "--strategy", "forward", "--max-attrs", str(SELECT), "--protocol", protocol, "--format",
                          "json", data], check=True, capture_output=True, text=True).stdout
    doc = json.loads(out)
    folds_objects = [[o - 1 for o in fold] for fold in doc["split"]["objects"]]
    return doc["search"]["seconds"], doc["search"]["path"][-1]["mask"], folds_objects


def sklearn(x, y, cv):
    os.sched_setaffinity(0, {CORE})
    sfs = SequentialFeatureSelector(KNeighborsClassifier(n_neighbors=5, algorithm="brute"),
                                    n_features_to_select=SELECT, direction="forward", cv=cv, scoring="accuracy")
    start = time.perf_counter()
    sfs.fit(x, y)
    return time.perf_counter() - start, "".join("1" if s else "0" for s in sfs.get_support())


def main():
    batch = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 and not sys.argv[2].startswith("--") else "/tmp/brevold_sequential_bench"
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, "wide.tab")
    x, y = make_data(data)
    cases = [("reference-fold", 2)]
    if "--folds10" in sys.argv:
        cases.append(("kfold", 10))
    for protocol, folds in cases:
        mine = [brevold(batch, data, folds, protocol) for _ in range(REPEATS)]
        fo = mine[0][2]
        if protocol == "reference-fold":
            cv = [(np.array(fo[-1]), np.array([i for f in fo[:-1] for i in f]))]
        else:
            cv = [(np.array([i for g, f in enumerate(fo) if g != h for i in f]), np.array(t)) for h, t in enumerate(fo)]
        theirs = [sklearn(x, y, cv) for _ in range(REPEATS)]
        b = min(m[0] for m in mine)
        s = min(t[0] for t in theirs)
        same = "same selection" if mine[0][1] == theirs[0][1] else f"selections differ: {mine[0][1]} / {theirs[0][1]}"
        print(f"forward to {SELECT}, {protocol} {folds} folds: brevold-batch {b:.3f} s, scikit-learn {s:.3f} s, "
              f"ratio {s / b:.1f}x ({same})")


if __name__ == "__main__":
    main()
