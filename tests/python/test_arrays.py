"""Arrays of other dtypes, orders and containers give the same run as float64 in C order."""

import numpy as np
import pandas as pd
import pytest

import brevold
from conftest import as_batch_run


@pytest.fixture(scope="module")
def data():
    import conftest
    X, y, _, _ = brevold.load(conftest.HEART)
    return X, y


def run(X, y):
    return as_batch_run(brevold.cross_validate(X, y, seed=3, k=5, folds=3)["run"])


# Each makes (X, y) of the same values in another form.
FORMS = [
    ("fortran order", lambda X, y: (np.asfortranarray(X), y)),
    ("strided view", lambda X, y: (np.repeat(X, 2, axis=1)[:, ::2], y)),
    ("reversed view", lambda X, y: (X[::-1][::-1], y[::-1][::-1])),
    ("int64 X", lambda X, y: (X.astype(np.int64), y)),
    ("float32 X", lambda X, y: (X.astype(np.float32), y)),
    ("list X", lambda X, y: (X.tolist(), y.tolist())),
    ("DataFrame", lambda X, y: (pd.DataFrame(X, columns=[f"a{i}" for i in range(X.shape[1])]), pd.Series(y))),
    ("uint8 y", lambda X, y: (X, y.astype(np.uint8))),
    ("string y", lambda X, y: (X, np.array(["klasa %d" % c for c in y]))),
    ("shifted y", lambda X, y: (X, y * 100 - 7)),
    ("object y", lambda X, y: (X, np.array([str(c) for c in y], dtype=object))),
    ("categorical y", lambda X, y: (X, pd.Categorical([f"c{c}" for c in y]))),
]


@pytest.mark.parametrize("name, form", FORMS, ids=[f[0] for f in FORMS])
def test_form_gives_the_same_run(name, form, data):
    X, y = data
    if name in ("int64 X", "float32 X"):
        # Values of those types: the same run as on the values converted to float64.
        X2, y2 = form(X, y)
        assert run(X2, y2) == run(np.asarray(X2, dtype=np.float64), y)
    else:
        assert run(*form(X, y)) == run(X, y)


def test_class_numbering_is_sorted_order(data):
    # Classes as texts sorted otherwise than by their numbers: the class numbered 1 is the
    # first in sorted order, which decides ties between classes.
    X, y = data
    names = np.where(y == 1, "zdrowy", "chory")
    doc = brevold.cross_validate(X, names, seed=2)
    assert [c["label"] for c in doc["data"]["classMapping"]] == ["chory", "zdrowy"]
    swapped = np.where(y == 1, 2, 1)
    assert as_batch_run(doc["run"]) == run_with(X, swapped)


def run_with(X, y):
    return as_batch_run(brevold.cross_validate(X, y, seed=2)["run"])
