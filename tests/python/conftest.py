"""What the module's tests share: the batch tool, the sample and small fixtures beside them."""

import json
import os
import subprocess

import pytest

BATCH = os.environ.get("BREVOLD_BATCH", "brevold-batch")
HEART = os.environ.get("BREVOLD_HEART", os.path.join(os.path.dirname(__file__), "..", "..",
                                                     "examples", "heart_disease.tab"))


def run_batch(*args, check=True):
    """brevold-batch with `args`: its completed process (text output)."""
    done = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"})
    if check and done.returncode != 0:
        raise AssertionError(f"brevold-batch {' '.join(map(str, args))} failed: {done.stderr}")
    return done


def batch_json(*args):
    """The JSON document of brevold-batch --format json with `args`."""
    return json.loads(run_batch("--format", "json", *args).stdout)


@pytest.fixture
def heart():
    return HEART


@pytest.fixture
def fixture_csv(tmp_path):
    """Twelve objects of three attributes in three named classes, the class column first: text
    classes whose sorted order is not their order in the file."""
    rows = ["klasa,a,b,c"]
    values = [(1.5, 2, 0.25), (1.0, 3, 0.5), (2.5, 1, 0.75), (3.0, 0, 1.0), (0.5, 4, 0.125), (2.0, 2, 0.375),
              (1.25, 5, 0.625), (3.5, 1, 0.875), (0.75, 3, 0.0625), (2.25, 0, 0.1875), (1.75, 4, 0.3125),
              (2.75, 2, 0.4375)]
    classes = ["zeta", "alfa", "beta", "zeta", "alfa", "beta", "zeta", "alfa", "beta", "zeta", "alfa", "beta"]
    for c, (a, b, d) in zip(classes, values):
        rows.append(f"{c},{a},{b},{d}")
    path = tmp_path / "fixture.csv"
    path.write_text("\n".join(rows) + "\n")
    return str(path)


def plain(value):
    """`value` with its numpy arrays as lists of Python numbers, for comparison with JSON."""
    import numpy as np
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def as_batch_run(run):
    """A module run's dict as the batch tool writes it: fold accuracies as lists of K and
    accuracy, without what only the module adds and without the duration."""
    run = plain(run)
    for fold in run["folds"]:
        acc = fold["accuracies"]
        fold["accuracies"] = [{"K": K, "accuracy": a} for K, a in zip(acc["K"], acc["accuracy"])]
    for key in ("foldAccuracy", "foldK", "meanCurve", "seconds"):
        run.pop(key, None)
    return run


def without_seconds(run):
    run = dict(run)
    run.pop("seconds")
    return run
