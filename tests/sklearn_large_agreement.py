#!/usr/bin/env python3
"""brevold-batch's vote rules against scikit-learn past the window's limits, on the same folds.

Usage: sklearn_large_agreement.py BREVOLD_BATCH WORKDIR

Two data sets larger than the window takes: scikit-learn's bundled digits (1797 objects, 64
attributes, 10 classes) and a synthetic set of 5000 objects in 30 classes drawn from a fixed
seed. Both hold whole numbers, so every distance is exact in any order of its terms and numpy
gives brevold's distances bit for bit. For the vote and weighted rules, the Cartesian and City
measures, k-fold (brevold-batch's own --save-split) and leave-one-out, as in
sklearn_agreement.py, and k-fold of more than six folds (the split as the document gives it),
whose folds differ in size:
  - brevold-batch's accuracies equal, bit for bit, the rule as written here (the neighbours in
    brevold's order, lower object first among equal distances, the votes added nearest first);
  - scikit-learn (KNeighborsClassifier(algorithm='brute'), fitted per step; for leave-one-out on
    every LOO_SAMPLE-th step of its LeaveOneOut, each a fit of its own) predicts the same class
    for every query object it is asked about, except those whose K-th and (K+1)-th nearest lie
    at equal distances, or whose two best classes score equal weights. They are counted and
    named.
Past six folds every object is dealt: the folds' sizes are those of scikit-learn's KFold, and
with --stratify each fold's class counts those of StratifiedKFold.
Prints "skipped" and exits 0 where scikit-learn is not installed.
"""
import json
import os
import subprocess
import sys

try:
    import numpy as np
    from sklearn.datasets import load_digits
    from sklearn.model_selection import KFold, LeaveOneOut, StratifiedKFold
    from sklearn.neighbors import KNeighborsClassifier
except ImportError:
    print("skipped: python3-sklearn is not installed (scripts/deps installs it)")
    sys.exit(0)

K = 5
FOLDS = 5
SEED = 11
CLOSE = 1e-9  # relative: weights this close count as equal
LOO_SAMPLE = 10  # scikit-learn refits for each left-out object: every tenth step is asked
METRIC = {"cartesian": "euclidean", "city": "manhattan"}


def digits():
    d = load_digits()
    return d.data.astype(float), d.target.astype(int) + 1


def synthetic(objects=5000, classes=30, attrs=8, seed=7):
    """Whole-number objects around a centre per class, every class met."""
    rng = np.random.default_rng(seed)
    centres = rng.integers(0, 200, size=(classes, attrs))
    labels = np.concatenate([np.arange(classes), rng.integers(0, classes, objects - classes)])
    rng.shuffle(labels)
    rows = centres[labels] + rng.integers(-40, 41, size=(objects, attrs))
    return rows.astype(float), labels + 1


def write_tab(path, rows, labels):
    with open(path, "w") as out:
        for r, c in zip(rows, labels):
            out.write(" ".join("%d" % v for v in r) + " %d\n" % c)


def distances(query, ref, measure):
    d = np.zeros((len(query), len(ref)))
    for a in range(ref.shape[1]):
        diff = query[:, a][:, None] - ref[:, a][None, :]
        d += np.abs(diff) if measure == "city" else diff * diff
    return d


def as_written(ref, ref_labels, query, rule, measure, self_index=None):
    """brevold's prediction per query object and whether it rests on a tie; self_index[i], where
    given, is query object i's own place among the references, passed over."""
    classes = int(ref_labels.max())
    preds, ties = [], []
    for start in range(0, len(query), 500):
        d = distances(query[start:start + 500], ref, measure)
        rows = np.arange(len(d))
        if self_index is not None:
            d[rows, self_index[start:start + 500]] = np.inf
        order = np.argsort(d, axis=1, kind="stable")[:, :K + 1]
        near = d[rows[:, None], order]
        votes = np.zeros((len(d), classes + 1))
        zero = (near[:, :K] == 0.0).any(axis=1)
        for m in range(K):
            x = near[:, m]
            if rule == "vote":
                w = np.ones(len(d))
            else:
                with np.errstate(divide="ignore"):
                    w = np.where(zero, (x == 0.0).astype(float), 1.0 / (np.sqrt(x) if measure == "cartesian" else x))
            votes[rows, ref_labels[order[:, m]]] += w
        best = np.argmax(votes[:, 1:], axis=1) + 1
        tied = near[:, K] == near[:, K - 1]
        if rule == "weighted":
            top = -np.sort(-votes[:, 1:], axis=1)
            tied |= np.abs(top[:, 0] - top[:, 1]) <= CLOSE * np.maximum(top[:, 0], 1e-300)
        preds.extend(best.tolist())
        ties.extend(tied.tolist())
    return preds, ties


# k-fold past six folds, of unequal size: (data set, folds, stratified, rule, measure).
EVEN_FOLDS = (
    ("digits", 10, False, "vote", "cartesian"),
    ("digits", 100, True, "weighted", "city"),
    ("synthetic", 37, True, "vote", "cartesian"),
    ("synthetic", 100, False, "weighted", "cartesian"),
)


def brevold(batch, data, work, protocol, rule, measure, folds=FOLDS, stratify=False):
    split = os.path.join(work, "split.txt")
    args = [batch, "--seed", str(SEED), "--folds", str(folds), "--k", str(K), "--protocol", protocol,
            "--rule", rule, "--distance", measure, "--format", "json", data]
    if folds <= 6:
        args += ["--save-split", split]
    if stratify:
        args.append("--stratify")
    doc = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    if folds <= 6:
        dealt = [[int(v) - 1 for v in line.split()] for line in open(split) if line.strip()]
    else:
        dealt = [[o - 1 for o in fold] for fold in doc["split"]["objects"]]
    return [f["accuracies"][0]["accuracy"] for f in doc["run"]["folds"]], dealt


def knn(rule, measure):
    return KNeighborsClassifier(n_neighbors=K, algorithm="brute", metric=METRIC[measure],
                                weights="uniform" if rule == "vote" else "distance")


def fold_shape_problems(folds, rows, labels, stratify):
    """How the deal's fold sizes (and, stratified, class counts) differ from scikit-learn's."""
    problems = []
    if stratify:
        theirs = [test for _, test in StratifiedKFold(n_splits=len(folds)).split(rows, labels)]
    else:
        theirs = [test for _, test in KFold(n_splits=len(folds)).split(rows)]
    classes = int(labels.max()) + 1
    for f, (mine, test) in enumerate(zip(folds, theirs)):
        if len(mine) != len(test):
            problems.append("fold %d: %d objects, scikit-learn's %d" % (f + 1, len(mine), len(test)))
        elif stratify and not np.array_equal(np.bincount(labels[mine], minlength=classes),
                                             np.bincount(labels[test], minlength=classes)):
            problems.append("fold %d: class counts differ from scikit-learn's" % (f + 1))
    dealt = sorted(o for fold in folds for o in fold)
    if dealt != list(range(len(rows))):
        problems.append("the folds do not hold every object once")
    return problems


def check(batch, data, work, rows, labels, protocol, rule, measure, folds_wanted=FOLDS, stratify=False):
    accuracies, folds = brevold(batch, data, work, protocol, rule, measure, folds_wanted, stratify)
    shape = fold_shape_problems(folds, rows, labels, stratify) if folds_wanted > 6 else []
    if protocol == "loo":
        everyone = np.arange(len(rows))
        blocks = [(everyone, everyone, everyone)]
        steps = list(LeaveOneOut().split(rows))[::LOO_SAMPLE]
        theirs = [np.full(len(rows), -1)]  # -1: a step not asked
        for train, test in steps:
            theirs[0][test] = knn(rule, measure).fit(rows[train], labels[train]).predict(rows[test])
    else:
        blocks = []
        theirs = []
        for f, query in enumerate(folds):
            ref = np.array([o for g, fold in enumerate(folds) if g != f for o in fold])
            blocks.append((ref, np.array(query), None))
            theirs.append(knn(rule, measure).fit(rows[ref], labels[ref]).predict(rows[query]))
    problems, tied_total = [], 0
    for b, ((ref, query, self_index), other) in enumerate(zip(blocks, theirs)):
        mine, tied = as_written(rows[ref], labels[ref], rows[query], rule, measure, self_index)
        correct = sum(int(p == labels[o]) for p, o in zip(mine, query))
        for p, t, q, o in zip(mine, tied, other, query):
            tied_total += t
            if not t and q >= 0 and p != q:
                problems.append("object %d: brevold %d, scikit-learn %d" % (o + 1, p, q))
        expected = correct / len(query)
        if accuracies[b] != expected:
            problems.append("block %d: brevold-batch %r, the rule as written %r" % (b + 1, accuracies[b], expected))
    return shape + problems, tied_total


def main():
    batch, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    failed = False

    def show(what, problems, tied):
        print("%-52s %s, %d tied query objects left out" % (what, "FAIL" if problems else "ok", tied))
        for p in problems[:10]:
            print("    " + p)
        return bool(problems)

    sets = {}
    for name, (rows, labels) in (("digits", digits()), ("synthetic 30 classes", synthetic())):
        data = os.path.join(work, name.split()[0] + ".tab")
        write_tab(data, rows, labels)
        sets[name.split()[0]] = (data, rows, labels)
        for protocol in ("kfold", "loo"):
            for rule in ("vote", "weighted"):
                for measure in METRIC:
                    problems, tied = check(batch, data, work, rows, labels, protocol, rule, measure)
                    failed |= show("%s %s %s %s" % (name, protocol, rule, measure), problems, tied)
    for name, folds, stratify, rule, measure in EVEN_FOLDS:
        data, rows, labels = sets[name]
        problems, tied = check(batch, data, work, rows, labels, "kfold", rule, measure, folds, stratify)
        what = "%s kfold %d folds%s %s %s" % (name, folds, " stratified" if stratify else "", rule, measure)
        failed |= show(what, problems, tied)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
