"""PerClassKNN against brevold-batch and KNeighborsClassifier on the same folds, and as a
scikit-learn citizen: parameters, errors, input types, and the library's own estimator checks."""
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.neighbors import KNeighborsClassifier
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler
from sklearn.utils.estimator_checks import check_estimator

import brevold
from brevold import PerClassKNN, _brevold
from conftest import batch_json

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
FOLDS = 5
SEED = 11


def load_tab(name):
    table = np.loadtxt(EXAMPLES / name)
    return table[:, :-1], table[:, -1].astype(int)


def batch_folds(data, work, rule, measure, k):
    """brevold-batch's fold accuracies of a k-fold run and its folds (object numbers from 1)."""
    split = work / "split.txt"
    doc = batch_json("--seed", SEED, "--folds", FOLDS, "--k", k, "--protocol", "kfold", "--rule", rule,
                     "--distance", measure, "--save-split", split, data)
    folds = [[int(v) for v in line.split()] for line in split.read_text().splitlines() if line.strip()]
    return [f["accuracies"][0]["accuracy"] for f in doc["run"]["folds"]], folds, doc


def kfold_steps(folds):
    """(training rows, test rows) of each step, indices from 0, the training rows in the order
    brevold-batch assembles its reference set: the other folds in turn, each in its order."""
    return [(np.array([o - 1 for g, fold in enumerate(folds) if g != f for o in fold]), np.array(fold) - 1)
            for f, fold in enumerate(folds)]


def text_labels_csv(X, y, path):
    """The rows as CSV with text classes first met in the reverse of their sorted order, so that
    the classes are numbered by sorting, not by appearance, wherever ties between them decide."""
    first = list(dict.fromkeys(y.tolist()))
    names = {c: "klasa " + chr(ord("z") - i) for i, c in enumerate(first)}
    text = np.array([names[c] for c in y])
    with open(path, "w") as out:
        out.write(",".join("a%d" % (a + 1) for a in range(X.shape[1])) + ",klasa\n")
        for row, t in zip(X, text):
            out.write(",".join(repr(float(v)) for v in row) + "," + t + "\n")
    return text


BATCH_CASES = [
    # (sample, rule, metric, K)
    ("heart_disease.tab", "sum", "sqeuclidean", 5),
    ("heart_disease.tab", "sum", "manhattan", 1),
    ("heart_disease.tab", "vote", "euclidean", 4),
    ("heart_disease.tab", "weighted", "chebyshev", 7),
    ("thyroid.tab", "sum", "euclidean", 3),
    # Above the size of class 3 in every training part (24 objects), within the data's 30: the
    # batch tool lowers a K above its smallest class to that class's size.
    ("thyroid.tab", "sum", "chebyshev", 28),
    ("thyroid.tab", "vote", "manhattan", 6),
    ("thyroid.tab", "weighted", "sqeuclidean", 5),
]


@pytest.mark.parametrize("sample,rule,metric,k", BATCH_CASES)
def test_fold_accuracies_are_the_batch_tools(tmp_path, sample, rule, metric, k):
    X, y = load_tab(sample)
    expected, folds, _ = batch_folds(EXAMPLES / sample, tmp_path, rule, brevold.estimator.METRICS[metric], k)
    scores = cross_val_score(PerClassKNN(n_neighbors=k, rule=rule, metric=metric), X, y, cv=kfold_steps(folds))
    assert [s.hex() for s in scores] == [e.hex() for e in expected]


@pytest.mark.parametrize("rule,k", [("sum", 4), ("vote", 4), ("weighted", 2)])
def test_text_classes_are_numbered_as_the_batch_tool_numbers_them(tmp_path, rule, k):
    X, y = load_tab("thyroid.tab")
    data = tmp_path / "names.csv"
    text = text_labels_csv(X, y, data)
    expected, folds, doc = batch_folds(data, tmp_path, rule, "cartesian", k)
    model = PerClassKNN(n_neighbors=k, rule=rule).fit(X, text)
    assert [m["label"] for m in doc["data"]["classMapping"]] == list(model.classes_)
    scores = cross_val_score(PerClassKNN(n_neighbors=k, rule=rule), X, text, cv=kfold_steps(folds))
    assert [s.hex() for s in scores] == [e.hex() for e in expected]


def boundary_ties(train, test, k, close=1e-9):
    """Test rows whose K-th and (K+1)-th nearest training rows lie at equal distances (within
    `close`, relative): which of them is among the K is then the order among equals, and the
    two tools order equals differently (brevold by training order, scikit-learn by its sort)."""
    d = np.sort(np.sqrt(((test[:, None, :] - train[None, :, :]) ** 2).sum(axis=2)), axis=1)
    kth, after = d[:, k - 1], d[:, k]
    return np.abs(after - kth) <= close * np.maximum(kth, 1e-300)


@pytest.mark.parametrize("rule,weights", [("vote", "uniform"), ("weighted", "distance")])
@pytest.mark.parametrize("k", [1, 4, 9])
def test_vote_rules_agree_with_kneighbors_classifier(tmp_path, rule, weights, k):
    """Both behind one StandardScaler, on brevold-batch's folds; tied rows are counted apart and
    must be few."""
    X, y = load_tab("heart_disease.tab")
    _, folds, _ = batch_folds(EXAMPLES / "heart_disease.tab", tmp_path, rule, "euclidean", k)
    disagree, tied = [], 0
    for train, test in kfold_steps(folds):
        ours = make_pipeline(StandardScaler(), PerClassKNN(n_neighbors=k, rule=rule, metric="euclidean"))
        theirs = make_pipeline(StandardScaler(),
                               KNeighborsClassifier(n_neighbors=k, weights=weights, algorithm="brute"))
        a = ours.fit(X[train], y[train]).predict(X[test])
        b = theirs.fit(X[train], y[train]).predict(X[test])
        scaler = ours[0]
        ties = boundary_ties(scaler.transform(X[train]), scaler.transform(X[test]), k)
        tied += int(ties.sum())
        disagree += [int(o) for o in test[(a != b) & ~ties]]
    assert disagree == []
    assert tied < len(y) // 10


def test_grid_search_scores_each_setting_as_cross_val_score():
    X, y = load_tab("thyroid.tab")
    grid = {"n_neighbors": [1, 5], "rule": ["sum", "vote", "weighted"], "metric": ["sqeuclidean", "manhattan"]}
    search = GridSearchCV(PerClassKNN(), grid, cv=4).fit(X, y)
    for params, mean in zip(search.cv_results_["params"], search.cv_results_["mean_test_score"]):
        assert mean == np.mean(cross_val_score(PerClassKNN(**params), X, y, cv=4)), params
    assert search.best_estimator_.get_params() == {**PerClassKNN().get_params(), **search.best_params_}


def test_parameters_survive_clone_and_set_params():
    model = PerClassKNN(n_neighbors=3, rule="weighted", metric="l1", n_jobs=-1)
    assert clone(model).get_params() == {"n_neighbors": 3, "rule": "weighted", "metric": "l1", "n_jobs": -1}
    X, y = load_tab("thyroid.tab")
    # Each parameter set later changes what predict gives, as a fresh model with it does.
    fitted = PerClassKNN().fit(X, y)
    for params in ({"n_neighbors": 1}, {"rule": "vote"}, {"metric": "chebyshev"}):
        fitted.set_params(**params)
        assert np.array_equal(fitted.predict(X), PerClassKNN(**fitted.get_params()).fit(X, y).predict(X)), params


def test_other_dtypes_orders_and_a_dataframe_predict_as_float64():
    X, y = load_tab("heart_disease.tab")
    X = np.round(X * 10)  # whole numbers, which every type below holds exactly
    want = PerClassKNN().fit(X[:200], y[:200]).predict(X[200:])
    for other in (X.astype(np.float32), X.astype(np.int64), np.asfortranarray(X), np.repeat(X, 2, axis=1)[:, ::2]):
        assert np.array_equal(PerClassKNN().fit(other[:200], y[:200]).predict(other[200:]), want), other.dtype
    names = ["a%d" % (a + 1) for a in range(X.shape[1])]
    frame = pd.DataFrame(X, columns=names)
    labels = pd.Series(y).map({1: "absent", 2: "present"})
    fitted = PerClassKNN().fit(frame.iloc[:200], labels.iloc[:200])
    assert list(fitted.feature_names_in_) == names
    assert fitted.n_features_in_ == X.shape[1]
    assert list(fitted.classes_) == ["absent", "present"]
    assert np.array_equal(fitted.predict(frame.iloc[200:]), np.where(want == 1, "absent", "present"))


def test_the_module_imports_without_scikit_learn():
    """scikit-learn is loaded with the estimator only: the rest of the module does without it."""
    code = ("import sys; sys.modules['sklearn'] = None; import brevold; brevold.load\n"
            "try:\n    brevold.PerClassKNN\nexcept ImportError:\n    print('no estimator')")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout == "no estimator\n"


def test_one_class_is_predicted_everywhere():
    X = np.arange(12.0).reshape(6, 2)
    assert list(PerClassKNN(n_neighbors=2).fit(X, ["only"] * 6).predict(X[:3])) == ["only"] * 3


X4 = np.array([[0.0, 1.0], [1.0, 0.0], [2.0, 2.0], [3.0, 1.0]])
Y4 = np.array([1, 1, 2, 2])
ERRORS = [
    # (what, parameters, X, y, the exception, a part of its message)
    ("K of 0", {"n_neighbors": 0}, X4, Y4, ValueError, "n_neighbors"),
    ("K not whole", {"n_neighbors": 2.5}, X4, Y4, ValueError, "n_neighbors"),
    ("an unknown rule", {"rule": "median"}, X4, Y4, ValueError, "rule must be one of sum, vote, weighted"),
    ("an unknown metric", {"metric": "cosine"}, X4, Y4, ValueError, "metric must be one of"),
    ("no threads", {"n_jobs": 0}, X4, Y4, ValueError, "n_jobs must be None or a nonzero integer"),
    ("NaN in X", {}, np.where(X4 == 3.0, np.nan, X4), Y4, ValueError, "NaN"),
    ("infinity in X", {}, np.where(X4 == 3.0, np.inf, X4), Y4, ValueError, "infinity"),
    ("a 1-D X", {}, X4[:, 0], Y4, ValueError, "2D array"),
    ("mismatched lengths", {}, X4, Y4[:3], ValueError, "inconsistent numbers of samples"),
    ("continuous y", {}, X4, np.array([0.5, 1.5, 2.5, 3.5]), ValueError, "Unknown label type"),
]


@pytest.mark.parametrize("what,params,X,y,error,message", ERRORS, ids=[e[0] for e in ERRORS])
def test_fit_refuses(what, params, X, y, error, message):
    with pytest.raises(error, match=message):
        PerClassKNN(**params).fit(X, y)


def test_predict_refuses():
    with pytest.raises(NotFittedError):
        PerClassKNN().predict(X4)
    model = PerClassKNN(n_neighbors=1).fit(X4, Y4)
    with pytest.raises(ValueError, match="X has 3 features, but PerClassKNN is expecting 2 features"):
        model.predict(np.ones((2, 3)))
    with pytest.raises(ValueError, match="n_neighbors"):
        model.set_params(n_neighbors=-1).predict(X4)
    # A distance past the double range: the program refuses such a class sum.
    huge = PerClassKNN(n_neighbors=1).fit(X4 * 1e200, Y4)
    with pytest.raises(FloatingPointError, match="Floating point overflow."):
        huge.predict(X4 * -1e200)


BINDING_ERRORS = [
    # (what, reference, classes, query, K, rule, measure, a part of the message)
    ("a 1-D reference", X4[:, 0], Y4, X4, 1, "sum", "cartesian", "2-D"),
    ("codes of another length", X4, Y4[:3], X4, 1, "sum", "cartesian", "one code per reference row"),
    ("a code below 1", X4, Y4 - 1, X4, 1, "sum", "cartesian", "class codes start at 1"),
    ("an empty reference set", X4[:0], Y4[:0], X4, 1, "sum", "cartesian", "empty"),
    ("query rows of other attributes", X4, Y4, np.ones((2, 3)), 1, "sum", "cartesian", "3 attributes"),
    ("K below 1", X4, Y4, X4, 0, "sum", "cartesian", "K must be at least 1"),
    ("an unknown rule", X4, Y4, X4, 1, "mode", "cartesian", "rule 'mode' is none of: sum, vote, weighted"),
    ("an unknown measure", X4, Y4, X4, 1, "sum", "sqeuclidean", "none of: cartesian, city, euclidean, chebyshev"),
    ("no threads", X4, Y4, X4, 1, "sum", "cartesian", "threads must be at least 1", 0),
]


@pytest.mark.parametrize("what,ref,codes,query,k,rule,measure,message,threads",
                         [e if len(e) == 9 else (*e, 1) for e in BINDING_ERRORS], ids=[e[0] for e in BINDING_ERRORS])
def test_binding_refuses(what, ref, codes, query, k, rule, measure, message, threads):
    with pytest.raises(ValueError, match=message):
        _brevold.predict(ref, codes, query, k, rule, measure, threads)


@pytest.mark.parametrize("threads", [1, 7])
def test_binding_classifies_each_row_as_alone(threads):
    """More query rows than one workspace takes at a time, shared among threads or not: each
    row as it is classified in a small call of its own."""
    rng = np.random.default_rng(5)
    ref, codes = rng.integers(0, 4, (60, 3)).astype(float), rng.integers(1, 4, 60)
    query = rng.integers(0, 4, (9000, 3)).astype(float)
    for rule in ("sum", "vote", "weighted"):
        whole = _brevold.predict(ref, codes, query, 5, rule, "city", threads)
        alone = np.concatenate([_brevold.predict(ref, codes, query[i:i + 30], 5, rule, "city")
                                for i in range(0, len(query), 30)])
        assert np.array_equal(whole, alone), rule


def test_binding_raises_the_first_rows_refusal():
    """A row past the double range in the last thread's share and NaN in the first's: the first
    refusal in row order is raised, as one pass over the rows raises it."""
    ref, codes = np.array([[0.0, 0.0], [1.0, 1.0]]), np.array([1, 2])
    query = np.zeros((1000, 2))
    query[900] = 1e300
    query[10, 0] = np.nan
    for threads in (1, 4):
        with pytest.raises(FloatingPointError, match="Invalid floating point operation."):
            _brevold.predict(ref, codes, query, 1, "sum", "cartesian", threads)


# Checks of scikit-learn's check_estimator that PerClassKNN fails, each with the reason.
EXPECTED_FAILURES = {}


def estimator_checks():
    for model in (PerClassKNN(), PerClassKNN(rule="vote"), PerClassKNN(rule="weighted", metric="manhattan")):
        for estimator, check in check_estimator(model, generate_only=True):
            name = getattr(check, "func", check).__name__
            yield pytest.param(estimator, check, id="%s-%s" % (model.rule, name),
                               marks=[pytest.mark.xfail(reason=EXPECTED_FAILURES[name], strict=True)]
                               if name in EXPECTED_FAILURES else [])


@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("estimator,check", estimator_checks())
def test_scikit_learn_estimator_check(estimator, check):
    check(estimator)
