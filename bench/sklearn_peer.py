#!/usr/bin/env python3
"""brevold-batch against scikit-learn on the same folds, one core each, in one sitting.

Usage: bench/sklearn_peer.py BREVOLD_BATCH [WORKDIR]   (BREVOLD_BATCH from a Release build)

A synthetic set of 1000 objects x 100 attributes (classes of 100, 450 and 450, so a sweep runs
K = 1..100) is written to WORKDIR; brevold-batch deals 10 folds with a fixed seed and the
folds of its JSON document are scikit-learn's. Each figure is the median of a few runs of the
cross-validation alone (brevold-batch's run.seconds, scikit-learn's call), both pinned to the
same core, each run started on a core kept busy for a moment before it: an idle core runs its
first tens of milliseconds slower, which would weigh on brevold-batch's short runs alone. Installs nothing: where scikit-learn is missing, `apt-get install python3-sklearn`
(scripts/deps) and run it with /usr/bin/python3.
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


def brevold(batch, data, *args, runs=3):
    seconds, doc = [], None
    for _ in range(runs):
        warm()
        cmd = ["taskset", "-c", str(CORE), batch, "--seed", str(SEED), "--format", "json", "--no-log", *args, data]
        doc = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
        seconds.append(doc["run"]["seconds"])
    return statistics.median(seconds), doc


def interleaved(batch, data, first, second, runs=11):
    """Medians of two runs taken turn about, so a change of load on the machine meets both."""
    a, b = [], []
    for _ in range(runs):
        a.append(brevold(batch, data, *first, runs=1)[0])
        b.append(brevold(batch, data, *second, runs=1)[0])
    return statistics.median(a), statistics.median(b)


def timed(fn, runs):
    seconds = []
    for _ in range(runs):
        warm()
        start = time.perf_counter()
        fn()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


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
    rows = []

    kfold = ["--protocol", "kfold", "--folds", "10", "--rule", "vote", "--k", "5"]
    base, doc = brevold(batch, data, *kfold)
    cv = folds_of(doc)
    for scale in ("minmax", "zscore"):
        b, s = interleaved(batch, data, kfold, kfold + ["--scale", scale])
        rows.append(("vote 10-fold K=5, --scale %s against none" % scale, s, b, "%.2f" % (s / b)))
    default = ["--folds", "5", "--k", "5"]
    b, s = interleaved(batch, data, default, default + ["--scale", "zscore"])
    rows.append(("sum rule, reference-fold, 5 folds, zscore against none", s, b, "%.2f" % (s / b)))

    knn = KNeighborsClassifier(n_neighbors=5, algorithm="brute")
    peer = timed(lambda: cross_val_score(knn, x, y, cv=cv), 3)
    rows.append(("vote 10-fold K=5 against cross_val_score", base, peer, "%.0fx" % (peer / base)))

    loo, _ = brevold(batch, data, "--protocol", "loo", "--rule", "vote", "--k", "5")
    peer = timed(lambda: cross_val_score(knn, x, y, cv=LeaveOneOut()), 1)
    rows.append(("leave-one-out K=5 against LeaveOneOut", loo, peer, "%.0fx" % (peer / loo)))

    sweep, doc = brevold(batch, data, "--sweep", *kfold[:-2])
    assert doc["data"]["smallestClass"] == 100
    peer = timed(lambda: validation_curve(KNeighborsClassifier(algorithm="brute"), x, y, param_name="n_neighbors",
                                          param_range=list(range(1, 101)), cv=cv), 1)
    rows.append(("sweep K=1..100, vote 10-fold, against validation_curve", sweep, peer, "%.0fx" % (peer / sweep)))

    print("| case | brevold s | peer s | ratio |")
    print("|---|---|---|---|")
    for name, ours, theirs, ratio in rows:
        print("| %s | %.4f | %.4f | %s |" % (name, ours, theirs, ratio))


if __name__ == "__main__":
    main()
