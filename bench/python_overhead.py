#!/usr/bin/env python3
"""The Python module against brevold-batch on the same work, in one sitting.

Usage: PYTHONPATH=BUILD/python bench/python_overhead.py BREVOLD_BATCH [WORKDIR]

For each case the module's whole call (the arrays' crossing, the run, the document turned into
Python values) is timed against the batch tool's own in-process time of the same run on the
same data, split and options (its JSON run.seconds, plus search.seconds for a search, which
leave out its start and its reading of the file). Each figure is the median of a few runs; the ratio is the
module's over the batch tool's. Both run on the same cores (taskset the whole script).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import brevold

RUNS = 5


def make_data(path, objects, attrs, seed):
    rng = np.random.default_rng(seed)
    y = rng.integers(1, 4, size=objects)
    X = (rng.normal(size=(objects, attrs)) + y[:, None] * 0.3).round(4)
    np.savetxt(path, np.column_stack([X, y]), fmt=["%.4f"] * attrs + ["%d"])
    return brevold.load(path)[:2]


def batch_seconds(batch, path, options, keys):
    done = subprocess.run([batch, "--format", "json", *options, path], capture_output=True, text=True, check=True)
    doc = json.loads(done.stdout)
    return sum(doc[key]["seconds"] for key in keys)


def module_seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def case(name, batch, path, options, keys, call):
    ours = statistics.median(module_seconds(call) for _ in range(RUNS))
    theirs = statistics.median(batch_seconds(batch, path, options, keys) for _ in range(RUNS))
    print(f"{name:48s} module {ours:8.4f} s  batch {theirs:8.4f} s  ratio {ours / theirs:.3f}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    batch = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="brevold-python-bench-")
    os.makedirs(work, exist_ok=True)
    wide = os.path.join(work, "wide.tab")
    X, y = make_data(wide, 5000, 40, 1)
    case("cross_validate 5000x40, 10-fold kfold, K=5", batch, wide,
         ["--seed", "1", "--protocol", "kfold", "--folds", "10", "--k", "5"], ["run"],
         lambda: brevold.cross_validate(X, y, seed=1, protocol="kfold", folds=10, k=5))
    case("sweep 5000x40, 10-fold kfold", batch, wide, ["--seed", "1", "--protocol", "kfold", "--folds", "10",
                                                       "--sweep"], ["run"],
         lambda: brevold.sweep(X, y, seed=1, protocol="kfold", folds=10))
    narrow = os.path.join(work, "narrow.tab")
    X, y = make_data(narrow, 1000, 16, 2)
    case("search 1000x16, K=5, 2 threads", batch, narrow,
         ["--seed", "1", "--search", "fixed", "--k", "5", "--threads", "2"], ["run", "search"],
         lambda: brevold.search(X, y, seed=1, k=5, threads=2))
    case("search 1000x16 ranked top 10, max 4 attrs", batch, narrow,
         ["--seed", "1", "--search", "every", "--max-attrs", "4", "--top", "10", "--threads", "2"], ["run", "search"],
         lambda: brevold.search(X, y, seed=1, max_attrs=4, top=10, threads=2))


if __name__ == "__main__":
    main()
