"""What a progress= argument means: a callback, a bar, or nothing."""

import sys


class _Bar:
    """A tqdm bar fed from the plug-in's reports; tqdm is optional."""

    def __init__(self, tqdm):
        self._tqdm = tqdm
        self._bar = None
        self._comment = None

    def __call__(self, step, total, comment):
        if self._bar is None or comment != self._comment:
            self.close()
            self._bar = self._tqdm(total=total, desc=comment or None, leave=False)
            self._comment = comment
        self._bar.update(step - self._bar.n)

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None


class _Line:
    """A percentage on standard error, for a machine without tqdm."""

    def __init__(self):
        self._shown = -1

    def __call__(self, step, total, comment):
        percent = 100 * step // total if total else 100
        if percent != self._shown:
            self._shown = percent
            sys.stderr.write(f"\r{comment} {percent:3d}%")
            sys.stderr.flush()

    def close(self):
        if self._shown >= 0:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def callback_for(progress):
    """The callback for progress: None (nothing shown), True (a tqdm bar when tqdm is installed,
    else a line on stderr) or a callable taking (step, total, comment). Answers the callback and a
    function that closes what it shows."""
    if progress is None or progress is False:
        return None, lambda: None
    if progress is True:
        try:
            from tqdm.auto import tqdm
        except ImportError:
            shown = _Line()
        else:
            shown = _Bar(tqdm)
        return shown, shown.close
    if callable(progress):
        return progress, lambda: None
    raise TypeError("progress takes None, True or a callable (step, total, comment), not "
                    f"{type(progress).__name__}")
