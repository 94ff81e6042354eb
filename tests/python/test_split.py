"""brevold.split deals as the batch tool deals; the split file read and written as it reads it."""

import os

import numpy as np
import pytest

import brevold
from conftest import batch_json


@pytest.mark.parametrize("folds, seed, stratify", [(2, 1, False), (5, 123, False), (3, 8, True), (6, 2**32 - 1, True),
                                                   (10, 4, False)])
def test_split_is_the_batch_deal(folds, seed, stratify, heart):
    _, y, _, _ = brevold.load(heart)
    options = ["--folds", folds, "--seed", seed] + (["--stratify"] if stratify else [])
    if folds > 6:
        options += ["--protocol", "kfold"]
    assert brevold.split(y, folds, seed=seed, stratify=stratify) == batch_json(*options, heart)["split"]["objects"]


def test_split_numbers_string_classes_in_sorted_order():
    # The same classes as texts and as numbers in the same sorted order deal the same.
    names = np.array(["b", "a", "c", "a", "b", "c", "c", "a", "b", "a", "c", "b"])
    numbers = np.searchsorted(np.array(["a", "b", "c"]), names) * 10 + 5
    assert brevold.split(names, 3, seed=5, stratify=True) == brevold.split(numbers, 3, seed=5, stratify=True)


def test_written_split_reads_back_and_replaces(heart, tmp_path):
    _, y, _, _ = brevold.load(heart)
    split = brevold.split(y, 4, seed=3)
    path = tmp_path / "split.txt"
    path.write_text("old\n")
    brevold.write_split(str(path), split)
    assert os.listdir(tmp_path) == ["split.txt"]  # no temporary file left beside it
    assert brevold.read_split(str(path)) == split
    assert brevold.read_split(str(path), objects=len(y)) == split
    assert batch_json("--split", path, heart)["split"]["objects"] == split


@pytest.mark.parametrize("text, objects, line", [
    ("1 2\n3 x\n", None, 2),
    ("1 2\n2 4\n", None, 2),
    ("1 2\n3\n", None, 1),
    ("1\n", None, 0),
    ("1 2\n3 9\n", 4, 2),
])
def test_refused_split_file_is_data_error(text, objects, line, tmp_path):
    path = tmp_path / "split.txt"
    path.write_text(text)
    with pytest.raises(brevold.DataError) as caught:
        brevold.read_split(str(path), objects=objects)
    assert str(caught.value).startswith(str(path) + ": ")
    assert caught.value.line == line


@pytest.mark.parametrize("split", [[[1, 2], [2, 3]], [[1, 2], [3]], [[1]]])
def test_wrong_split_is_not_written(split, tmp_path):
    path = tmp_path / "split.txt"
    with pytest.raises(ValueError):
        brevold.write_split(str(path), split)
    assert not path.exists()
