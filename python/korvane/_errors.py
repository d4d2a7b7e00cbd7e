"""The errors korvane raises beside Python's own."""


class FormatError(ValueError):
    """A graph file that cannot be read as what it claims to be.

    ``file``, ``line`` and ``column`` locate the fault (``line`` and ``column`` count from 1;
    0 when unknown); ``message`` is what is wrong. ``str()`` gives ``FILE:LINE:COLUMN: message``.
    """

    def __init__(self, message, file="", line=0, column=0):
        self.message = message
        self.file = file
        self.line = line
        self.column = column
        where = file
        if line:
            where += f":{line}" + (f":{column}" if column else "")
        super().__init__(f"{where}: {message}" if where else message)

    def __reduce__(self):
        return (type(self), (self.message, self.file, self.line, self.column))
