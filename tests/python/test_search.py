"""brevold.search gives the batch tool's search; its progress, its stop on Ctrl+C, its checkpoint."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import brevold
from conftest import as_batch_run, batch_json, run_batch, without_seconds


def same_search(doc, batch):
    ours, theirs = without_seconds(doc["search"]), without_seconds(batch["search"])
    assert ours == theirs
    assert as_batch_run(doc["run"]) == without_seconds(batch["run"])


# Keyword arguments and the same search's options of brevold-batch.
CASES = [
    ({"k": 5, "seed": 1, "threads": 2}, ["--search", "fixed", "--k", "5", "--seed", "1", "--threads", "2"]),
    ({"seed": 2, "max_attrs": 3, "top": 10, "threads": 4},
     ["--search", "every", "--seed", "2", "--max-attrs", "3", "--top", "10", "--threads", "4"]),
    ({"k": 3, "seed": 3, "min_attrs": 2, "max_attrs": 4, "require": [2], "exclude": [5, 13], "top": 7,
      "threads": 3, "rule": "vote", "scale": "zscore"},
     ["--search", "fixed", "--k", "3", "--seed", "3", "--min-attrs", "2", "--max-attrs", "4", "--require", "2",
      "--exclude", "5,13", "--top", "7", "--threads", "3", "--rule", "vote", "--scale", "zscore"]),
    ({"k": 4, "seed": 4, "strategy": "forward", "top": 3}, ["--search", "fixed", "--k", "4", "--seed", "4",
                                                           "--strategy", "forward", "--top", "3"]),
    ({"seed": 5, "strategy": "floating-backward", "protocol": "kfold", "folds": 4},
     ["--search", "every", "--seed", "5", "--strategy", "floating-backward", "--protocol", "kfold", "--folds", "4"]),
]


@pytest.mark.parametrize("kwargs, options", CASES)
def test_search_is_the_batch_search(kwargs, options, heart):
    X, y, _, _ = brevold.load(heart)
    same_search(brevold.search(X, y, **kwargs), batch_json(*options, heart))


def test_attributes_named_as_the_data_names_them(fixture_csv):
    X, y, names, classes = brevold.load(fixture_csv, class_column="klasa")
    import pandas as pd
    frame = pd.DataFrame(X, columns=names)
    doc = brevold.search(frame, np.array(classes)[y - 1], k=1, seed=6, require=["b"], top=3, threads=2)
    batch = batch_json("--search", "fixed", "--k", "1", "--seed", "6", "--require", "b", "--top", "3", "--threads", "2",
                       "--class-column", "klasa", fixture_csv)
    same_search(doc, batch)
    assert all("b" in entry["attributes"] for entry in doc["search"]["top"])


@pytest.mark.parametrize("kwargs, text", [
    ({"require": ["nothing"]}, "nothing"),
    ({"require": [1], "exclude": [1]}, "1"),
    ({"min_attrs": 5, "max_attrs": 2}, "max_attrs"),
    ({"strategy": "sideways"}, "forward"),
    ({"require": 3}, "list"),
    ({"progress": 3}, "callable"),
])
def test_refused_search(kwargs, text, heart):
    X, y, _, _ = brevold.load(heart)
    with pytest.raises(ValueError, match=text):
        brevold.search(X, y, seed=1, **kwargs)


def synthetic(objects, attrs, seed):
    """Data long enough to search for some seconds: random values in three classes."""
    rng = np.random.default_rng(seed)
    return rng.normal(size=(objects, attrs)).round(3), rng.integers(1, 4, size=objects)


def test_progress_is_called_at_most_ten_times_a_second():
    X, y = synthetic(300, 13, 1)
    calls = []
    doc = brevold.search(X, y, seed=1, threads=2, progress=lambda done, total: calls.append((time.monotonic(), done,
                                                                                            total)))
    assert doc["search"]["best"]["mask"]
    for (t0, _, _), (t1, _, _) in zip(calls, calls[1:]):
        assert t1 - t0 >= 0.099
    for _, done, total in calls:
        assert 0 <= done <= total == 2**13


def test_error_in_progress_stops_the_search_and_is_raised():
    X, y = synthetic(500, 18, 2)
    calls = []

    def progress(done, total):
        calls.append(done)
        raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        brevold.search(X, y, k=3, seed=7, threads=2, progress=progress)
    assert len(calls) == 1  # not called again once it failed


def interrupt_on_first_progress():
    """A progress callback that, once the search runs, has another thread send SIGINT to this
    one; `sent` holds when it did."""
    main = threading.get_ident()
    sent = []

    def send():
        sent.append(time.monotonic())
        signal.pthread_kill(main, signal.SIGINT)

    def progress(done, total):
        if not sent:
            threading.Thread(target=send).start()
            time.sleep(0.05)  # the signal is handled in this thread once the callback returns
    return progress, sent


def test_ctrl_c_stops_the_search_and_leaves_its_checkpoint_whole(tmp_path):
    X, y = synthetic(500, 18, 2)
    data = tmp_path / "data.tab"
    np.savetxt(data, np.column_stack([X, y]), fmt=["%.3f"] * X.shape[1] + ["%d"])
    X, y, _, _ = brevold.load(str(data))
    checkpoint = tmp_path / "search.checkpoint"
    progress, sent = interrupt_on_first_progress()
    with pytest.raises(KeyboardInterrupt):
        brevold.search(X, y, k=3, seed=7, threads=2, checkpoint=checkpoint, progress=progress)
    latency = time.monotonic() - sent[0]
    # Nothing but the checkpoint itself beside the data; the batch tool resumes from it and
    # finds what a whole search finds.
    assert sorted(os.listdir(tmp_path)) == ["data.tab", "search.checkpoint"]
    options = ["--search", "fixed", "--k", "3", "--seed", "7", "--threads", "2", data]
    resumed = batch_json("--checkpoint", checkpoint, *options)
    whole = batch_json(*options)
    assert resumed["search"]["best"] == whole["search"]["best"]
    # The stop came long before the search's end: the whole search takes seconds.
    assert latency < whole["search"]["seconds"] / 2


def test_ctrl_c_stops_a_sweep_after_its_fold():
    X, y = synthetic(15000, 20, 3)
    kwargs = dict(seed=1, protocol="kfold", folds=10)
    start = time.monotonic()
    brevold.sweep(X, y, **kwargs)
    whole = time.monotonic() - start
    main = threading.get_ident()
    sent = []

    def send():
        sent.append(time.monotonic())
        signal.pthread_kill(main, signal.SIGINT)
    timer = threading.Timer(whole / 10, send)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            brevold.sweep(X, y, **kwargs)
        latency = time.monotonic() - sent[0]
    finally:
        timer.cancel()
    # A sweep stops once its fold is evaluated: about a tenth of the whole here.
    assert latency < whole / 2
