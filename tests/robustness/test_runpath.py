#!/usr/bin/env python3
"""Every ELF file of the build tree has a RUNPATH (or RPATH) of absolute or $ORIGIN-based entries.

    python3 test_runpath.py BUILD_DIR

The loader reads an empty entry, or a relative one, against the current folder: a library planted
in the folder a user starts korvane from would then be loaded in place of the real one.
"""

import os
import re
import subprocess
import sys

ENTRY = re.compile(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]")


def elf_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s != "CMakeFiles"]
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith((".o", ".a")) or os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def bad_entries(path):
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                             check=True).stdout
    for kind, value in ENTRY.findall(dynamic):
        for entry in value.split(":"):
            if not (entry.startswith("/") or entry.startswith("$ORIGIN")
                    or entry.startswith("${ORIGIN}")):
                yield f"{kind} entry {entry!r} in [{value}]"


def main():
    root = sys.argv[1]
    checked, faults = 0, []
    for path in elf_files(root):
        checked += 1
        faults += [f"{os.path.relpath(path, root)}: {e}" for e in bad_entries(path)]
    print(f"test_runpath: {checked} ELF files checked")
    if checked == 0:
        print("test_runpath: no ELF file found: is this a build folder?")
        return 1
    for fault in faults:
        print(f"test_runpath: empty or relative search path: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
