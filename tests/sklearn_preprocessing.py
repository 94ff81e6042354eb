#!/usr/bin/env python3
"""brevold-batch's handling of missing values against scikit-learn on the same folds.

Usage: sklearn_preprocessing.py BREVOLD_BATCH WORKDIR

On a seeded synthetic data set written here (numeric attributes and a nominal one, some values
missing), for each step of the usual k-fold, the reference-fold protocol and leave-one-out:
  - --missing mean|median: scikit-learn's SimpleImputer(strategy='mean'|'median') on the numeric
    attributes and SimpleImputer(strategy='most_frequent') on the nominal one, fitted on the
    step's reference set and applied to both sets (before the scaler, as in a Pipeline inside
    cross_val_score), then the rule written out in brevold's order (sklearn_agreement.py's
    transcription), give brevold-batch's accuracy of every block, and KNeighborsClassifier
    predicts the class the transcription does, except for query objects at a tie of distances
    or weights (counted and named);
  - --missing drop: the same run as on the file with those objects left out by hand, under the
    same split, and the report's line names how many were left out;
  - --nominal onehot on a CSV file with text columns: scikit-learn's OneHotEncoder in a
    ColumnTransformer, its categories the column's values sorted (those the file holds, as
    brevold reads them), gives the indicators brevold names and the same accuracies and
    predictions as above.
Prints "skipped" and exits 0 where scikit-learn is not installed.
"""
import json
import os
import subprocess
import sys

# One thread each: the steps are small, and the suite runs beside other tests.
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

try:
    import numpy as np
    from sklearn.compose import ColumnTransformer
    from sklearn.impute import SimpleImputer
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import OneHotEncoder, StandardScaler
except ImportError:
    print("skipped: python3-sklearn is not installed (scripts/deps installs it)")
    sys.exit(0)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sklearn_agreement import apply, scale_params, steps_of, transcribed  # noqa: E402

K = 5
FOLDS = 4
SEED = 7
OBJECTS = 96
LEVELS = ["lo", "mid", "hi"]


def synthetic():
    """Rows of four numeric values and a nominal level (None where missing), and class names."""
    rng = np.random.default_rng(SEED)
    rows, classes = [], []
    for i in range(OBJECTS):
        c = i % 3
        values = [round(float(rng.normal(c * (a + 1) * 0.6, 1.0 + a)), 3) for a in range(4)]
        level = LEVELS[(c + int(rng.integers(0, 2))) % 3]
        row = values + [level]
        for a in range(5):
            if rng.random() < 0.12:
                row[a] = None
        rows.append(row)
        classes.append("c%d" % (c + 1))
    return rows, classes


def write_arff(path, rows, classes):
    with open(path, "w") as out:
        out.write("@relation synthetic\n")
        for a in range(4):
            out.write("@attribute x%d numeric\n" % (a + 1))
        out.write("@attribute level {%s}\n@attribute class {c1,c2,c3}\n@data\n" % ",".join(LEVELS))
        for r, c in zip(rows, classes):
            out.write(",".join("?" if v is None else str(v) for v in r) + "," + c + "\n")


def coded(rows):
    """The rows as brevold reads them: a nominal level as its place in the declaration, from 1."""
    return [[np.nan if v is None else (float(LEVELS.index(v) + 1) if a == 4 else float(v))
             for a, v in enumerate(r)] for r in rows]


def run(batch, data, protocol, missing, scale, rule, split_args):
    args = [batch, "--k", str(K), "--protocol", protocol, "--rule", rule, "--scale", scale,
            "--missing", missing, "--format", "json"] + split_args + [data]
    doc = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    return [f["accuracies"][0]["accuracy"] for f in doc["run"]["folds"]]


def steps(protocol, folds, n):
    if protocol == "reference-fold":
        return [(folds[f], [o for g, fold in enumerate(folds) if g != f for o in fold]) for f in range(len(folds))]
    return steps_of(protocol, folds, n)


def imputed(ref, query, strategy):
    """Both sets filled by imputers fitted on the reference set alone."""
    ref, query = np.array(ref), np.array(query)
    numeric = SimpleImputer(strategy=strategy).fit(ref[:, :4])
    nominal = SimpleImputer(strategy="most_frequent").fit(ref[:, 4:])
    fill = lambda x: np.hstack([numeric.transform(x[:, :4]), nominal.transform(x[:, 4:])])
    return fill(ref).tolist(), fill(query).tolist()


def check_imputation(batch, work, data, values, labels, protocol, strategy, scale, rule):
    split = os.path.join(work, "split.txt")
    accuracies = run(batch, data, protocol, strategy, scale, rule,
                     ["--seed", str(SEED), "--folds", str(FOLDS), "--save-split", split])
    folds = [[int(v) for v in line.split()] for line in open(split) if line.strip()]
    all_steps = steps(protocol, folds, len(values))
    blocks = [all_steps] if protocol == "loo" else [[s] for s in all_steps]
    problems, tied_total = [], 0
    for b, block in enumerate(blocks):
        correct = total = tied_block = 0
        for ref_ids, query_ids in block:
            ref_labels = [labels[o - 1] for o in ref_ids]
            ref, query = imputed([values[o - 1] for o in ref_ids], [values[o - 1] for o in query_ids], strategy)
            scaled_ref, scaled_query = ref, query
            if scale != "none":
                params = scale_params(ref, scale)
                scaled_ref, scaled_query = apply(ref, params), apply(query, params)
            ours = transcribed(scaled_ref, ref_labels, scaled_query, rule, "cartesian")
            knn = KNeighborsClassifier(n_neighbors=K, algorithm="brute",
                                       weights="uniform" if rule == "vote" else "distance")
            model = make_pipeline(*([StandardScaler()] if scale == "zscore" else []), knn)
            theirs = model.fit(np.array(ref), ref_labels).predict(np.array(query))
            for (mine, tied), other, o in zip(ours, theirs, query_ids):
                correct += mine == labels[o - 1]
                total += 1
                tied_block += tied
                if not tied and mine != other:
                    problems.append("object %d: the rule %d, scikit-learn %d" % (o, mine, other))
        tied_total += tied_block
        expected = correct / total
        if accuracies[b] != expected and not tied_block:
            problems.append("block %d: brevold-batch %r, imputed by scikit-learn %r" % (b + 1, accuracies[b], expected))
    return problems, tied_total


def check_drop(batch, work, data, rows, classes):
    """--missing drop against the objects left out by hand, under one split."""
    kept = [(r, c) for r, c in zip(rows, classes) if all(v is not None for v in r)]
    by_hand = os.path.join(work, "kept.arff")
    write_arff(by_hand, [r for r, _ in kept], [c for _, c in kept])
    split = os.path.join(work, "kept.split")
    problems = []
    for protocol in ("reference-fold", "kfold", "loo"):
        fold_args = ["--seed", str(SEED), "--folds", str(FOLDS)] if protocol == "loo" else ["--split", split]
        if protocol != "loo":
            subprocess.run([batch, "--seed", str(SEED), "--folds", str(FOLDS), "--save-split", split, by_hand],
                           check=True, capture_output=True)
        dropped = run(batch, data, protocol, "drop", "zscore", "vote", fold_args)
        theirs = run(batch, by_hand, protocol, "refuse", "zscore", "vote", fold_args)
        if dropped != theirs:
            problems.append("%s: dropped %r, left out by hand %r" % (protocol, dropped, theirs))
    report = subprocess.run([batch, "--seed", "1", "--missing", "drop", data], check=True, capture_output=True,
                            text=True).stdout
    line = "Pominięto %d obiektów z brakami." % (len(rows) - len(kept))
    if line not in report.splitlines():
        problems.append("the report does not say %r" % line)
    return problems


def text_columns():
    """Rows of two numeric values and two text columns, one of them holding numbers as text."""
    rng = np.random.default_rng(SEED + 1)
    colours, sizes = ["zielony", "czerwony", "niebieski"], ["10", "9", "S", "M"]
    rows, classes = [], []
    for i in range(OBJECTS):
        c = i % 3
        rows.append([round(float(rng.normal(c * 0.8, 1.0)), 3), colours[(c + int(rng.integers(0, 2))) % 3],
                     round(float(rng.normal(-c * 0.5, 1.5)), 3), sizes[(c + int(rng.integers(0, 3))) % 4]])
        classes.append(c + 1)
    return rows, classes


def check_onehot(batch, work):
    rows, labels = text_columns()
    data = os.path.join(work, "text.csv")
    with open(data, "w") as out:
        out.write("x,kolor,y,rozmiar,klasa\n")
        for r, c in zip(rows, labels):
            out.write(",".join(str(v) for v in r) + ",%d\n" % c)
    text = [1, 3]
    categories = [sorted({r[a] for r in rows}) for a in text]
    names = ["x"] + ["kolor=" + v for v in categories[0]] + ["y"] + ["rozmiar=" + v for v in categories[1]]
    indicators = lambda r: ([r[0]] + [float(r[1] == v) for v in categories[0]] + [r[2]] +
                            [float(r[3] == v) for v in categories[1]])
    values = [indicators(r) for r in rows]
    problems, tied_total = [], 0
    for protocol in ("kfold", "reference-fold"):
        for scale in ("none", "zscore"):
            split = os.path.join(work, "text.split")
            args = [batch, "--k", str(K), "--protocol", protocol, "--rule", "vote", "--scale", scale,
                    "--nominal", "onehot", "--format", "json", "--seed", str(SEED), "--folds", str(FOLDS),
                    "--save-split", split, data]
            doc = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
            if doc["data"].get("attributeNames") != names:
                problems.append("attributes %r, expected %r" % (doc["data"].get("attributeNames"), names))
            folds = [[int(v) for v in line.split()] for line in open(split) if line.strip()]
            for b, (ref_ids, query_ids) in enumerate(steps(protocol, folds, len(rows))):
                ref = [values[o - 1] for o in ref_ids]
                query = [values[o - 1] for o in query_ids]
                ref_labels = [labels[o - 1] for o in ref_ids]
                if scale != "none":
                    params = scale_params(ref, scale)
                    ref, query = apply(ref, params), apply(query, params)
                ours = transcribed(ref, ref_labels, query, "vote", "cartesian")
                encode = ColumnTransformer([("nominal", OneHotEncoder(categories=categories), text)],
                                           remainder="passthrough")
                knn = KNeighborsClassifier(n_neighbors=K, algorithm="brute")
                model = make_pipeline(encode, *([StandardScaler()] if scale == "zscore" else []), knn)
                theirs = model.fit([rows[o - 1] for o in ref_ids], ref_labels).predict(
                    [rows[o - 1] for o in query_ids])
                tied_block = sum(tied for _, tied in ours)
                tied_total += tied_block
                for (mine, tied), other, o in zip(ours, theirs, query_ids):
                    if not tied and mine != other:
                        problems.append("%s %s object %d: the rule %d, scikit-learn %d" % (protocol, scale, o, mine,
                                                                                          other))
                expected = sum(mine == labels[o - 1] for (mine, _), o in zip(ours, query_ids)) / len(query_ids)
                got = doc["run"]["folds"][b]["accuracies"][0]["accuracy"]
                if got != expected and not tied_block:
                    problems.append("%s %s block %d: brevold-batch %r, encoded by hand %r" % (protocol, scale, b + 1,
                                                                                              got, expected))
    return problems, tied_total


def main():
    batch, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    rows, classes = synthetic()
    data = os.path.join(work, "missing.arff")
    write_arff(data, rows, classes)
    values = coded(rows)
    labels = [int(c[1:]) for c in classes]
    failed = False
    for protocol in ("kfold", "reference-fold", "loo"):
        for strategy in ("mean", "median"):
            for scale in ("none", "zscore"):
                for rule in ("vote", "weighted"):
                    problems, tied = check_imputation(batch, work, data, values, labels, protocol, strategy,
                                                      scale, rule)
                    name = "%s %s %s %s" % (protocol, strategy, scale, rule)
                    print("%-36s %s, %d tied query objects left out" % (name, "FAIL" if problems else "ok", tied))
                    for p in problems[:10]:
                        print("    " + p)
                    failed = failed or bool(problems)
    problems, tied = check_onehot(batch, work)
    print("%-36s %s, %d tied query objects left out" % ("onehot against OneHotEncoder", "FAIL" if problems else "ok",
                                                         tied))
    for p in problems[:10]:
        print("    " + p)
    failed = failed or bool(problems)
    problems = check_drop(batch, work, data, rows, classes)
    print("%-36s %s" % ("drop against rows left out by hand", "FAIL" if problems else "ok"))
    for p in problems:
        print("    " + p)
    failed = failed or bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
