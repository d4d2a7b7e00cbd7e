"""The pairs of rows of a pandas table that share a value."""

from . import _korvane
from ._progress import callback_for


def _column_arrays(series):
    """The column as a numpy array the module reads (int64, uint64, float64, bool or object) and
    the mask of its missing values (or None when there are none)."""
    import numpy as np
    import pandas as pd

    missing = series.isna().to_numpy(dtype=bool)
    has_missing = bool(missing.any())
    dtype = series.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        values = series.astype(object).to_numpy()
    elif pd.api.types.is_bool_dtype(dtype):
        values = series.to_numpy(dtype=bool, na_value=False) if has_missing else series.to_numpy(bool)
    elif pd.api.types.is_signed_integer_dtype(dtype):
        values = series.to_numpy(dtype=np.int64, na_value=0) if has_missing else series.to_numpy(np.int64)
    elif pd.api.types.is_unsigned_integer_dtype(dtype):
        values = series.to_numpy(dtype=np.uint64, na_value=0) if has_missing else series.to_numpy(np.uint64)
    elif pd.api.types.is_float_dtype(dtype):
        values = series.to_numpy(dtype=np.float64, na_value=np.nan)
    elif pd.api.types.is_object_dtype(dtype) or pd.api.types.is_string_dtype(dtype):
        values = series.to_numpy(dtype=object)
    else:
        # Dates, periods, intervals, ...: grouped by the text pandas gives them.
        values = series.astype(str).to_numpy(dtype=object)
    return values, (missing if has_missing else None)


def _pair_rows(series, include_missing, callback):
    """The pairs of series as a (2, pairs) int64 array of row positions."""
    import numpy as np

    dtype = series.dtype
    if isinstance(dtype, np.dtype) and dtype.kind == "O":
        # The module finds the missing values of an object column itself, sparing pandas' pass
        # over it, unless a value of a kind only pandas can judge turns up (pandas.NA, NaT, ...).
        rows = _korvane._pairs(series.to_numpy(), None, include_missing, callback,
                               find_missing=True)
        if rows is not None:
            return rows
    values, missing = _column_arrays(series)
    return _korvane._pairs(values, missing, include_missing, callback)


def _taken(column, positions):
    """The items of column (a Series or an Index) at positions, of column's own dtype."""
    import numpy as np

    dtype = column.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "biufcO":
        data = column.to_numpy()
        if dtype.kind == "O":
            return _korvane._take_objects(data, positions)
        return data.take(positions)
    return column.array.take(positions)


def _numbers_the_rows(labels):
    """Whether labels are the int64 numbers 0, 1, 2, ... of the rows: the positions themselves."""
    import numpy as np
    import pandas as pd

    if isinstance(labels, pd.RangeIndex):
        return labels.start == 0 and labels.step == 1
    if not (isinstance(labels.dtype, np.dtype) and labels.dtype == np.int64):
        return False
    data = np.asarray(labels)
    count = len(data)
    return count == 0 or (data[0] == 0 and data[-1] == count - 1
                          and bool(np.array_equal(data, np.arange(count, dtype=np.int64))))


def _labels(table, id_column):
    """The labels that name the rows: the id column's values, or the index."""
    if id_column is None:
        return table.index
    if id_column not in table.columns:
        raise KeyError(f"no column {id_column!r} for id_column; the columns: "
                       + ", ".join(map(str, table.columns)))
    return table[id_column]


def twinlink_pairs(df, column, id_column=None, *, include_missing=False, progress=None):
    """Every two rows of df sharing the value of column, as a DataFrame of (source, target, value).

    The pairs are exactly those the Twinlink plug-in joins on a graph of one node per row, in the
    order it creates them: groups in the order their value first appears, each pair from the
    earlier row to the later. source and target are the rows' values in id_column, or their index
    labels when id_column is None; value is the shared value. Values are compared by their text
    (an integer column by its digits, a float column by its shortest text, so 1 and 1.0 meet in a
    float column). Missing values (None, NaN, pandas.NA, NaT) are left out, as the command line
    leaves out nodes without a value; include_missing=True groups them under the empty text
    instead. progress is None, True (a bar) or a callable (step, total, comment).
    """
    import pandas as pd

    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"twinlink_pairs takes a pandas DataFrame, not {type(df).__name__}")
    if column not in df.columns:
        raise KeyError(f"no column {column!r}; the columns: " + ", ".join(map(str, df.columns)))
    series = df[column]
    if isinstance(series, pd.DataFrame):
        raise ValueError(f"the column name {column!r} is not unique")
    labels = _labels(df, id_column)
    callback, close = callback_for(progress)
    try:
        rows = _pair_rows(series, bool(include_missing), callback)
    finally:
        close()
    sources, targets = rows[0], rows[1]
    index = pd.RangeIndex(len(sources))
    if _numbers_the_rows(labels):
        source, target = sources, targets
    else:
        source, target = _taken(labels, sources), _taken(labels, targets)
    value = _taken(series, sources)
    return pd.DataFrame({"source": pd.Series(source, index=index, copy=False),
                         "target": pd.Series(target, index=index, copy=False),
                         "value": pd.Series(value, index=index, copy=False)}, copy=False)
