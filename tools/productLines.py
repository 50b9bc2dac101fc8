"""Product code lines at a git revision: non-blank lines that are not only a
comment, of C++ (.cpp, .h), Octave (.m) and Python (.py) files outside
tests/, bench/ and tools/ (and python/tests/, where Python's tests were before; Python docstrings count as
code).

    /usr/bin/python3 tools/productLines.py [REVISION ...]   (default HEAD)
"""

import subprocess
import sys

KINDS = {".cpp": "C++", ".h": "C++", ".m": "Octave", ".py": "Python"}
OUTSIDE = ("tests/", "bench/", "tools/", "python/tests/")


def code_lines(text, kind):
    count, in_block = 0, False
    for line in text.splitlines():
        s = line.strip()
        if not s:
            continue
        if kind == "C++":
            if in_block:
                in_block = "*/" not in s
                continue
            if s.startswith("//"):
                continue
            if s.startswith("/*"):
                in_block = "*/" not in s
                continue
        elif kind == "Octave":
            if in_block:
                in_block = s not in ("%}", "#}")
                continue
            if s in ("%{", "#{"):
                in_block = True
                continue
            if s.startswith(("%", "#")):
                continue
        elif s.startswith("#"):
            continue
        count += 1
    return count


def count(revision, root="."):
    files = subprocess.run(["git", "-C", root, "ls-tree", "-r", "--name-only", revision], check=True,
                           capture_output=True, text=True).stdout.split()
    totals = {k: 0 for k in ("C++", "Octave", "Python")}
    for f in files:
        kind = next((KINDS[e] for e in KINDS if f.endswith(e)), None)
        if kind is None or f.startswith(OUTSIDE):
            continue
        text = subprocess.run(["git", "-C", root, "show", f"{revision}:{f}"], check=True, capture_output=True,
                              text=True, errors="replace").stdout
        totals[kind] += code_lines(text, kind)
    return totals


if __name__ == "__main__":
    for revision in sys.argv[1:] or ["HEAD"]:
        t = count(revision)
        print(f"{revision}: C++ {t['C++']}, Octave {t['Octave']}, Python {t['Python']}, total {sum(t.values())}")
