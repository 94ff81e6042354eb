#!/usr/bin/env python3
"""The batch tool's per-class measures against scikit-learn's on the same predictions.

Usage: sklearn_measures.py BREVOLD_BATCH DATA_FILE...
Rebuilds each run's objects and predictions from its summed confusion matrix and compares
precision, recall, F1 and support (per class, macro and weighted), balanced accuracy and
Cohen's kappa. Exits 77 (skipped) where scikit-learn is not installed.
"""
import json
import os
import subprocess
import sys

try:
    import numpy as np
    from sklearn.metrics import (balanced_accuracy_score, cohen_kappa_score,
                                 precision_recall_fscore_support)
except ImportError:
    print("python3-sklearn is not installed: skipped")
    sys.exit(77)

TOLERANCE = 1e-12
failures = []


def check(what, ours, theirs):
    if abs(ours - theirs) > TOLERANCE:
        failures.append(f"{what}: ours {ours!r}, scikit-learn {theirs!r}")


def compare(batch, data, args):
    env = dict(os.environ, LC_ALL="C")
    out = subprocess.run([batch, "--format", "json", "--confusion", *args, data],
                         check=True, capture_output=True, text=True, env=env).stdout
    run = json.loads(out)["run"]
    matrix = run["confusion"]
    classes = list(range(1, len(matrix) + 1))
    truth, predicted = [], []
    for a, row in enumerate(matrix, 1):
        for p, n in enumerate(row, 1):
            truth += [a] * n
            predicted += [p] * n
    name = f"{os.path.basename(data)} {' '.join(args)}"
    precision, recall, f1, support = precision_recall_fscore_support(
        truth, predicted, labels=classes, zero_division=0)
    for c, ours in enumerate(run["classMeasures"]):
        check(f"{name}: class {c + 1} precision", ours["precision"], precision[c])
        check(f"{name}: class {c + 1} recall", ours["recall"], recall[c])
        check(f"{name}: class {c + 1} f1", ours["f1"], f1[c])
        check(f"{name}: class {c + 1} support", ours["support"], support[c])
    for average, key in (("macro", "macroAverage"), ("weighted", "weightedAverage")):
        p, r, f, _ = precision_recall_fscore_support(
            truth, predicted, labels=classes, average=average, zero_division=0)
        check(f"{name}: {average} precision", run[key]["precision"], p)
        check(f"{name}: {average} recall", run[key]["recall"], r)
        check(f"{name}: {average} f1", run[key]["f1"], f)
    check(f"{name}: balanced accuracy", run["balancedAccuracy"], balanced_accuracy_score(truth, predicted))
    check(f"{name}: kappa", run["kappa"], cohen_kappa_score(truth, predicted))


def main():
    batch, datasets = sys.argv[1], sys.argv[2:]
    runs = 0
    for data in datasets:
        for args in (["--k", "1", "--seed", "3"], ["--k", "5", "--folds", "3", "--seed", "7"],
                     ["--k", "9", "--folds", "5", "--distance", "city", "--seed", "11"],
                     # On balance.tab this one never predicts class 2: precision's divisor is 0.
                     ["--k", "9", "--folds", "5", "--seed", "11"]):
            compare(batch, data, args)
            runs += 1
    for f in failures:
        print(f)
    print(f"{runs} runs compared with scikit-learn, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
