"""The stored background table (toolkit/private/background/table.txt) as
Python reads it (through the engine's parse): bit for bit the table the
toolkit stored as Octave code before (tests/oracle/plainBackgroundTable.m,
parsed here as the package used to parse it), the same distributions for
the default options at every stored ratio (each row divided by its sum, as
the Octave toolkit takes them), installed by setup.py, and a missing or damaged file refused
as sharedPursuit:noBackground naming the file."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest

import sharedpursuit as sp
from sharedpursuit.options import check_options
from sharedpursuit.templates import background, background_table, read_background_table

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "toolkit", "private", "background", "table.txt")


def code_table():
    """The table as Octave code, parsed as the package parsed it before."""
    text = open(os.path.join(ROOT, "tests", "oracle", "plainBackgroundTable.m")).read()
    ratios = [float(x) for x in re.search(r"table\.ratios = \[([^\]]*)\]", text).group(1).split()]
    m = re.search(r"table\.centres = \(\(1:(\d+)\) - 0\.5\) \* \(([\d.]+) / (\d+)\)", text)
    B, T, B2 = int(m.group(1)), float(m.group(2)), int(m.group(3))
    centres = (np.arange(1, B + 1) - 0.5) * (T / B2)
    q = []
    for i in range(len(ratios)):
        block = re.search(r"table\.q\{%d\} = \[ \.\.\.\n(.*?)\];" % (i + 1), text, re.S).group(1)
        q.append(np.array([[float(x) for x in line.strip().rstrip(";").split()] for line in block.strip().split("\n")]))
    return np.array(ratios), centres, q


def same_bits(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def test_the_table_is_the_stored_one_bit_for_bit():
    ratios, centres, q = code_table()
    table = background_table()
    assert same_bits(table["ratios"], ratios) and same_bits(table["centres"], centres)
    assert len(table["q"]) == len(q) and all(same_bits(a, b) for a, b in zip(table["q"], q))
    assert same_bits(read_background_table(TABLE)["q"][3], q[3])
    defaults = check_options({})
    for i, r in enumerate(ratios):
        bg = background(defaults, tuple(np.round(64 / r) * np.ones(2)), (64, 64))
        assert bg["source"] == f"stored table, scale-up {r:.3g}"
        # Each stored row divided by its sum (summed left to right), as the
        # Octave toolkit takes it.
        assert same_bits(bg["centres"], centres) and same_bits(bg["q"], q[i] / np.cumsum(q[i], axis=1)[:, -1:])


def test_setup_installs_the_table_with_the_package(tmp_path):
    # The package's metadata goes to tmp_path too, so the test leaves the source tree as it was.
    subprocess.run([sys.executable, "setup.py", "-q", "egg_info", "--egg-base", str(tmp_path),
                    "build_py", "--build-lib", str(tmp_path)],
                   cwd=os.path.join(ROOT, "python"), check=True, capture_output=True)
    installed = tmp_path / "sharedpursuit" / "background"
    assert (installed / "table.txt").read_bytes() == open(TABLE, "rb").read()
    assert sorted(p.name for p in installed.glob("*.png")) == ["camera.png", "chelsea.png", "coffee.png", "rocket.png"]
    # The fetched background set goes with the package, without the packages it came from.
    fetched = os.path.join(ROOT, "build", "backgroundImages")
    if os.path.isfile(os.path.join(fetched, "SOURCES.tsv")):
        copied = tmp_path / "sharedpursuit" / "backgroundImages"
        assert (copied / "SOURCES.tsv").read_bytes() == open(os.path.join(fetched, "SOURCES.tsv"), "rb").read()
        assert len(list(copied.glob("*.png"))) == len([n for n in os.listdir(fetched) if n.endswith(".png")])
        assert not (copied / "packages").exists()


def _edit_line(k, line):
    lines = open(TABLE).read().split("\n")
    lines[k] = line
    return "\n".join(lines)


_LINES = open(TABLE).read().split("\n")
_DATA = next(k for k, line in enumerate(_LINES) if not line.startswith("#")) + 1
_TOKENS = _LINES[_DATA].split()


@pytest.mark.parametrize("name, text, says", [
    ("missing", None, "cannot be read"),
    ("not text", b"\xff\xfe\x00table", "cannot be read"),
    ("comments only", "# nothing\n", "no header line"),
    ("header words", open(TABLE).read().replace("ratio filter", "ratio filters"), "header"),
    ("centres not increasing", "ratio filter 0.5 0.25\n1 0 0.5 0.5\n", "header"),
    ("a word as a centre", "ratio filter 0.5 x\n1 0 0.5 0.5\n", "header"),
    ("no distribution", "ratio filter 0.5 1.5\n", "no distribution"),
    ("a line cut short", _edit_line(_DATA, " ".join(_TOKENS[:-1])), "does not hold"),
    ("a word in a line", _edit_line(_DATA, " ".join(_TOKENS[:2] + ["x"] + _TOKENS[3:])), "does not hold"),
    ("NaN in a line", _edit_line(_DATA, " ".join(_TOKENS[:2] + ["nan"] + _TOKENS[3:])), "does not hold"),
    ("negative probability", _edit_line(_DATA, " ".join(_TOKENS[:2] + ["-0.1"] + _TOKENS[3:])), "negative"),
    ("all probabilities zero", "ratio filter 0.5 1.5\n1 0 0 0\n", "none above zero"),
    ("filters out of order", "ratio filter 0.5 1.5\n1 1 1 1\n1 0 1 1\n", "not filters"),
    ("ratios decreasing", "ratio filter 0.5 1.5\n2 0 1 1\n1 0 1 1\n", "not filters"),
    ("uneven filter counts", "ratio filter 0.5 1.5\n1 0 1 1\n1 1 1 1\n2 0 1 1\n", "not filters"),
    ("a ratio of zero", "ratio filter 0.5 1.5\n0 0 1 1\n", "not filters"),
    ("cut in half", open(TABLE).read()[:len(open(TABLE).read()) // 2], "damaged"),
])
def test_a_missing_or_damaged_table_is_refused_naming_the_file(tmp_path, name, text, says):
    path = tmp_path / "table.txt"
    if isinstance(text, bytes):
        path.write_bytes(text)
    elif text is not None:
        path.write_text(text)
    with pytest.raises(sp.SharedPursuitError) as caught:
        read_background_table(str(path))
    assert caught.value.identifier == "sharedPursuit:noBackground"
    assert str(path) in str(caught.value) and says in str(caught.value)
