"""The batch tool's runs on arrays."""

from . import _arrays, _brevold


def _split_argument(split):
    if split is None:
        return None
    try:
        return [[int(o) for o in fold] for fold in split]
    except (TypeError, ValueError):
        raise ValueError("split must be a list of folds, each a list of object numbers from 1") from None


def _run(X, y, sweep, options):
    values, names = _arrays.features(X)
    numbers, classes = _arrays.labels(y)
    options["split"] = _split_argument(options.get("split"))
    return _arrays.document(_brevold._cross_validate(values, numbers, classes, names, options, sweep))


def cross_validate(X, y, k=None, folds=None, split=None, metric=None, rule=None, scale=None, protocol=None,
                   repeat=None, mask=None, seed=None, stratify=None, confusion=None):
    """The fixed-K cross-validation of brevold-batch --format json on X and y: its document as a
    dict, each fold's accuracies as arrays ("K", "accuracy") and the run's "foldAccuracy".

    Keywords left None are not given, as options left off the command line: k (5), folds (2),
    metric (cartesian), rule (sum), scale (none), protocol (reference), repeat (1), mask (every
    attribute), seed (from the clock). split: folds of object numbers from 1, as the document's
    split.objects."""
    return _run(X, y, False, dict(k=k, folds=folds, split=split, metric=metric, rule=rule, scale=scale,
                                  protocol=protocol, repeat=repeat, mask=mask, seed=seed, stratify=stratify,
                                  confusion=confusion))


def sweep(X, y, folds=None, split=None, metric=None, rule=None, scale=None, protocol=None, repeat=None, mask=None,
          seed=None, stratify=None):
    """The K sweep of brevold-batch --sweep --format json on X and y: every K's accuracy per fold
    (arrays), their mean at each K ("meanCurve") and the best K (run.summary.bestK). Keywords as
    cross_validate's."""
    return _run(X, y, True, dict(folds=folds, split=split, metric=metric, rule=rule, scale=scale, protocol=protocol,
                                 repeat=repeat, mask=mask, seed=seed, stratify=stratify))


def split(y, folds, seed=None, stratify=False):
    """The deal of brevold-batch --folds FOLDS --seed SEED [--stratify] for classes y: a list of
    folds, each a list of object numbers from 1."""
    numbers, _ = _arrays.labels(y)
    return _brevold._split(numbers, folds, seed, bool(stratify))


def search(X, y, k=None, min_attrs=None, max_attrs=None, require=None, exclude=None, top=None, threads=None,
           checkpoint=None, progress=None, strategy=None, folds=None, split=None, metric=None, rule=None, scale=None,
           protocol=None, seed=None, stratify=None):
    """The run and the attribute subset search of brevold-batch --search --format json on X and y:
    its document as a dict, the search under "search" (its ranked list under "top" when a
    subset option or top is given, as --top gives it).

    k: None searches with every K (--search every), a number with that K (--search fixed --k).
    require, exclude: attribute numbers from 1 or names (a DataFrame's columns). threads: the
    search's threads (default: every processor). checkpoint: a file the search resumes from and
    saves to. progress: called as progress(done, total) with the masks walked, at most ten times a
    second. strategy: exhaustive (default) or a sequential strategy's word. The other keywords as
    cross_validate's. Ctrl+C stops the search and raises KeyboardInterrupt."""
    values, names = _arrays.features(X)
    numbers, classes = _arrays.labels(y)
    options = dict(k=k, min_attrs=min_attrs, max_attrs=max_attrs, require=require, exclude=exclude, top=top,
                   threads=threads, checkpoint=None if checkpoint is None else str(checkpoint), strategy=strategy,
                   folds=folds, split=_split_argument(split), metric=metric, rule=rule, scale=scale,
                   protocol=protocol, seed=seed, stratify=stratify)
    if progress is not None and not callable(progress):
        raise ValueError("progress must be callable as progress(done, total)")
    return _arrays.document(_brevold._search(values, numbers, classes, names, options, progress))
