#!/usr/bin/env python3
"""Files and functions of the house too long to read at a sitting.

  scripts/long_pieces.py [--lines N] [--body N] [--tables] [folder...]

Lists every source, header and test (.cpp, .h) under the folders given (by
default every folder of the program, its tests, benchmarks and tools) over
N lines (800), and every function whose body runs over N lines (200). A
function is what opens at the first column (a definition, a TEST, a
TEST_F) and closes at the next "}" in that column; the house indents
nothing inside a namespace, so that is every free function and test.
Tables are left out unless --tables: a function whose opening line assigns
(an initialised array or object), that instantiates a row table, or whose
body is rows rather than statements (under 15 % of its lines end one). Exits 1
when it found something, so that it can stand in a check.
"""
import os, re, sys

ROOTS = ["app", "automation", "bench", "data", "distributions", "equilibrium", "fit", "lamm", "models",
         "numerics", "platform", "plot", "tests", "examples"]
SKIP = {"build", ".git", "data"}  # build trees, and tests/data's recorded files
TABLE_OPENINGS = re.compile(r"^INSTANTIATE_|=\s*\{\s*$")


def option(name, default):
    if name in sys.argv:
        return int(sys.argv[sys.argv.index(name) + 1])
    return default


def sources(folders):
    for root in folders:
        for here, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not (d in SKIP and here != root) and not d.startswith("build"))
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    yield os.path.join(here, f)


def functions(lines):
    """(first line, body lines, name, is a table) of each function opened at the first column."""
    opening = None
    for i, line in enumerate(lines):
        if opening is None:
            if not line or line[0] in " \t#/}" or line.startswith(("namespace", "extern", "using", "template <",
                                                                    "struct ", "class ", "enum ", "union ")):
                continue
            # A signature may run over lines; it opens where a line ends with "{".
            j = i
            while j < len(lines) and j < i + 8 and not lines[j].rstrip().endswith("{"):
                if lines[j].rstrip().endswith((";", "}")):  # a declaration, or a function on one line
                    break
                j += 1
            if j < len(lines) and lines[j].rstrip().endswith("{") and not lines[j].rstrip().endswith(";"):
                head = " ".join(lines[k].strip() for k in range(i, j + 1))
                name = re.split(r"\(", head)[0].split()[-1] if "(" in head else head[:40]
                if head.startswith(("TEST", "INSTANTIATE")):
                    name = head.split("{")[0].strip()
                opening = (i, name, bool(TABLE_OPENINGS.search(head)))
        elif line.startswith("}"):
            start, name, table = opening
            # A body of rows rather than statements is a table too (a menu,
            # a command list): few of its lines end a statement.
            body = [l.strip() for l in lines[start + 1:i] if l.strip() and not l.strip().startswith("//")]
            statements = sum(l.endswith(";") for l in body)
            table = table or statements < 0.15 * len(body)
            yield start + 1, i - start + 1, name, table
            opening = None


def main():
    long_file, long_body = option("--lines", 800), option("--body", 200)
    tables = "--tables" in sys.argv
    skip_next = False
    folders = []
    for a in sys.argv[1:]:
        if skip_next:
            skip_next = False
        elif a in ("--lines", "--body"):
            skip_next = True
        elif not a.startswith("--"):
            folders.append(a)
    found = 0
    for path in sources(folders or [r for r in ROOTS if os.path.isdir(r)]):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        count = len(lines) - (lines[-1] == "")
        if count > long_file:
            print(f"{path}: {count} lines")
            found += 1
        for start, length, name, table in functions(lines):
            if length > long_body and (tables or not table):
                print(f"{path}:{start}: {name}: {length} lines{' (a table)' if table else ''}")
                found += 1
    print(f"{found} piece(s) over {long_file} lines a file or {long_body} a function")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
