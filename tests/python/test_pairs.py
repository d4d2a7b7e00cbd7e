"""twinlink_pairs: the pairs of a pandas table, against a pandas self-merge and an independent
grouping."""

import math
import random

import numpy as np
import pandas as pd
import pytest

import korvane
from conftest import reference_pairs


def self_merge(df, column):
    """What people write today: the table merged with itself on the column, each pair once."""
    t = df[[column]].copy()
    t["_row"] = np.arange(len(t))
    t = t[t[column].notna()]
    m = t.merge(t, on=column, suffixes=("_a", "_b"))
    m = m[m["_row_a"] < m["_row_b"]]
    return set(zip(m["_row_a"].tolist(), m["_row_b"].tolist()))


def positions(result):
    return list(zip(result["source"].tolist(), result["target"].tolist()))


def random_table(seed, rows, groups, kind):
    rnd = random.Random(seed)
    keys = [rnd.randrange(groups) for _ in range(rows)]
    if kind == "str":
        values = [f"v{k}" if k % 7 else "" for k in keys]  # empty texts are values too
    elif kind == "unicode":
        values = [["naïve", "日本", "a\x00b", "Ωmega", "e\u0301"][k % 5] + str(k) for k in keys]
    elif kind == "int":
        values = [k * 1_000_000_007 - 3 for k in keys]
    elif kind == "float":
        values = [k / 4 for k in keys]
    elif kind == "bool":
        values = [bool(k % 2) for k in keys]
    else:
        raise AssertionError(kind)
    return pd.DataFrame({"value": values})


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("kind", ["str", "unicode", "int", "float", "bool"])
@pytest.mark.parametrize("rows,groups", [(300, 30), (2000, 1000), (500, 1)])
def test_same_pairs_as_a_self_merge_in_the_plugins_order(seed, kind, rows, groups):
    df = random_table(seed, rows, groups, kind)
    result = korvane.twinlink_pairs(df, "value")
    got = positions(result)
    assert set(got) == self_merge(df, "value")
    assert len(got) == len(set(got))
    texts = [str(v) for v in df["value"]]
    assert got == reference_pairs(texts)
    # The value column holds each pair's shared value, with the column's own type.
    assert result["value"].dtype == df["value"].dtype
    assert (df["value"].to_numpy()[result["source"].to_numpy()] == result["value"].to_numpy()).all()


MISSING_CASES = [
    ("object with None", pd.Series(["a", None, "a", "b", None, "b", "a"], dtype=object)),
    ("object with NaN", pd.Series(["a", np.nan, "a", "b", np.nan, "b", "a"], dtype=object)),
    ("float with NaN", pd.Series([1.5, np.nan, 1.5, 2.0, np.nan, 2.0, 1.5])),
    ("nullable Int64", pd.Series([1, None, 1, 2, None, 2, 1], dtype="Int64")),
    ("nullable string", pd.Series(["a", None, "a", "b", None, "b", "a"], dtype="string")),
    ("nullable boolean", pd.Series([True, None, True, False, None, False, True], dtype="boolean")),
    ("categorical", pd.Series(["a", None, "a", "b", None, "b", "a"], dtype="category")),
]


@pytest.mark.parametrize("name,series", MISSING_CASES, ids=[c[0] for c in MISSING_CASES])
def test_missing_values_are_left_out_or_grouped_under_the_empty_text(name, series):
    df = pd.DataFrame({"v": series})
    present = [(0, 2), (0, 6), (2, 6), (3, 5)]
    assert positions(korvane.twinlink_pairs(df, "v")) == present
    # include_missing: the missing rows form one group of their own, met at row 1.
    with_missing = positions(korvane.twinlink_pairs(df, "v", include_missing=True))
    assert with_missing == [(0, 2), (0, 6), (2, 6), (1, 4), (3, 5)]


def test_missing_values_join_rows_holding_the_empty_text_when_included():
    df = pd.DataFrame({"v": ["", None, "x", ""]})
    assert positions(korvane.twinlink_pairs(df, "v")) == [(0, 3)]
    assert positions(korvane.twinlink_pairs(df, "v", include_missing=True)) == [
        (0, 1), (0, 3), (1, 3)]


def test_values_meet_by_their_text():
    # 1 and 1.0 are one text in a float column; -0.0 and 0.0 are not ("-0" and "0").
    df = pd.DataFrame({"v": [1.0, 1, -0.0, 0.0, 0.1 + 0.2, 0.3]})
    assert positions(korvane.twinlink_pairs(df, "v")) == [(0, 1)]
    # In an object column each value keeps its own kind's text: True is "true", 1 is "1".
    df = pd.DataFrame({"v": pd.Series([True, 1, "true", "1", 10**30, str(10**30)], dtype=object)})
    assert positions(korvane.twinlink_pairs(df, "v")) == [(0, 2), (1, 3), (4, 5)]


def test_ids_come_from_the_id_column_or_the_index():
    df = pd.DataFrame({"person": ["ann", "bob", "cy", "dee"], "city": ["x", "y", "x", "x"]},
                      index=[10, 20, 30, 40])
    by_id = korvane.twinlink_pairs(df, "city", id_column="person")
    assert list(by_id.columns) == ["source", "target", "value"]
    assert list(by_id.itertuples(index=False, name=None)) == [
        ("ann", "cy", "x"), ("ann", "dee", "x"), ("cy", "dee", "x")]
    by_index = korvane.twinlink_pairs(df, "city")
    assert list(by_index.itertuples(index=False, name=None)) == [
        (10, 30, "x"), (10, 40, "x"), (30, 40, "x")]
    assert by_index["source"].dtype == np.int64
    assert list(by_index.index) == [0, 1, 2]


@pytest.mark.parametrize("df", [
    pd.DataFrame({"v": pd.Series([], dtype=object)}),
    pd.DataFrame({"v": ["a", "b", "c"]}),
    pd.DataFrame({"v": [None, None]}),
], ids=["empty", "all distinct", "all missing"])
def test_tables_without_pairs_give_an_empty_frame(df):
    result = korvane.twinlink_pairs(df, "v")
    assert len(result) == 0
    assert list(result.columns) == ["source", "target", "value"]


ERROR_CASES = [
    ("no such column", lambda df: korvane.twinlink_pairs(df, "nope"), KeyError, "no column 'nope'"),
    ("no such id column", lambda df: korvane.twinlink_pairs(df, "v", id_column="nope"), KeyError,
     "id_column"),
    ("not a frame", lambda df: korvane.twinlink_pairs(df["v"], "v"), TypeError, "DataFrame"),
    ("unhashable values", lambda df: korvane.twinlink_pairs(
        pd.DataFrame({"v": [[1], [1]]}), "v"), TypeError, "row 0 holds a list"),
    ("bad progress", lambda df: korvane.twinlink_pairs(df, "v", progress=3), TypeError,
     "progress"),
]


@pytest.mark.parametrize("name,call,error,text", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors(name, call, error, text):
    df = pd.DataFrame({"v": ["a", "a"]})
    with pytest.raises(error, match=text):
        call(df)


def test_a_large_group_comes_back_in_the_plugins_order():
    df = pd.DataFrame({"v": ["g"] * 400 + ["h"] * 3})
    got = positions(korvane.twinlink_pairs(df, "v"))
    assert len(got) == 400 * 399 // 2 + 3
    assert got[:3] == [(0, 1), (0, 2), (0, 3)]
    assert got[-3:] == [(400, 401), (400, 402), (401, 402)]


def expected_frame(df, column, id_column):
    """The pairs' table built with pandas alone: the reference pairs, then each column taken
    through pandas' own indexing."""
    values = df[column]
    keys = [None if pd.isna(v) else v for v in values.astype(object)]
    pairs = reference_pairs(keys)
    sources = [a for a, _ in pairs]
    targets = [b for _, b in pairs]
    if id_column is None:
        source, target = pd.Series(df.index[sources]), pd.Series(df.index[targets])
    else:
        ids = df[id_column]
        source = ids.iloc[sources].reset_index(drop=True)
        target = ids.iloc[targets].reset_index(drop=True)
    value = values.iloc[sources].reset_index(drop=True)
    return pd.DataFrame({"source": source, "target": target, "value": value})


# Eight rows, three groups met at rows 0, 1 and 3, and missing values where the dtype has them.
VALUE_CASES = [
    ("object str", pd.Series(["a", "b", "a", "c", "b", "a", None, "c"], dtype=object)),
    ("object with NaN and None", pd.Series(["a", np.nan, "a", "c", None, "a", "b", "c"],
                                           dtype=object)),
    ("object with pandas.NA", pd.Series(["a", "b", "a", pd.NA, "b", "a", None, "c"],
                                        dtype=object)),
    ("object with NaT", pd.Series(["a", pd.NaT, "a", "c", "b", "a", "b", "c"], dtype=object)),
    ("object of ints and floats", pd.Series([1, 2.5, 1, 3, 2.5, 1, np.nan, 3], dtype=object)),
    ("int64", pd.Series([1, 2, 1, 3, 2, 1, 4, 3], dtype="int64")),
    ("uint64", pd.Series([1, 2, 1, 2**63, 2, 1, 4, 2**63], dtype="uint64")),
    ("float64", pd.Series([1.5, 2.0, 1.5, np.nan, 2.0, 1.5, np.nan, 3.0])),
    ("bool", pd.Series([True, False, True, True, False, True, False, True])),
    ("Int64", pd.Series([1, 2, 1, None, 2, 1, None, 3], dtype="Int64")),
    ("string", pd.Series(["a", "b", "a", None, "b", "a", "c", "c"], dtype="string")),
    ("boolean", pd.Series([True, False, True, None, False, True, None, True], dtype="boolean")),
    ("category", pd.Series(["a", "b", "a", None, "b", "a", "c", "c"], dtype="category")),
    ("datetime", pd.Series(pd.to_datetime(["2020-01-01", "2021-01-01", "2020-01-01", None,
                                           "2021-01-01", "2020-01-01", "2022-01-01",
                                           "2022-01-01"]))),
]


@pytest.mark.parametrize("name,series", VALUE_CASES, ids=[c[0] for c in VALUE_CASES])
def test_the_value_column_keeps_the_columns_values_and_dtype(name, series):
    df = pd.DataFrame({"id": np.array([7, 3, 9, 1, 4, 8, 2, 6]), "v": series})
    result = korvane.twinlink_pairs(df, "v", id_column="id")
    pd.testing.assert_frame_equal(result, expected_frame(df, "v", "id"))


ID_CASES = [
    ("range index", None, None),
    ("range index from 10", None, pd.RangeIndex(10, 18)),
    ("str index", None, pd.Index(list("abcdefgh"))),
    ("int64 numbering the rows", pd.Series(np.arange(8, dtype=np.int64)), None),
    ("int64 numbering them otherwise", pd.Series(np.arange(1, 9, dtype=np.int64)), None),
    ("int32 numbering the rows", pd.Series(np.arange(8, dtype=np.int32)), None),
    ("str ids", pd.Series(list("abcdefgh"), dtype=object), None),
    ("float ids", pd.Series(np.arange(8) / 2), None),
    ("Int64 ids", pd.Series([5, None, 7, 1, 2, 3, 4, 0], dtype="Int64"), None),
    ("category ids", pd.Series(list("xyxyzzyx"), dtype="category"), None),
]


@pytest.mark.parametrize("name,ids,index", ID_CASES, ids=[c[0] for c in ID_CASES])
def test_the_ids_keep_their_values_and_dtype(name, ids, index):
    df = pd.DataFrame({"v": ["a", "b", "a", None, "b", "a", "c", "c"]}, index=index)
    id_column = None
    if ids is not None:
        df["id"] = ids.to_numpy() if ids.dtype.kind != "O" else ids.tolist()
        df["id"] = df["id"].astype(ids.dtype)
        id_column = "id"
    result = korvane.twinlink_pairs(df, "v", id_column=id_column)
    pd.testing.assert_frame_equal(result, expected_frame(df, "v", id_column))


def test_the_value_column_holds_references_of_its_own():
    import sys

    shared = "".join(["sh", "ared"])  # made at run time: no other holder
    df = pd.DataFrame({"v": pd.Series([shared, "x", shared, shared], dtype=object)})
    before = sys.getrefcount(shared)
    result = korvane.twinlink_pairs(df, "v")
    assert result["value"].tolist() == [shared] * 3
    assert sys.getrefcount(shared) == before + 3
    del result
    assert sys.getrefcount(shared) == before
    from korvane import _korvane
    with pytest.raises(IndexError, match="out of range"):
        _korvane._take_objects(np.array([shared], dtype=object), np.array([0, 1]))
    assert sys.getrefcount(shared) == before
