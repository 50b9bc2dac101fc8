"""The background set's loader (background_set, as spBackgroundSet): the
list's order and count, the folder from the environment, and a clear error
naming the fetching command when the folder, its list or a photograph is
missing."""

import os

import numpy as np
import pytest
from PIL import Image

import sharedpursuit as sp

NAMES = ["zeta", "alpha", "mid"]


@pytest.fixture
def fake_set(tmp_path):
    lines = ["name\tpackage\tversion\tpath\tcopyright\tlicence"]
    for i, n in enumerate(NAMES, 1):
        lines.append(f"{n}\tpkg\t1\t/p/{n}.jpg\tsomeone\tCC0-1.0")
        Image.fromarray(np.full((8, 8), 40 * i, np.uint8)).save(tmp_path / f"{n}.png")
    (tmp_path / "SOURCES.tsv").write_text("\n".join(lines) + "\n")
    return tmp_path


def test_order_count_and_environment(fake_set, monkeypatch):
    files = sp.background_set(str(fake_set))
    assert [os.path.basename(f) for f in files] == [n + ".png" for n in NAMES], "the list's order, not sorted"
    assert np.all(np.asarray(Image.open(files[2])) == 120), "the file of the third name"
    assert len(sp.background_set(str(fake_set), 2)) == 2
    assert len(sp.background_set(str(fake_set), 10)) == 3, "a count beyond the set keeps all"
    assert len(sp.background_set(str(fake_set), float("inf"))) == 3
    monkeypatch.setenv("SHAREDPURSUIT_BACKGROUND", str(fake_set))
    assert sp.background_set() == files, "the folder from SHAREDPURSUIT_BACKGROUND"


@pytest.mark.parametrize("where, damage, named", [
    ("set", "photo", "mid.png"),            # a listed photograph is missing
    ("nowhere", None, "SOURCES.tsv"),       # no folder, so no list
    ("set", "header", "is not a list"),     # a list without its header
    ("set", "empty", "lists no photograph"),
])
def test_missing_or_damaged_set_names_the_fetch(fake_set, where, damage, named):
    folder = str(fake_set if where == "set" else fake_set / where)
    if damage == "photo":
        os.remove(fake_set / "mid.png")
    elif damage == "header":
        (fake_set / "SOURCES.tsv").write_text("zeta\tpkg\n")
    elif damage == "empty":
        (fake_set / "SOURCES.tsv").write_text("name\tpackage\n\n")
    with pytest.raises(sp.SharedPursuitError) as err:
        sp.background_set(folder)
    assert err.value.identifier == "sharedPursuit:noBackgroundSet"
    assert f"tools/backgroundImages.sh {folder}" in str(err.value)
    assert named in str(err.value)


def test_a_missing_photograph_beyond_the_count_does_not_matter(fake_set):
    os.remove(fake_set / "mid.png")
    assert len(sp.background_set(str(fake_set), 2)) == 2


@pytest.mark.parametrize("folder, count", [(3, None), ("x", -1), ("x", 1.5), ("x", "2"), ("x", float("nan"))])
def test_bad_arguments(folder, count):
    with pytest.raises(sp.SharedPursuitError) as err:
        sp.background_set(folder, count)
    assert err.value.identifier == "sharedPursuit:badInput"
