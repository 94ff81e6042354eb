#!/usr/bin/env python3
"""brevold-batch against scikit-learn on the same folds, one core each, in one sitting.

Usage: bench/sklearn_peer.py BREVOLD_BATCH [WORKDIR]   (BREVOLD_BATCH from a Release build)

A synthetic set of 1000 objects x 100 attributes (classes of 100, 450 and 450, so a sweep runs
K = 1..100) is written to WORKDIR; brevold-batch deals 10 folds with a fixed seed and the
folds of its JSON document are scikit-learn's. Each figure is the best of a few runs of the
cross-validation alone, with the median beside it (brevold-batch's run.seconds, scikit-learn's
call), both pinned to the same core. Each run starts on a core kept busy for a moment before
it: an idle core runs its first tens of milliseconds slower, which would weigh on
brevold-batch's short runs alone. Installs nothing: where scikit-learn is missing,
`apt-get install python3-sklearn` (scripts/deps) and run it with /usr/bin/python3.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[var] = "1"

import json
import statistics
import subprocess
import sys
import time

import numpy as np
from sklearn.model_selection import LeaveOneOut, cross_val_score, validation_curve
from sklearn.neighbors import KNeighborsClassifier

CORE = 0
SEED = 5
WARM_SECONDS = 0.3


def make_data(path):
    rng = np.random.default_rng(2024)
    labels = np.repeat([1, 2, 3], [100, 450, 450])
    rng.shuffle(labels)
    centres = rng.normal(0.0, 1.0, size=(4, 100))
    scales = rng.uniform(0.5, 200.0, size=100)  # ranges far apart, as in real data
    x = (centres[labels] + rng.normal(0.0, 2.0, size=(1000, 100))) * scales
    with open(path, "w") as f:
        for row, c in zip(x, labels):
            f.write(" ".join(repr(float(v)) for v in row) + " %d\n" % c)
    return x, labels


def warm():
    """Keeps this process's core busy for a moment, so the run after it starts at full speed."""
    end = time.perf_counter() + WARM_SECONDS
    while time.perf_counter() < end:
        pass


def brevold(batch, data, *args, runs=5):
    """The cross-validation's seconds of each run, and the last run's document."""
    seconds, doc = [], None
    for _ in range(runs):
        warm()
        cmd = ["taskset", "-c", str(CORE), batch, "--seed", str(SEED), "--format", "json", "--no-log", *args, data]
        doc = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
        seconds.append(doc["run"]["seconds"])
    return seconds, doc


def interleaved(batch, data, first, second, runs=11):
    """Two runs taken turn about, so a change of load on the machine meets both."""
    a, b = [], []
    for _ in range(runs):
        a += brevold(batch, data, *first, runs=1)[0]
        b += brevold(batch, data, *second, runs=1)[0]
    return a, b


def timed(fn, runs):
    seconds = []
    for _ in range(runs):
        warm()
        start = time.perf_counter()
        fn()
        seconds.append(time.perf_counter() - start)
    return seconds


def folds_of(doc):
    """(train, test) index arrays from brevold's split: test = fold f, train = the others."""
    folds = [np.array(f) - 1 for f in doc["split"]["objects"]]
    return [(np.concatenate([g for j, g in enumerate(folds) if j != i]), f) for i, f in enumerate(folds)]


def main():
    batch = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else "build-bench/sklearn_peer"
    os.makedirs(work, exist_ok=True)
    os.sched_setaffinity(0, {CORE})
    data = os.path.join(work, "synthetic_1000x100.tab")
    x, y = make_data(data)
    scaled, peers = [], []

    kfold = ["--protocol", "kfold", "--folds", "10", "--rule", "vote", "--k", "5"]
    base, doc = brevold(batch, data, *kfold)
    cv = folds_of(doc)
    for scale in ("minmax", "zscore"):
        b, s = interleaved(batch, data, kfold, kfold + ["--scale", scale])
        scaled.append(("vote 10-fold K=5, --scale %s against none" % scale, s, b))
    default = ["--folds", "5", "--k", "5"]
    b, s = interleaved(batch, data, default, default + ["--scale", "zscore"])
    scaled.append(("sum rule, reference-fold, 5 folds, zscore against none", s, b))

    knn = KNeighborsClassifier(n_neighbors=5, algorithm="brute")
    peers.append(("vote 10-fold K=5 against cross_val_score", base, timed(lambda: cross_val_score(knn, x, y, cv=cv), 5)))

    loo, _ = brevold(batch, data, "--protocol", "loo", "--rule", "vote", "--k", "5")
    peers.append(("leave-one-out K=5 against LeaveOneOut", loo, timed(lambda: cross_val_score(knn, x, y, cv=LeaveOneOut()), 3)))

    sweep, doc = brevold(batch, data, "--sweep", *kfold[:-2])
    assert doc["data"]["smallestClass"] == 100
    peers.append(("sweep K=1..100, vote 10-fold, against validation_curve", sweep,
                  timed(lambda: validation_curve(KNeighborsClassifier(algorithm="brute"), x, y, param_name="n_neighbors",
                                                 param_range=list(range(1, 101)), cv=cv), 1)))

    # Other work on a shared machine only slows a run down: the best run is the figure, the
    # median beside it shows how much the sitting moved.
    def cell(v):
        return "%.4f (%.4f)" % (min(v), statistics.median(v))

    print("seconds: best run (median)")
    print("| case | scaled | unscaled | ratio |")
    print("|---|---|---|---|")
    for name, s, b in scaled:
        print("| %s | %s | %s | %.2f (%.2f) |" % (name, cell(s), cell(b), min(s) / min(b),
                                                 statistics.median(s) / statistics.median(b)))
    print("| case | brevold | peer | ratio |")
    print("|---|---|---|---|")
    for name, ours, theirs in peers:
        print("| %s | %s | %s | %.0fx (%.0fx) |" % (name, cell(ours), cell(theirs), min(theirs) / min(ours),
                                                   statistics.median(theirs) / statistics.median(ours)))


if __name__ == "__main__":
    main()
