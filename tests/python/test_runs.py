"""brevold.cross_validate and brevold.sweep give the batch tool's numbers bit for bit."""

import numpy as np
import pytest

import brevold
from conftest import as_batch_run, batch_json, without_seconds

# Keyword arguments and the same run's options of brevold-batch.
CASES = [
    ({"seed": 1}, ["--seed", "1"]),
    ({"seed": 7, "k": 3, "folds": 5}, ["--seed", "7", "--k", "3", "--folds", "5"]),
    ({"seed": 2, "metric": "city", "rule": "vote", "scale": "zscore", "protocol": "kfold", "folds": 4,
      "stratify": True},
     ["--seed", "2", "--distance", "city", "--rule", "vote", "--scale", "zscore", "--protocol", "kfold",
      "--folds", "4", "--stratify"]),
    ({"seed": 3, "rule": "weighted", "metric": "chebyshev", "scale": "minmax", "protocol": "kfold", "folds": 10},
     ["--seed", "3", "--rule", "weighted", "--distance", "chebyshev", "--scale", "minmax", "--protocol", "kfold",
      "--folds", "10"]),
    ({"seed": 8, "protocol": "loo", "k": 1, "metric": "euclidean"},
     ["--seed", "8", "--protocol", "loo", "--k", "1", "--distance", "euclidean"]),
    ({"seed": 4, "repeat": 3, "k": 7}, ["--seed", "4", "--repeat", "3", "--k", "7"]),
    ({"seed": 5, "confusion": True, "folds": 3}, ["--seed", "5", "--confusion", "--folds", "3"]),
]


def sample(which, heart, fixture_csv):
    """The data as arrays and as the batch tool's file arguments; the fixture's classes as texts."""
    if which == "heart":
        X, y, _, _ = brevold.load(heart)
        return X, y, [heart]
    X, y, _, classes = brevold.load(fixture_csv, class_column="klasa")
    return X, np.array(classes)[y - 1], ["--class-column", "klasa", fixture_csv]


def check_same(doc, batch):
    assert without_seconds(batch["run"]) == as_batch_run(doc["run"])
    assert doc["split"]["objects"] == batch["split"]["objects"]
    assert doc["split"]["seed"] == batch["split"]["seed"]
    assert doc["data"]["classMapping"] == batch["data"]["classMapping"]
    assert doc["data"]["objects"] == batch["data"]["objects"]
    if "repeats" in batch:
        for ours, theirs in zip(doc["repeats"]["runs"], batch["repeats"]["runs"]):
            assert as_batch_run(ours["run"]) == without_seconds(theirs["run"])
            assert ours["split"]["objects"] == theirs["split"]["objects"]
        for key in ("meanAccuracy", "standardDeviation", "interval95"):
            assert doc["repeats"][key] == batch["repeats"][key]


@pytest.mark.parametrize("which", ["heart", "fixture"])
@pytest.mark.parametrize("kwargs, options", CASES)
def test_cross_validate_is_the_batch_run(which, kwargs, options, heart, fixture_csv):
    if which == "fixture" and kwargs.get("folds", 2) > 6 and kwargs.get("protocol") != "kfold":
        pytest.skip("more folds than the fixture's objects")
    X, y, args = sample(which, heart, fixture_csv)
    doc = brevold.cross_validate(X, y, **kwargs)
    check_same(doc, batch_json(*options, *args))
    assert doc["run"]["foldAccuracy"].dtype == np.float64
    assert list(doc["run"]["foldAccuracy"]) == [f["best"]["accuracy"] for f in doc["run"]["folds"]]


@pytest.mark.parametrize("kwargs, options", [
    ({"seed": 1}, ["--seed", "1"]),
    ({"seed": 9, "folds": 3, "rule": "vote", "protocol": "kfold", "stratify": True},
     ["--seed", "9", "--folds", "3", "--rule", "vote", "--protocol", "kfold", "--stratify"]),
    ({"seed": 6, "repeat": 2}, ["--seed", "6", "--repeat", "2"]),
])
def test_sweep_is_the_batch_sweep(kwargs, options, heart):
    X, y, _, _ = brevold.load(heart)
    doc = brevold.sweep(X, y, **kwargs)
    batch = batch_json("--sweep", *options, heart)
    check_same(doc, batch)
    run = doc["run"]
    folds = run["folds"]
    accuracies = np.array([f["accuracies"]["accuracy"] for f in folds])
    # The mean at each K summed in fold order, as the report's curve sums it.
    expected = [sum(float(a) for a in accuracies[:, i]) / len(folds) for i in range(accuracies.shape[1])]
    assert run["meanCurve"]["accuracy"].tolist() == expected
    assert run["meanCurve"]["K"].tolist() == folds[0]["accuracies"]["K"].tolist()
    assert run["summary"]["bestK"] == batch["run"]["summary"]["bestK"]
    if "repeats" in batch:
        assert doc["repeats"]["meanCurve"]["accuracy"].tolist() == [p["accuracy"] for p in batch["repeats"]["meanCurve"]]


def test_split_and_mask_as_the_batch_tool_takes_them(heart, tmp_path):
    X, y, _, _ = brevold.load(heart)
    split = brevold.split(y, 3, seed=11)
    path = tmp_path / "split.txt"
    brevold.write_split(str(path), split)
    mask = "1011001110101"
    doc = brevold.cross_validate(X, y, split=split, mask=mask, k=4)
    batch = batch_json("--split", path, "--mask", mask, "--k", "4", heart)
    assert doc["split"]["seed"] is None and batch["split"]["seed"] is None
    check_same(doc, batch)
    # The document's own split given back repeats the run.
    again = brevold.cross_validate(X, y, split=doc["split"]["objects"], mask=mask, k=4)
    assert as_batch_run(again["run"]) == as_batch_run(doc["run"])
