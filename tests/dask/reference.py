"""An independent grouping in numpy, for the tests: Twinlink's pairs of a pandas table.

Groups are numbered in the order their text first appears, members keep row order, and every pair
runs from the earlier member to the later one, group after group: the plug-in's own order.
"""

import numpy as np
import pandas as pd


def twinlink_pairs(df, column, id_column=None, include_missing=False):
    values = df[column]
    ids = (df.index.to_series() if id_column is None else df[id_column]).to_numpy()
    keep = np.ones(len(df), dtype=bool) if include_missing else values.notna().to_numpy()
    texts = values.where(values.notna(), "").to_numpy(dtype=object)[keep]
    ids = ids[keep]
    codes, uniques = pd.factorize(texts, sort=False)
    order = np.argsort(codes, kind="stable")
    sizes = np.bincount(codes, minlength=len(uniques)) if len(codes) else np.zeros(0, np.int64)
    starts = np.concatenate([[0], np.cumsum(sizes)[:-1]]) if len(sizes) else sizes
    parts = []
    for k in np.unique(sizes[sizes >= 2]) if len(sizes) else []:
        groups = np.flatnonzero(sizes == k)
        members = order[starts[groups][:, None] + np.arange(k)]  # one row per group
        i, j = np.triu_indices(k, 1)
        parts.append((groups.repeat(len(i)), members[:, i].ravel(), members[:, j].ravel()))
    if not parts:
        return pd.DataFrame({"source": ids[:0], "target": ids[:0],
                             "value": np.array([], dtype=object)})
    group = np.concatenate([p[0] for p in parts])
    first = np.concatenate([p[1] for p in parts])
    second = np.concatenate([p[2] for p in parts])
    # Group after group, then pairs in (earlier, later) order within each group.
    sequence = np.lexsort((second, first, group))
    first, second = first[sequence], second[sequence]
    return pd.DataFrame({"source": ids[first], "target": ids[second],
                         "value": uniques.astype(object)[codes[first]]})
