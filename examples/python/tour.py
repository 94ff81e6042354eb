#!/usr/bin/env python3
"""brevold from Python on the sample, cell by cell as a notebook runs it.

Usage: PYTHONPATH=build/python python3 examples/python/tour.py [OUTPUT_DIR]

Loads heart_disease.tab, sweeps K on five folds and plots the accuracy against K of every fold
and their mean (OUTPUT_DIR/sweep.png, by default the current folder), ranks the subsets of at
most three attributes in a pandas DataFrame, and tunes PerClassKNN in GridSearchCV beside
KNeighborsClassifier on the same folds.
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only: no window is opened

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from sklearn.model_selection import GridSearchCV
from sklearn.neighbors import KNeighborsClassifier
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import brevold

SAMPLE = Path(__file__).resolve().parent.parent / "heart_disease.tab"
out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path.cwd()
out.mkdir(parents=True, exist_ok=True)

# %% The sample: 270 objects, 13 attributes, two classes.
X, y, names, class_names = brevold.load(str(SAMPLE))
print("%d objects x %d attributes, classes %s" % (X.shape[0], X.shape[1], ", ".join(class_names)))

# %% Every K on five folds, each fold classified against the other four.
folds = brevold.split(y, 5, seed=1)
run = brevold.sweep(X, y, split=folds, protocol="kfold")["run"]
fig, ax = plt.subplots(figsize=(8, 4.5))
for fold in run["folds"]:
    ax.plot(fold["accuracies"]["K"], fold["accuracies"]["accuracy"], lw=0.8, alpha=0.6,
            label="fold %d" % fold["fold"])
mean = run["meanCurve"]
ax.plot(mean["K"], mean["accuracy"], color="black", lw=2, label="mean")
ax.set_xlabel("K")
ax.set_ylabel("accuracy")
ax.set_title("Per-class rule on %s" % SAMPLE.name)
ax.legend(fontsize="small", ncol=3)
fig.tight_layout()
fig.savefig(out / "sweep.png", dpi=100)
best = int(np.argmax(mean["accuracy"]))  # the first K of the highest mean
print("the best mean accuracy %.4f at K = %d; the curves are in %s"
      % (mean["accuracy"][best], mean["K"][best], out / "sweep.png"))

# %% The ten best subsets of at most three attributes, with K = 5, each scored as the batch
# tool's search scores it: on the sets of its run, the first fold the reference set.
ranked = brevold.search(X, y, k=5, max_attrs=3, top=10, split=folds)["search"]["top"]
table = pd.DataFrame(ranked)[["accuracy", "size", "attributes", "mask"]]
table["attributes"] = table["attributes"].map(", ".join)
print(table.to_string(index=False))

# %% PerClassKNN tuned beside KNeighborsClassifier on the same folds, both behind one scaler.
steps = [(np.array([o - 1 for g, f in enumerate(folds) if g != i for o in f]), np.array(fold) - 1)
         for i, fold in enumerate(folds)]
ks = [1, 3, 5, 7, 9, 15]
ours = GridSearchCV(make_pipeline(StandardScaler(), brevold.PerClassKNN()),
                    {"perclassknn__n_neighbors": ks, "perclassknn__rule": ["sum", "vote", "weighted"]},
                    cv=steps).fit(X, y)
theirs = GridSearchCV(make_pipeline(StandardScaler(), KNeighborsClassifier(algorithm="brute")),
                      {"kneighborsclassifier__n_neighbors": ks,
                       "kneighborsclassifier__weights": ["uniform", "distance"]}, cv=steps).fit(X, y)
print(pd.DataFrame([
    {"model": "PerClassKNN", "best": ours.best_params_, "mean accuracy": ours.best_score_},
    {"model": "KNeighborsClassifier", "best": theirs.best_params_, "mean accuracy": theirs.best_score_},
]).to_string(index=False))
