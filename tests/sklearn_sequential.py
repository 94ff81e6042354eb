#!/usr/bin/env python3
"""brevold-batch's forward and backward selection against scikit-learn's SequentialFeatureSelector.

Usage: sklearn_sequential.py BREVOLD_BATCH WORKDIR

On data of continuous values (no two distances equal, two classes and an odd K, so that no
vote ties) both tools select with the vote rule and the same score: brevold-batch's search
score, the last fold of its own split (--save-split) the reference set and the others
classified, given to scikit-learn as the one split of cv; and with --protocol kfold the mean
over the folds, each classified against the others, scikit-learn's cv of the same folds (at
most 5: numpy's mean adds fewer than 8 values in order, as brevold does). With n_features_to_select fixed
(--max-attrs for forward, --min-attrs for backward) the last subset of brevold's path must be
scikit-learn's selection. Candidates of equal score are a tie both tools break the same way:
scikit-learn takes the first best in feature order (max over its dict of scores), brevold the
lower attribute. Where distances or votes tie the two order equals differently, which this
data avoids. Prints "skipped" and exits 0 where scikit-learn is not installed.
"""
import json
import os
import subprocess
import sys

# One core: the tests run beside others, and the distances gain nothing from more here.
for _var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

try:
    import numpy as np
    from sklearn.feature_selection import SequentialFeatureSelector
    from sklearn.neighbors import KNeighborsClassifier
except ImportError:
    print("skipped: python3-sklearn is not installed (scripts/deps installs it)")
    sys.exit(0)

K = 5
ATTRS = 12


def make_data(path, seed, objects):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(objects, ATTRS))
    # Three informative attributes, the rest noise.
    score = 1.5 * x[:, 2] - x[:, 5] + 0.7 * x[:, 9] + rng.normal(scale=0.8, size=objects)
    y = np.where(score > 0, 2, 1)
    with open(path, "w") as f:
        for row, label in zip(x, y):
            f.write(" ".join(repr(float(v)) for v in row) + f" {label}\n")
    return x, y


def brevold_selection(batch, data, split, strategy, size, folds, seed, protocol):
    bound = ["--max-attrs", str(size)] if strategy == "forward" else ["--min-attrs", str(size)]
    out = subprocess.run([batch, "--seed", str(seed), "--folds", str(folds), "--save-split", split, "--rule", "vote",
                          "--protocol", protocol,
                          "--k", str(K), "--search", "fixed", "--strategy", strategy, *bound, "--format", "json",
                          data], check=True, capture_output=True, text=True).stdout
    mask = json.loads(out)["search"]["path"][-1]["mask"]
    folds_objects = [[int(v) - 1 for v in line.split()] for line in open(split) if line.strip()]
    return [i for i, c in enumerate(mask) if c == "1"], folds_objects


def splits(protocol, fold_objects):
    """cv for scikit-learn: the last fold against the others, or each fold against the others."""
    if protocol == "reference-fold":
        return [(np.array(fold_objects[-1]), np.array([i for f in fold_objects[:-1] for i in f]))]
    return [(np.array([i for g, f in enumerate(fold_objects) if g != h for i in f]), np.array(test))
            for h, test in enumerate(fold_objects)]


def main():
    batch, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = 0
    cases = 0
    for seed in (1, 2, 3):
        data = os.path.join(work, f"cont{seed}.tab")
        x, y = make_data(data, seed, 90 + 10 * seed)
        for protocol, folds in (("reference-fold", 2), ("reference-fold", 3), ("kfold", 3), ("kfold", 5)):
            for strategy, size in (("forward", 3), ("forward", 5), ("backward", 4), ("backward", 8)):
                split = os.path.join(work, f"split{seed}_{folds}.txt")
                mine, fold_objects = brevold_selection(batch, data, split, strategy, size, folds, seed, protocol)
                sfs = SequentialFeatureSelector(KNeighborsClassifier(n_neighbors=K, algorithm="brute"),
                                                n_features_to_select=size, direction=strategy,
                                                cv=splits(protocol, fold_objects), scoring="accuracy")
                sfs.fit(x, y)
                theirs = [int(i) for i in np.flatnonzero(sfs.get_support())]
                cases += 1
                if theirs != mine:
                    failures += 1
                    print(f"seed {seed}, {protocol} {folds} folds, {strategy} to {size}: brevold {mine}, "
                          f"scikit-learn {theirs}")
    print(f"{cases - failures} of {cases} selections agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
