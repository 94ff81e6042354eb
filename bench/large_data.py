#!/usr/bin/env python3
"""brevold-batch on data past the window's limits: speed and peak memory against peers, in one sitting.

Usage: bench/large_data.py BREVOLD_BATCH [--work DIR] [--against OTHER_BATCH] [--loo-sample N]
                           [--core C] [--peers DIR]

Two synthetic sets of whole numbers from fixed seeds are written to DIR: 20000 objects x 16
attributes in 26 classes, and 5000 x 100 in 10 classes. Everything runs pinned to core C (0).
- Fixed-K (K = 5) 10-fold k-fold: pair-attributes per second of the run (run.seconds of the JSON
  document; each fold's references x queries x attributes), beside the one-core bit-identical
  ceiling of the peers' hwlimit (../shared/peers/hwlimit.cpp beside the project, compiled to
  /tmp). hwlimit measures fixed shapes of its own (500 x 500 x 100 and 135 x 135 x 13): each set
  is set against the nearer one, named in the line.
- Leave-one-out, vote rule, K = 5, on 20000 x 16 against scikit-learn's LeaveOneOut with
  cross_val_score: scikit-learn is timed on every N-th of its steps (--loo-sample, 200) and the
  time extrapolated to all of them; the line says so.
- The K sweep of 20000 x 16 on 2 folds, end to end (the process's wall time, load included),
  against the numpy peer's sort-once sweep (../shared/peers/numpy_peer.py sweep, its own timing,
  load excluded) on the split brevold-batch saved.
- Peak resident memory (GNU time's maximum resident set) of the fixed-K run, the sweep, leave-one-out and a
  range search (--max-attrs 2) on 20000 x 16, against 3 x the data's values as doubles + 64 MiB.
- With --against, heart_disease.tab and a 1000 x 100 set, fixed K and sweep, this build against
  the other, alternating, median of 7 each: the ratio (above 1: this build slower).
Installs nothing; the peers are used where they are found.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[var] = "1"

import argparse
import itertools
import json
import re
import statistics
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "..", "shared", "peers")
MIB = 1 << 20


def make_set(path, objects, attrs, classes, seed):
    rng = np.random.default_rng(seed)
    centres = rng.integers(0, 100, size=(classes, attrs))
    labels = np.concatenate([np.arange(classes), rng.integers(0, classes, objects - classes)])
    rng.shuffle(labels)
    rows = centres[labels] + rng.integers(-30, 31, size=(objects, attrs))
    with open(path, "w") as out:
        for r, c in zip(rows, labels):
            out.write(" ".join("%d" % v for v in r) + " %d\n" % (c + 1))
    return rows.astype(float), labels + 1


def pinned(core, args):
    return ["taskset", "-c", str(core)] + args


def run_measured(core, args):
    """Standard output, wall seconds and peak resident bytes of one run. The peak is GNU time's
    (a small process forks the tool, so the peak is the tool's own, not this interpreter's)."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + pinned(core, args), capture_output=True, text=True)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), proc.stderr))
    return proc.stdout, wall, int(proc.stderr.strip().splitlines()[-1]) * 1024


def hwlimit(core, peers):
    """hwlimit's one-core bit-identical ceilings by shape, pair-attributes per second."""
    source = os.path.join(peers, "hwlimit.cpp")
    if not os.path.isfile(source):
        return {}
    binary = "/tmp/brevold-hwlimit"
    subprocess.run(["g++", "-O3", "-march=native", "-ffp-contract=off", "-std=c++17", "-pthread", source, "-o",
                    binary], check=True)
    text = subprocess.run(pinned(core, [binary, "7"]), check=True, capture_output=True, text=True).stdout
    ceilings = {}
    for m in re.finditer(r"^BEST_1CORE_EXACT_PAIRATTR_PER_S_(\d+)x(\d+)x(\d+) (\S+)$", text, re.M):
        ceilings[tuple(int(v) for v in m.groups()[:3])] = float(m.group(4))
    return ceilings


def kfold_rate(batch, core, data, attrs, repeats=3):
    best = None
    for _ in range(repeats):
        out, _, _ = run_measured(core, [batch, "--seed", "1", "--protocol", "kfold", "--folds", "10", "--k", "5",
                                        "--format", "json", data])
        doc = json.loads(out)
        seconds = doc["run"]["seconds"]
        pairs = sum(f["referenceObjects"] * f["queryObjects"] for f in doc["run"]["folds"]) * attrs
        rate = pairs / seconds
        best = rate if best is None or rate > best else best
    return best


def sklearn_loo(rows, labels, sample):
    from sklearn.model_selection import LeaveOneOut, cross_val_score
    from sklearn.neighbors import KNeighborsClassifier
    steps = itertools.islice(LeaveOneOut().split(rows), 0, None, sample)
    knn = KNeighborsClassifier(n_neighbors=5, algorithm="brute")
    start = time.perf_counter()
    asked = len(cross_val_score(knn, rows, labels, cv=steps))
    return (time.perf_counter() - start) * len(rows) / asked, asked


def numpy_sweep(data, split, peers):
    peer = os.path.join(peers, "numpy_peer.py")
    if not os.path.isfile(peer):
        return None
    text = subprocess.run([sys.executable, peer, "sweep", data, "--split", split, "--repeat", "1"], check=True,
                          capture_output=True, text=True).stdout
    return float(re.search(r"median (\S+) s", text).group(1))


def against(batch, other, core, work):
    heart = os.path.join(ROOT, "examples", "heart_disease.tab")
    wide = os.path.join(work, "wide1000x100.tab")
    make_set(wide, 1000, 100, 3, 2024)
    for name, data in (("heart", heart), ("1000 x 100", wide)):
        for job in ([], ["--sweep", "--no-log"]):
            times = {batch: [], other: []}
            for _ in range(7):
                for tool in (batch, other):
                    out, _, _ = run_measured(core, [tool, "--seed", "1", "--format", "json"] + job + [data])
                    times[tool].append(json.loads(out)["run"]["seconds"])
            mine, theirs = statistics.median(times[batch]), statistics.median(times[other])
            print("%-12s %-8s this %.4f s, other %.4f s: ratio %.3f" %
                  (name, "sweep" if job else "fixed K", mine, theirs, mine / theirs))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("batch")
    p.add_argument("--work", default="/tmp/brevold-large")
    p.add_argument("--against")
    p.add_argument("--loo-sample", type=int, default=200)
    p.add_argument("--core", type=int, default=0)
    p.add_argument("--peers", default=PEERS, help="the peers' folder (default ../shared/peers beside the project)")
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    letters = os.path.join(a.work, "letters20000x16.tab")
    rows, labels = make_set(letters, 20000, 16, 26, 7)
    wide = os.path.join(a.work, "wide5000x100.tab")
    make_set(wide, 5000, 100, 10, 8)

    ceilings = hwlimit(a.core, a.peers)
    for name, data, attrs, shape in (("20000 x 16", letters, 16, (135, 135, 13)),
                                     ("5000 x 100", wide, 100, (500, 500, 100))):
        rate = kfold_rate(a.batch, a.core, data, attrs)
        ceiling = ceilings.get(shape)
        line = "fixed K 10-fold %-11s %6.2f G pair-attributes/s" % (name, rate / 1e9)
        if ceiling:
            line += ", hwlimit %dx%dx%d %6.2f G/s: %.0f %%" % (shape + (ceiling / 1e9, 100 * rate / ceiling))
        print(line)

    out, _, _ = run_measured(a.core, [a.batch, "--protocol", "loo", "--rule", "vote", "--k", "5", "--format", "json",
                                      letters])
    mine = json.loads(out)["run"]["seconds"]
    try:
        theirs, asked = sklearn_loo(rows, labels, a.loo_sample)
        print("leave-one-out vote K=5 20000 x 16: %.2f s; scikit-learn %.0f s (extrapolated from %d of its 20000 "
              "steps): %.0fx" % (mine, theirs, asked, theirs / mine))
    except ImportError:
        print("leave-one-out vote K=5 20000 x 16: %.2f s; scikit-learn not installed" % mine)

    split = os.path.join(a.work, "letters.split")
    _, wall, _ = run_measured(a.core, [a.batch, "--seed", "1", "--folds", "2", "--sweep", "--no-log", "--save-split",
                                       split, letters])
    peer = numpy_sweep(letters, split, a.peers)
    print("sweep 2 folds 20000 x 16 end to end: %.2f s%s" %
          (wall, "" if peer is None else "; numpy peer %.2f s: %.2fx its time" % (peer, wall / peer)))

    bound = 3 * 20000 * 16 * 8 + 64 * MIB
    for name, job in (("fixed K", []), ("sweep", ["--sweep", "--no-log"]), ("leave-one-out", ["--protocol", "loo"]),
                      ("range search", ["--search", "fixed", "--max-attrs", "2", "--no-log"])):
        _, _, peak = run_measured(a.core, [a.batch, "--seed", "1"] + job + [letters])
        print("peak RSS %-14s %6.1f MiB (bound %.1f MiB)%s" % (name, peak / MIB, bound / MIB,
                                                               "" if peak <= bound else "  OVER"))
    if a.against:
        against(a.batch, a.against, a.core, a.work)


if __name__ == "__main__":
    main()
