"""Refused data and wrong arguments raise DataError and ValueError, never crash the interpreter."""

import numpy as np
import pytest

import brevold

X = np.arange(24, dtype=np.float64).reshape(8, 3)
Y = np.array([1, 2, 1, 2, 1, 2, 1, 2])


def with_value(i, j, v):
    out = X.copy()
    out[i, j] = v
    return out


# (what, call, exception, text the message holds)
CASES = [
    ("nan in X", lambda: brevold.cross_validate(with_value(2, 1, np.nan), Y), brevold.DataError, "X[2, 1]"),
    ("inf in X", lambda: brevold.sweep(with_value(0, 2, np.inf), Y), brevold.DataError, "X[0, 2]: inf"),
    ("-inf in X", lambda: brevold.cross_validate(with_value(7, 0, -np.inf), Y), brevold.DataError, "-inf"),
    ("1-D X", lambda: brevold.cross_validate(X[:, 0], Y), ValueError, "2-D"),
    ("3-D X", lambda: brevold.cross_validate(X.reshape(8, 3, 1), Y), ValueError, "2-D"),
    ("text X", lambda: brevold.cross_validate(np.array([["a"]] * 8), Y), ValueError, "numbers"),
    ("2-D y", lambda: brevold.cross_validate(X, Y.reshape(4, 2)), ValueError, "1-D"),
    ("lengths", lambda: brevold.cross_validate(X, Y[:7]), ValueError, "8 objects but y has 7"),
    ("nan in y", lambda: brevold.cross_validate(X, np.where(np.arange(8) == 3, np.nan, Y)), ValueError, "missing class"),
    ("one class", lambda: brevold.cross_validate(X, np.ones(8)), brevold.DataError, "klas"),
    ("no attributes", lambda: brevold.cross_validate(X[:, :0], Y), ValueError, "no attributes"),
    ("K 0", lambda: brevold.cross_validate(X, Y, k=0), ValueError, "k must be from 1"),
    ("K -3", lambda: brevold.cross_validate(X, Y, k=-3), ValueError, "k must be from 1"),
    ("K 2.5", lambda: brevold.cross_validate(X, Y, k=2.5), ValueError, "whole number"),
    ("empty mask", lambda: brevold.cross_validate(X, Y, mask="000"), ValueError, "no attribute"),
    ("short mask", lambda: brevold.cross_validate(X, Y, mask="01"), ValueError, "3 characters"),
    ("mask text", lambda: brevold.cross_validate(X, Y, mask="1x1"), ValueError, "3 characters"),
    ("folds 1", lambda: brevold.cross_validate(X, Y, folds=1), ValueError, "folds must be from 2"),
    ("folds 8 reference", lambda: brevold.cross_validate(X, Y, folds=8), ValueError, "folds"),
    ("metric", lambda: brevold.cross_validate(X, Y, metric="cosine"), ValueError, "cartesian"),
    ("rule", lambda: brevold.sweep(X, Y, rule="max"), ValueError, "weighted"),
    ("seed", lambda: brevold.cross_validate(X, Y, seed=-1), ValueError, "seed"),
    ("repeat 0", lambda: brevold.cross_validate(X, Y, repeat=0), ValueError, "repeat"),
    ("split and seed", lambda: brevold.cross_validate(X, Y, split=[[1, 2], [3, 4]], seed=1), ValueError, "seed"),
    ("split repeated object", lambda: brevold.cross_validate(X, Y, split=[[1, 2, 3, 4], [4, 5, 6, 7]]), ValueError,
     "split"),
    ("split past y", lambda: brevold.cross_validate(X, Y, split=[[1, 2, 3, 4], [5, 6, 7, 9]]), ValueError, "split"),
    ("split of unequal folds", lambda: brevold.cross_validate(X, Y, split=[[1, 2, 3], [4, 5, 6, 7]]), ValueError,
     "split"),
    ("split of one fold", lambda: brevold.cross_validate(X, Y, split=[[1, 2, 3, 4]]), ValueError, "split"),
    ("split not numbers", lambda: brevold.cross_validate(X, Y, split=[["a"], ["b"]]), ValueError, "split"),
    ("split folds", lambda: brevold.split(Y, 1), ValueError, "folds"),
    ("stratify loo", lambda: brevold.cross_validate(X, Y, protocol="loo", stratify=True), ValueError, "stratify"),
]


@pytest.mark.parametrize("what, call, exception, text", CASES, ids=[c[0] for c in CASES])
def test_refusal(what, call, exception, text):
    with pytest.raises(exception) as caught:
        call()
    assert text in str(caught.value)
    if exception is ValueError:
        assert not isinstance(caught.value, brevold.DataError)
