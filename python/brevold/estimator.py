"""PerClassKNN: the program's nearest-neighbour rules as a scikit-learn classifier."""
import os
from numbers import Integral

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _brevold

try:
    from sklearn.utils.validation import validate_data as _validate_data
except ImportError:  # scikit-learn before 1.6 validates through the estimator itself

    def _validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)


# scikit-learn's metric names (and their aliases) for the program's measures, and the
# program's own words, as brevold.cross_validate takes them.
METRICS = {
    "sqeuclidean": "cartesian",
    "manhattan": "city",
    "cityblock": "city",
    "l1": "city",
    "euclidean": "euclidean",
    "l2": "euclidean",
    "chebyshev": "chebyshev",
    "infinity": "chebyshev",
    "cartesian": "cartesian",
    "city": "city",
}
RULES = ("sum", "vote", "weighted")


class PerClassKNN(ClassifierMixin, BaseEstimator):
    """k nearest neighbours by the program's rules, bit for bit as brevold-batch classifies.

    Parameters
    ----------
    n_neighbors : int, default=5
        K, used as given: it may exceed a class's size (the sum rule then adds all of that
        class) or the training set's (the vote rules then count every training row).
        brevold-batch lowers a K above the data's smallest class to that class's size.
    rule : {"sum", "vote", "weighted"}, default="sum"
        "sum": per class, the sum of the distances to that class's K nearest training rows;
        the smallest sum wins. "vote": the K nearest over all classes (at equal distance the
        row met earlier in training order first), the most frequent class wins. "weighted":
        the same K, each voting 1/d (d the Euclidean distance for "sqeuclidean"); where some
        lie at distance 0 only those vote. Every tie between classes goes to the first class
        of ``classes_``.
    metric : str, default="sqeuclidean"
        "sqeuclidean" (the program's Cartesian sum of squared differences, also "cartesian"),
        "manhattan" ("cityblock", "l1", "city"), "euclidean" ("l2") or "chebyshev"
        ("infinity").
    n_jobs : int, default=None
        Threads predict shares the rows among: None one, -1 every processor this process may
        run on, -2 all but one, and so on. The classes are the same for any count.

    The rows are taken as they are: scale them in a Pipeline (StandardScaler, MinMaxScaler).
    A distance or class sum past the double range raises FloatingPointError in predict.

    Attributes
    ----------
    classes_ : ndarray
        The classes in sorted order (``np.unique``); class i is the program's class i + 1.
    n_features_in_ : int
    feature_names_in_ : ndarray of str
        Only when X was a DataFrame whose column names are all strings.
    """

    def __init__(self, n_neighbors=5, rule="sum", metric="sqeuclidean", n_jobs=None):
        self.n_neighbors = n_neighbors
        self.rule = rule
        self.metric = metric
        self.n_jobs = n_jobs

    def _words(self):
        """(K, rule, measure) as the extension takes them; ValueError for a wrong parameter."""
        k = self.n_neighbors
        if not isinstance(k, Integral) or isinstance(k, bool) or k < 1:
            raise ValueError("n_neighbors must be an integer of at least 1, not %r" % (k,))
        if self.rule not in RULES:
            raise ValueError("rule must be one of %s, not %r" % (", ".join(RULES), self.rule))
        if self.metric not in METRICS:
            raise ValueError("metric must be one of %s, not %r" % (", ".join(METRICS), self.metric))
        return int(k), self.rule, METRICS[self.metric]

    def _threads(self):
        jobs = 1 if self.n_jobs is None else self.n_jobs
        if not isinstance(jobs, Integral) or isinstance(jobs, bool) or jobs == 0:
            raise ValueError("n_jobs must be None or a nonzero integer, not %r" % (self.n_jobs,))
        if jobs > 0:
            return int(jobs)
        processors = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
        return max(1, processors + 1 + int(jobs))

    def fit(self, X, y):
        """Keep the training rows in their order and number the classes in sorted order."""
        self._words()
        self._threads()
        X, y = _validate_data(self, X, y, dtype=np.float64, order="C", copy=True)
        check_classification_targets(y)
        self.classes_, codes = np.unique(y, return_inverse=True)
        self._fit_X = X
        self._codes = (codes + 1).astype(np.int32)
        return self

    def predict(self, X):
        """The class of each row of X."""
        check_is_fitted(self)
        k, rule, measure = self._words()
        X = _validate_data(self, X, dtype=np.float64, order="C", reset=False)
        codes = _brevold.predict(self._fit_X, self._codes, X, k, rule, measure, self._threads())
        return self.classes_[codes - 1]
