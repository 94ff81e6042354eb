"""Arrays as the extension takes them, and its JSON documents as Python values."""

import json

import numpy as np


def features(X):
    """X as float64 of objects × attributes (no copy where it already is one, in C or Fortran
    order) and its attribute names (a DataFrame's columns, else empty texts)."""
    names = [str(c) for c in X.columns] if hasattr(X, "columns") else None
    try:
        values = np.asarray(X, dtype=np.float64)
    except (TypeError, ValueError) as e:
        raise ValueError(f"X must hold numbers: {e}") from None
    if values.ndim != 2:
        raise ValueError(f"X must be 2-D (objects × attributes), not {values.ndim}-D")
    if names is None:
        names = [""] * values.shape[1]
    return values, names


def labels(y):
    """y's class numbers from 1, in sorted order of its values as np.unique sorts them, and the
    classes' names."""
    values = np.asarray(y)
    if values.ndim != 1:
        raise ValueError(f"y must be 1-D (one class per object), not {values.ndim}-D")
    if values.dtype.kind == "f" and not np.all(np.isfinite(values)):
        raise ValueError("y holds a missing class (NaN or infinity)")
    if values.dtype.kind not in "biufUSO":
        raise ValueError(f"y must hold integers or texts, not {values.dtype}")
    try:
        classes, codes = np.unique(values, return_inverse=True)
    except TypeError as e:
        raise ValueError(f"y's classes cannot be sorted: {e}") from None
    return (codes.reshape(-1) + 1).astype(np.int32), [str(c) for c in classes]


def fold_arrays(run):
    """Each fold's accuracies in `run` as arrays of K and accuracy, and the run's per-fold bests
    and, for a sweep, its mean at each K, summed in fold order as the batch tool sums it."""
    folds = run["folds"]
    for fold in folds:
        points = fold["accuracies"]
        fold["accuracies"] = {"K": np.array([p["K"] for p in points], dtype=np.int64),
                              "accuracy": np.array([p["accuracy"] for p in points], dtype=np.float64)}
    run["foldAccuracy"] = np.array([f["best"]["accuracy"] for f in folds], dtype=np.float64)
    run["foldK"] = np.array([f["best"]["K"] for f in folds], dtype=np.int64)
    if run["kind"] == "sweep":
        first = folds[0]["accuracies"]
        mean = np.empty(len(first["K"]), dtype=np.float64)
        for i in range(len(mean)):
            total = 0.0
            for fold in folds:
                total += float(fold["accuracies"]["accuracy"][i])
            mean[i] = total / len(folds)
        run["meanCurve"] = {"K": first["K"].copy(), "accuracy": mean}


def curve_arrays(points):
    return {"K": np.array([p["K"] for p in points], dtype=np.int64),
            "accuracy": np.array([p["accuracy"] for p in points], dtype=np.float64),
            **({"standardDeviation": np.array([p["standardDeviation"] for p in points], dtype=np.float64)}
               if points and "standardDeviation" in points[0] else {})}


def document(text):
    """The batch tool's JSON document as Python values, its per-fold and per-K figures as numpy
    arrays."""
    doc = json.loads(text)
    if "run" in doc:
        fold_arrays(doc["run"])
    if "repeats" in doc:
        for entry in doc["repeats"]["runs"]:
            fold_arrays(entry["run"])
            if "meanCurve" in entry:
                entry["meanCurve"] = curve_arrays(entry["meanCurve"])
        if "meanCurve" in doc["repeats"]:
            doc["repeats"]["meanCurve"] = curve_arrays(doc["repeats"]["meanCurve"])
    return doc
