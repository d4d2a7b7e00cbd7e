"""Shared pieces of the Python module's tests: the module comes from the build (PYTHONPATH set
by CTest), the plug-in from the build's plug-in folder."""

import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


@pytest.fixture
def examples():
    return os.path.normpath(EXAMPLES)


def reference_pairs(texts):
    """The pairs Twinlink makes over texts (None: no value, left out), computed independently:
    groups in the order their text first appears, members in row order, every pair earlier ->
    later."""
    groups = {}
    for row, text in enumerate(texts):
        if text is not None:
            groups.setdefault(text, []).append(row)
    pairs = []
    for members in groups.values():
        for i, a in enumerate(members):
            for b in members[i + 1:]:
                pairs.append((a, b))
    return pairs


sys.modules.setdefault("korvane_test_support", sys.modules[__name__])
