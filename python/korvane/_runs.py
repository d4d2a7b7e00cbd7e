"""Running plug-ins on korvane graphs."""

from . import _korvane
from ._progress import callback_for


def run(algorithm, graph, *, progress=None, include_missing=False, **parameters):
    """Runs the plug-in named algorithm on graph (a korvane.Graph) and answers True.

    Each keyword is a parameter of the plug-in: a property parameter takes the name of a property
    of the graph, the others a str, int, float or bool. progress is None, True (a bar) or a
    callable (step, total, comment). As `korvane run` does, an algorithm that groups nodes by a
    property (Twinlink) leaves out the nodes that have no value of it; include_missing=True groups
    them too, under the property's default text. Raises ValueError for an unknown algorithm, parameter or
    property, TypeError for a value of the wrong type, RuntimeError with the plug-in's message
    when the run fails (the graph is then as it was), and KeyboardInterrupt after Ctrl-C, which
    cancels the run and leaves the graph as it was.
    """
    callback, close = callback_for(progress)
    try:
        return _korvane._run(algorithm, graph, parameters, callback, bool(include_missing))
    finally:
        close()
