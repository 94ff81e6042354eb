#!/usr/bin/env python3
"""brevold-batch's vote rules against scikit-learn on the same folds.

Usage: sklearn_agreement.py BREVOLD_BATCH DATA.tab WORKDIR

The first OBJECTS objects of DATA.tab are copied to WORKDIR and used, which keeps the plain
transcription of leave-one-out short.

For the vote and weighted rules, every measure, no scaling and both scalers, the usual k-fold
(folds from brevold-batch's own --save-split) and leave-one-out:
  - brevold-batch's accuracies equal, bit for bit, a transcription of the rule here (plain float
    arithmetic in brevold's order, which Python's floats repeat exactly);
  - scikit-learn (a scaler and KNeighborsClassifier(algorithm='brute') in a pipeline) predicts
    the same class for every query object, except those whose K-th and (K+1)-th nearest lie at
    equal distances, or whose two best classes score equal weights: there the order among
    equals decides, and the two tools order equals differently. They are counted and named.
The same objects as a CSV file with text labels met in the reverse of their sorted order take
scikit-learn's LabelEncoder classes, so that ties of votes (K = 4) go the same way in both.
Prints "skipped" and exits 0 where scikit-learn is not installed.
"""
import json
import math
import os
import subprocess
import sys

try:
    import numpy as np
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import LabelEncoder, MinMaxScaler, StandardScaler
except ImportError:
    print("skipped: python3-sklearn is not installed (scripts/deps installs it)")
    sys.exit(0)

K = 5
FOLDS = 5
SEED = 11
OBJECTS = 150
CLOSE = 1e-9  # relative: distances or weights this close count as equal


def load(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return [[float(v) for v in r[:-1]] for r in rows], [int(r[-1]) for r in rows]


def scale_params(ref, how):
    """(shift, divisor) per attribute from the reference rows, sums in object order."""
    params = []
    for a in range(len(ref[0])):
        col = [r[a] for r in ref]
        lo, hi = min(col), max(col)
        if how == "minmax":
            params.append((lo, 1.0 if lo == hi else hi - lo))
            continue
        s = 0.0
        for x in col:
            s = s + x
        mean = s / len(col)
        sq = 0.0
        for x in col:
            sq = sq + (x - mean) * (x - mean)
        sd = math.sqrt(sq / len(col))
        params.append((mean, 1.0 if lo == hi or sd == 0.0 else sd))
    return params


def apply(rows, params):
    return [[(x - p[0]) / p[1] for x, p in zip(r, params)] for r in rows]


# scikit-learn's metric for each measure: the Cartesian sum orders as its square root does.
SKLEARN_METRIC = {"cartesian": "euclidean", "city": "manhattan", "euclidean": "euclidean", "chebyshev": "chebyshev"}


def distance(a, b, measure):
    if measure == "chebyshev":
        return max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    s = 0.0
    for x, y in zip(a, b):
        d = x - y
        s = s + (abs(d) if measure == "city" else d * d)
    return math.sqrt(s) if measure == "euclidean" else s


def transcribed(ref, ref_labels, query, rule, measure, k=K):
    """Per query object: brevold's predicted class and whether the result rests on a tie."""
    out = []
    classes = max(ref_labels)
    for q in query:
        d = [(distance(q, r, measure), j) for j, r in enumerate(ref)]
        d.sort()
        near = d[:k]
        tied = len(d) > k and abs(d[k][0] - d[k - 1][0]) <= CLOSE * max(d[k - 1][0], 1e-300)
        votes = [0.0] * (classes + 1)
        zero = any(x == 0.0 for x, _ in near)
        for x, j in near:
            c = ref_labels[j]
            if rule == "vote" or (zero and x == 0.0):
                votes[c] += 1.0
            elif not zero:
                votes[c] += 1.0 / (math.sqrt(x) if measure == "cartesian" else x)
        best = max(range(1, classes + 1), key=lambda c: (votes[c], -c))
        top = sorted(votes[1:], reverse=True)
        tied = tied or (rule == "weighted" and len(top) > 1 and abs(top[0] - top[1]) <= CLOSE * max(top[0], 1e-300))
        out.append((best, tied))
    return out


def sklearn_predict(ref, ref_labels, query, rule, measure, scale):
    knn = KNeighborsClassifier(n_neighbors=K, algorithm="brute",
                               metric=SKLEARN_METRIC[measure],
                               weights="uniform" if rule == "vote" else "distance")
    steps = {"none": [], "minmax": [MinMaxScaler()], "zscore": [StandardScaler()]}[scale]
    model = make_pipeline(*steps, knn)
    model.fit(np.array(ref), np.array(ref_labels))
    return list(model.predict(np.array(query)))


def brevold(batch, data, work, protocol, rule, measure, scale):
    split = os.path.join(work, "split.txt")
    args = [batch, "--seed", str(SEED), "--folds", str(FOLDS), "--k", str(K), "--protocol", protocol,
            "--rule", rule, "--distance", measure, "--scale", scale, "--format", "json",
            "--save-split", split, data]
    doc = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    folds = [[int(v) for v in line.split()] for line in open(split) if line.strip()]
    return [f["accuracies"][0]["accuracy"] for f in doc["run"]["folds"]], folds


def steps_of(protocol, folds, n):
    """(reference objects, query objects), numbers from 1, in brevold's order."""
    if protocol == "loo":
        return [([o for o in range(1, n + 1) if o != i], [i]) for i in range(1, n + 1)]
    return [([o for g, fold in enumerate(folds) if g != f for o in fold], folds[f]) for f in range(len(folds))]


def check(batch, data, work, rows, labels, protocol, rule, measure, scale):
    accuracies, folds = brevold(batch, data, work, protocol, rule, measure, scale)
    steps = steps_of(protocol, folds, len(rows))
    blocks = [steps] if protocol == "loo" else [[s] for s in steps]
    problems, tied_total = [], 0
    for b, block in enumerate(blocks):
        correct = total = 0
        for ref_ids, query_ids in block:
            ref = [rows[o - 1] for o in ref_ids]
            query = [rows[o - 1] for o in query_ids]
            ref_labels = [labels[o - 1] for o in ref_ids]
            if scale != "none":
                params = scale_params(ref, scale)
                ref, query = apply(ref, params), apply(query, params)
            ours = transcribed(ref, ref_labels, query, rule, measure)
            raw_ref = [rows[o - 1] for o in ref_ids]
            raw_query = [rows[o - 1] for o in query_ids]
            theirs = sklearn_predict(raw_ref, ref_labels, raw_query, rule, measure, scale)
            for (mine, tied), other, o in zip(ours, theirs, query_ids):
                correct += mine == labels[o - 1]
                total += 1
                tied_total += tied
                if not tied and mine != other:
                    problems.append("object %d: brevold %d, scikit-learn %d" % (o, mine, other))
        expected = correct / total
        if accuracies[b] != expected:
            problems.append("block %d: brevold-batch %r, the rule as written %r" % (b + 1, accuracies[b], expected))
    return problems, tied_total


def check_class_order(batch, work, rows, labels):
    """The same data as CSV with text labels met in the reverse of their sorted order: brevold
    numbers the classes as scikit-learn's LabelEncoder does, so that with an even K, where two
    classes often tie in votes, its fold accuracies are those of the vote rule with the lowest
    class in LabelEncoder's order winning the tie (scikit-learn's own tie rule)."""
    k = 4
    first = list(dict.fromkeys(labels))
    names = {c: "klasa " + chr(ord("z") - i) for i, c in enumerate(first)}
    text = [names[c] for c in labels]
    data = os.path.join(work, "names.csv")
    with open(data, "w") as out:
        out.write(",".join("a%d" % (a + 1) for a in range(len(rows[0]))) + ",klasa\n")
        for r, t in zip(rows, text):
            out.write(",".join(repr(v) for v in r) + "," + t + "\n")
    split = os.path.join(work, "names.split")
    args = [batch, "--seed", str(SEED), "--folds", str(FOLDS), "--k", str(k), "--protocol", "kfold",
            "--rule", "vote", "--format", "json", "--save-split", split, data]
    doc = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    encoder = LabelEncoder().fit(text)
    problems = []
    mapping = [m["label"] for m in doc["data"]["classMapping"]]
    if mapping != list(encoder.classes_):
        problems.append("classes %r, LabelEncoder %r" % (mapping, list(encoder.classes_)))
    encoded = [int(c) + 1 for c in encoder.transform(text)]
    folds = [[int(v) for v in line.split()] for line in open(split) if line.strip()]
    vote_ties = 0
    for f, (ref_ids, query_ids) in enumerate(steps_of("kfold", folds, len(rows))):
        ref = [rows[o - 1] for o in ref_ids]
        ours = transcribed(ref, [encoded[o - 1] for o in ref_ids], [rows[o - 1] for o in query_ids], "vote",
                           "cartesian", k)
        expected = sum(mine == encoded[o - 1] for (mine, _), o in zip(ours, query_ids)) / len(query_ids)
        got = doc["run"]["folds"][f]["accuracies"][0]["accuracy"]
        if got != expected:
            problems.append("fold %d: brevold-batch %r, the rule with LabelEncoder's classes %r" % (f + 1, got, expected))
        knn = KNeighborsClassifier(n_neighbors=k, algorithm="brute").fit(np.array(ref), [text[o - 1] for o in ref_ids])
        theirs = knn.predict(np.array([rows[o - 1] for o in query_ids]))
        for (mine, tied), other, o in zip(ours, theirs, query_ids):
            if not tied and encoder.classes_[mine - 1] != other:
                problems.append("object %d: brevold %s, scikit-learn %s" % (o, encoder.classes_[mine - 1], other))
            near = sorted((distance(rows[o - 1], r, "cartesian"), j) for j, r in enumerate(ref))[:k]
            counts = sorted([sum(1 for _, j in near if encoded[ref_ids[j] - 1] == c) for c in set(encoded)], reverse=True)
            vote_ties += len(counts) > 1 and counts[0] == counts[1]
    return problems, vote_ties


def main():
    batch, source, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, "data.tab")
    with open(source) as f, open(data, "w") as out:
        out.writelines([line for line in f if line.strip()][:OBJECTS])
    rows, labels = load(data)
    failed = False
    for protocol in ("kfold", "loo"):
        for rule in ("vote", "weighted"):
            for measure in SKLEARN_METRIC:
                for scale in ("none", "minmax", "zscore"):
                    problems, tied = check(batch, data, work, rows, labels, protocol, rule, measure, scale)
                    name = "%s %s %s %s" % (protocol, rule, measure, scale)
                    print("%-32s %s, %d tied query objects left out" % (name, "FAIL" if problems else "ok", tied))
                    for p in problems[:10]:
                        print("    " + p)
                    failed = failed or bool(problems)
    problems, ties = check_class_order(batch, work, rows, labels)
    print("%-32s %s, %d query objects decided by a tie of votes" % ("text classes kfold vote K=4",
                                                                  "FAIL" if problems else "ok", ties))
    for p in problems[:10]:
        print("    " + p)
    failed = failed or bool(problems) or ties == 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
