"""template(negatives=...): the refit against images without the object by
the compiled engine (the Octave toolkit makes the same call; the hosts test
compares the two). Its inputs read as learn reads images, its errors, and a
refitted template that saves, loads and scores the same."""

import math
import os

import numpy as np
import pytest
import scipy.io

import sharedpursuit as sp
from sharedpursuit._errors import SharedPursuitError

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests", "octave",
                    "data")


@pytest.fixture(scope="module")
def digits():
    d = scipy.io.loadmat(os.path.join(DATA, "digitsSample.mat"))
    result = sp.learn(d["learn"], verbose=False)
    rng = np.random.default_rng(5)
    photos = []
    for i in range(2):
        p = 0.3 * rng.random((80, 90))
        p[21:41, 31:51] = d["others"][:, :, i] / 255.0
        photos.append(p)
    return {"result": result, "crops": d["negatives"], "photos": photos, "test": d["positives"]}


def test_negatives_as_a_stack_a_list_or_files_give_one_template(digits, tmp_path):
    from PIL import Image
    crops = digits["crops"][:, :, :12]
    files = []
    for k in range(crops.shape[2]):
        files.append(str(tmp_path / f"{k:02d}.png"))
        Image.fromarray(crops[:, :, k]).save(files[-1])
    stack = sp.template(digits["result"], negatives=crops)
    for other in ([crops[:, :, k] for k in range(12)], files, str(tmp_path)):
        t = sp.template(digits["result"], negatives=other)
        np.testing.assert_array_equal(t["elements"], stack["elements"])
        np.testing.assert_array_equal(t["weights"], stack["weights"])
    assert "negatives: 12 windows of which 0 hard, 300 elements added, regularisation 0.3" in stack["calibration"]


@pytest.mark.parametrize("kwargs, reason, words", [
    ({"negatives": []}, "noImages", "no negative image to fit against"),
    ({"negatives": [5]}, "noImages", "image 1 of the list"),
    ({"negatives": ["/no/such/negative.png"]}, "noImages", "no image file"),
    ({"negatives": [np.full((30, 30), np.nan)]}, "badImage", "NaN"),
    ({"add_elements": -1}, "badOption", "add_elements = -1"),
    ({"neg_windows": 0}, "badOption", "neg_windows = 0"),
    ({"mining_rounds": 1.5}, "badOption", "mining_rounds = 1.5"),
    ({"regularisation": math.nan}, "badOption", "regularisation"),
    ({"calibration": "none"}, "badOption", "not with calibration 'none'"),
])
def test_refit_errors(digits, kwargs, reason, words):
    kwargs = dict({"negatives": digits["photos"]}, **kwargs)
    with pytest.raises(SharedPursuitError) as err:
        sp.template(digits["result"], **kwargs)
    assert err.value.identifier == "sharedPursuit:" + reason and words in str(err.value)


@pytest.mark.parametrize("extension", [".npz", ".json"])
def test_a_refitted_template_saves_loads_and_scores_the_same(digits, tmp_path, extension):
    t = sp.template(digits["result"], negatives=digits["photos"], mining_rounds=1, add_elements=20, neg_windows=5)
    assert t["num_elements"] == digits["result"]["selections"].shape[0] + 20
    path = tmp_path / ("refitted" + extension)
    sp.save_template(t, path)
    back = sp.load_template(path)
    assert back["calibration"] == t["calibration"]
    np.testing.assert_array_equal(sp.score(back, digits["test"]), sp.score(t, digits["test"]))


def test_the_default_negatives_are_the_background_set(digits, monkeypatch):
    # The background set (the tests' three photographs) with two mining
    # rounds; 'none' (or None) and calibration 'none' fit against none and
    # need no set; a missing set names the command that fetches it.
    folder = os.path.join(os.path.dirname(DATA), "..", "data", "backgroundSet")
    monkeypatch.setenv("SHAREDPURSUIT_BACKGROUND", folder)
    result = digits["result"]
    fitted = sp.template(result)
    own = sp.template(result, negatives=sp.background_set(folder), mining_rounds=2)
    assert "negatives: 3 photographs of the background set, " in fitted["calibration"]
    assert "negatives: 2 photographs of the background set, " in sp.template(result, background_photos=2)["calibration"]
    np.testing.assert_array_equal(fitted["elements"], own["elements"])
    np.testing.assert_array_equal(fitted["weights"], own["weights"])
    plain = sp.template(result, negatives="none")
    assert "negatives" not in plain["calibration"] and plain["num_elements"] == result["selections"].shape[0]
    monkeypatch.setenv("SHAREDPURSUIT_BACKGROUND", os.path.join(folder, "nowhere"))
    np.testing.assert_array_equal(sp.template(result, negatives=None)["weights"], plain["weights"])
    assert sp.template(result, calibration="none")["calibration"] == "none"
    with pytest.raises(SharedPursuitError) as err:
        sp.template(result)
    assert err.value.identifier == "sharedPursuit:noBackgroundSet"
    assert "tools/backgroundImages.sh" in str(err.value)


def test_a_template_of_no_element_needs_no_set_and_a_damaged_set_is_named(digits, monkeypatch, tmp_path):
    # No element: no weights to refit, so a missing set does not matter. A
    # photograph of the set that cannot be read is named as spTemplate
    # names it.
    monkeypatch.setenv("SHAREDPURSUIT_BACKGROUND", str(tmp_path / "nowhere"))
    empty = dict(digits["result"], selections=np.zeros((0, 4)))
    with pytest.warns(UserWarning):
        t = sp.template(empty)
    assert t["num_elements"] == 0 and t["calibration"] == "none"
    (tmp_path / "SOURCES.tsv").write_text("name\tpackage\nbroken\tnone\n")
    (tmp_path / "broken.png").write_text("not a picture")
    monkeypatch.setenv("SHAREDPURSUIT_BACKGROUND", str(tmp_path))
    with pytest.raises(SharedPursuitError) as err:
        sp.template(digits["result"])
    assert err.value.identifier == "sharedPursuit:noImages"
    assert f'cannot read "{tmp_path / "broken.png"}" as an image' in str(err.value)
