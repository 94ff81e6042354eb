"""Per-class k-nearest-neighbour cross-validation and attribute subset search.

The functions are the batch tool's runs over numpy arrays, giving the same bits as
``brevold-batch`` on the same data, split and options.
"""

from ._brevold import DataError, load, read_split, write_split
from ._runs import cross_validate, search, split, sweep

__all__ = ["DataError", "PerClassKNN", "cross_validate", "load", "read_split", "search", "split", "sweep",
           "write_split"]


def __getattr__(name):
    # The estimator needs scikit-learn, which the rest of the module does without.
    if name == "PerClassKNN":
        from .estimator import PerClassKNN
        return PerClassKNN
    raise AttributeError(f"module 'brevold' has no attribute {name!r}")
