"""brevold.load against the batch tool's own reading of the same files (--convert --stats)."""

import re

import numpy as np
import pytest

import brevold
from conftest import run_batch


def converted(path, tmp_path, *options):
    """The batch tool's reading of `path`: its values and labels written as a .tab file, and
    the class names --stats lists."""
    out = tmp_path / "converted.tab"
    done = run_batch("--convert", out, "--stats", *options, path)
    table = np.loadtxt(out, ndmin=2)
    classes = re.findall(r"^Klasa \d+: (.*)$", done.stdout, re.MULTILINE)
    return table[:, :-1], table[:, -1].astype(int), classes


@pytest.mark.parametrize("which, options, kwargs", [
    ("heart", [], {}),
    ("fixture", ["--class-column", "klasa"], {"class_column": "klasa"}),
    ("fixture", ["--class-column", "1", "--delimiter", "comma"], {"class_column": 1, "delimiter": ","}),
])
def test_load_reads_as_the_batch_tool(which, options, kwargs, heart, fixture_csv, tmp_path):
    path = heart if which == "heart" else fixture_csv
    X, y, names, class_names = brevold.load(path, **kwargs)
    values, labels, classes = converted(path, tmp_path, *options)
    assert X.dtype == np.float64 and X.shape == values.shape
    assert np.array_equal(X, values)
    assert np.array_equal(y, labels)
    assert len(names) == X.shape[1]
    if which == "fixture":
        assert names == ["a", "b", "c"]
        assert class_names == classes == ["alfa", "beta", "zeta"]
        assert [class_names[c - 1] for c in y[:3]] == ["zeta", "alfa", "beta"]
    else:
        assert class_names == [str(c) for c in range(1, y.max() + 1)]


def test_refused_file_raises_data_error_with_its_place(tmp_path):
    path = tmp_path / "bad.csv"
    path.write_text("a,b,klasa\n1,2,x\n3,oops,y\n")
    with pytest.raises(brevold.DataError) as caught:
        brevold.load(str(path))
    done = run_batch(path, check=False)
    assert done.returncode == 1
    # The batch tool's message after its "PROGRAM: PATH: ", whatever hint for its options follows.
    message = str(caught.value)
    assert message.startswith(str(path) + ": ")
    assert done.stderr.startswith("brevold-batch: " + message)
    assert (caught.value.path, caught.value.line, caught.value.column) == (str(path), 3, 2)
    assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("kwargs", [
    {"delimiter": "|"},
    {"class_column": 0},
    {"class_column": 2.5},
])
def test_wrong_arguments_raise_value_error(kwargs, fixture_csv):
    with pytest.raises(ValueError) as caught:
        brevold.load(fixture_csv, **kwargs)
    assert not isinstance(caught.value, brevold.DataError)


def test_missing_file_is_data_error(tmp_path):
    with pytest.raises(brevold.DataError, match="nothing-here.tab"):
        brevold.load(str(tmp_path / "nothing-here.tab"))
