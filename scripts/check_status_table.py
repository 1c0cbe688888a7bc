#!/usr/bin/env python3
"""Checks the table of docs/status.md against the tree.

Every row names the source files that build one piece of the system and a test file with one test
(Suite.Name) that drives it. This script reads each row and reports a named file
that does not exist, and a named test that its test file does not define.
Run from the repository root (or pass the root as the first argument); exits 1
when something is flagged, so it can guard a change to the table.
"""

import pathlib
import re
import sys

ROW = re.compile(r"^\|\s*(\d+\.\d+)\s*\|")
TICKED = re.compile(r"`([^`]+)`")
TEST_DEF = re.compile(
    r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)")
# Test files may hold test bodies in headers they include beside them.
TEST_SUFFIXES = (".cpp", ".cc", ".h", ".inc")


def defined_tests(path, cache):
    if path not in cache:
        text = path.read_text(errors="replace")
        cache[path] = {f"{s}.{n}" for s, n in TEST_DEF.findall(text)}
    return cache[path]


def cells(line):
    parts = [c.strip() for c in line.strip().strip("|").split("|")]
    return parts


def check(root):
    status = root / "docs" / "status.md"
    problems = []
    cache = {}
    rows = 0
    for number, line in enumerate(status.read_text().splitlines(), 1):
        if not ROW.match(line):
            continue
        rows += 1
        columns = cells(line)
        if len(columns) < 5:
            problems.append(f"{number}: a row of {len(columns)} columns, not 5")
            continue
        part, _, built, driven, state = columns[:5]
        where = f"{number} ({part})"
        if state.startswith("missing") or state.startswith("cannot"):
            continue
        for name in TICKED.findall(built):
            if not (root / name).exists():
                problems.append(f"{where}: source file {name} does not exist")
        ticked = TICKED.findall(driven)
        files = [t for t in ticked if "/" in t]
        tests = [t for t in ticked if "/" not in t]
        if not files or not tests:
            problems.append(f"{where}: no test file and test named")
            continue
        present = [root / f for f in files if (root / f).exists()]
        for f in files:
            if not (root / f).exists():
                problems.append(f"{where}: test file {f} does not exist")
        for test in tests:
            if not re.fullmatch(r"\w+\.\w+", test):
                problems.append(f"{where}: {test} is not Suite.Name")
                continue
            if not any(test in defined_tests(p, cache) for p in present
                       if p.suffix in TEST_SUFFIXES):
                problems.append(f"{where}: {test} is not defined in {', '.join(files)}")
    return rows, problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    rows, problems = check(root)
    for p in problems:
        print(p)
    print(f"{rows} rows read, {len(problems)} flagged")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
