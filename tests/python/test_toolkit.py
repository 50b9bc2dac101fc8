"""The Python toolkit on its own: option and template errors, the compiled
core's checks through the binding, template files, thread counts, pictures
and the demo command."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest
import scipy.io
from PIL import Image

import sharedpursuit as sp
from sharedpursuit.core import core_model, run_core
from sharedpursuit.filters import filter_bank

from conftest import thread_count

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "octave", "data")
GROUP = os.path.join(DATA, "groupPhotoSmall.png")


@pytest.fixture(scope="module")
def sneakers():
    images = scipy.io.loadmat(os.path.join(DATA, "fashionSample.mat"))["images"]
    result = sp.learn(images[:, :, :16], verbose=False, max_selections=20)
    return images, result, sp.template(result)


def identifier_of(call):
    with pytest.raises(sp.SharedPursuitError) as err:
        call()
    return err.value.identifier


@pytest.mark.parametrize("call, identifier", [
    (lambda s: sp.learn(s[0][:, :, :4], bogus=1), "sharedPursuit:badOption"),
    (lambda s: sp.learn(s[0][:, :, :4], num_orientations=0), "sharedPursuit:badOption"),
    (lambda s: sp.learn(s[0][:, :, :4], bar_direction="diagonal"), "sharedPursuit:badOption"),
    (lambda s: sp.learn(s[0][:, :, :4], image_size=[8, 8], min_image_side=0), "sharedPursuit:imageTooSmall"),
    (lambda s: sp.learn(np.full((30, 30, 2), np.nan)), "sharedPursuit:badImage"),
    (lambda s: sp.learn("/nonexistent/folder"), "sharedPursuit:noImages"),
    (lambda s: sp.score(s[1], s[0][:, :, :3]), "sharedPursuit:badTemplate"),
    (lambda s: sp.detect(s[2], GROUP, max_overlap=2), "sharedPursuit:badOption"),
    (lambda s: sp.detect(s[2], GROUP, num_detections=1.5), "sharedPursuit:badOption"),
    (lambda s: sp.template(s[2]), "sharedPursuit:badResult"),
    (lambda s: sp.template(s[1], level_floor=1.5), "sharedPursuit:badOption"),
    (lambda s: sp.template(s[1], level_floor="half"), "sharedPursuit:badOption"),
    (lambda s: sp.detect(dict(s[2], level_floor=2.0), GROUP), "sharedPursuit:badTemplate"),
    (lambda s: sp.score(dict(s[2], level_floor=np.nan), s[0][:, :, :3]), "sharedPursuit:badTemplate"),
])
def test_refused_calls_name_their_fault(sneakers, call, identifier):
    assert identifier_of(lambda: call(sneakers)) == identifier


def test_the_core_binding_checks_with_the_adaptors_table(sneakers):
    _, _, t = sneakers
    bank = filter_bank(t["opts"], with_pairs=False)
    core = core_model(t, bank)
    stack = np.zeros((64, 64, 2), order="F")
    cases = [
        (np.zeros((10, 10, 1)), core, {"mode": "score"}, "images must be a 64 x 64 x K"),
        (stack, dict(core, windowSize=np.array([64.0])), {"mode": "score"}, "core.windowSize"),
        (stack, core, {"mode": "guess"}, "request.mode"),
        (stack, {k: v for k, v in core.items() if k != "group"}, {"mode": "score"}, "core.group"),
        (np.zeros((80, 80)), core, {"mode": "detect"}, "request.targets"),
    ]
    for images, c, request, named in cases:
        with pytest.raises(sp.SharedPursuitError) as err:
            run_core(images, c, request)
        assert err.value.identifier == "sharedPursuit:badCoreInput"
        assert named in str(err.value)


def test_template_files_score_the_same(sneakers, tmp_path):
    images, _, t = sneakers
    expected = sp.score(t, images[:, :, 100:110])
    for name in ("t.npz", "t.json"):
        sp.save_template(t, str(tmp_path / name))
        back = sp.load_template(str(tmp_path / name))
        np.testing.assert_array_equal(back["elements"], t["elements"])
        assert back["opts"] == t["opts"] and back["level_floor"] == t["level_floor"] == 0.5
        np.testing.assert_array_equal(sp.score(back, images[:, :, 100:110]), expected)


def test_level_floor_takes_numpy_numbers_and_leaves_crops_alone(sneakers):
    images, result, t = sneakers
    # Without negatives: the mining rounds detect on photographs, where the
    # floor does count.
    quarter = sp.template(result, negatives="none", level_floor=np.float32(0.25))
    half = sp.template(result, negatives="none")
    assert quarter["level_floor"] == 0.25 and half["level_floor"] == t["level_floor"] == 0.5
    np.testing.assert_array_equal(sp.score(quarter, images[:, :, 100:110]), sp.score(half, images[:, :, 100:110]))


def test_scores_and_detections_on_any_thread_count(sneakers):
    images, _, t = sneakers
    runs = []
    for n in (1, 3):
        with thread_count(n):
            runs.append((sp.score(t, images), sp.detect(t, GROUP, num_detections=20)["detections"]))
    np.testing.assert_array_equal(runs[0][0], runs[1][0])
    np.testing.assert_array_equal(runs[0][1], runs[1][1])


def test_the_template_tells_its_object_apart(sneakers):
    images, _, t = sneakers
    s = sp.score(t, images)
    # Held-out sneakers (16 .. 59) against the other classes (60 ..).
    assert np.mean(s[16:60]) > np.mean(s[60:]) + 1


def test_detections_are_ordered_and_kept_apart(sneakers):
    _, _, t = sneakers
    det = sp.detect(t, GROUP, num_detections=np.inf, max_overlap=0, score_maps=True)
    d = det["detections"]
    assert d.shape[0] > 3 and np.all(np.diff(d[:, 0]) <= 0)
    assert det["score"] == d[0, 0] and det["score_map"].size > 0
    assert det["score_map"].max() == det["score"]
    # Without maps (the default) none is returned, and the list is the same.
    bare = sp.detect(t, GROUP, num_detections=np.inf, max_overlap=0)
    assert bare["score_maps"] == [] and bare["score_map"].size == 0
    np.testing.assert_array_equal(bare["detections"], d)
    for i in range(d.shape[0]):
        for j in range(i):
            a, b = d[i, 1:5], d[j, 1:5]
            overlap_rows = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
            overlap_cols = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
            assert overlap_rows <= 0 or overlap_cols <= 0
    none = sp.detect(t, np.zeros((20, 20)))
    assert none["detections"].shape == (0, 6) and none["score"] == -np.inf


def test_detection_picture_is_eight_bit_and_its_file(sneakers, tmp_path):
    from PIL import Image
    _, _, t = sneakers
    det = sp.detect(t, GROUP, file=str(tmp_path / "found.png"))
    picture = det["picture"]
    assert picture.dtype == np.uint8 and picture.shape == np.asarray(Image.open(GROUP)).shape[:2] + (3,)
    # Yellow box outlines are drawn, and the file holds the very values.
    assert np.any((picture[:, :, 0] == 255) & (picture[:, :, 1] == 255) & (picture[:, :, 2] == 0))
    np.testing.assert_array_equal(np.asarray(Image.open(tmp_path / "found.png")), picture)


def test_pictures_are_written_whole(sneakers, tmp_path):
    _, result, _ = sneakers
    files = sp.pictures(result, str(tmp_path / "out"))
    names = sorted(os.path.basename(f) for f in files)
    assert names == ["commonSketch.png", "montage01.png", "overlay.png", "scaleSketches.png"]
    assert sorted(os.listdir(tmp_path / "out")) == names  # no temporaries left
    sketch = np.asarray(Image.open(tmp_path / "out" / "commonSketch.png"))
    assert sketch.shape == (320, 320) and sketch.min() < 128 < sketch.max()
    # A detection is no learned result: refused before any folder is made.
    det = sp.detect(sneakers[2], np.zeros((40, 40)))
    for wrong in (det, None, {"common_sketch": np.zeros((2, 2))}):
        with pytest.raises(sp.SharedPursuitError) as refused:
            sp.pictures(wrong, str(tmp_path / "found.png"))
        assert refused.value.identifier == "sharedPursuit:badResult"
    assert not os.path.exists(tmp_path / "found.png")


def test_pictures_failing_midway_leave_the_folder_as_it_was(sneakers, tmp_path, monkeypatch):
    _, result, _ = sneakers
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "commonSketch.png").write_bytes(b"earlier")
    save, calls = Image.Image.save, []

    def failing_third(self, *args, **kwargs):
        calls.append(1)
        if len(calls) == 3:
            raise OSError("disk full")
        return save(self, *args, **kwargs)

    monkeypatch.setattr(Image.Image, "save", failing_third)
    with pytest.raises(OSError):
        sp.pictures(result, str(folder))
    assert len(calls) == 3
    assert sorted(os.listdir(folder)) == ["commonSketch.png"]
    assert (folder / "commonSketch.png").read_bytes() == b"earlier"


def test_demo_command(tmp_path):
    run = subprocess.run([sys.executable, "-m", "sharedpursuit", "demo", "", str(tmp_path / "out")],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "Example set: 10 images of 100 x 100" in run.stdout and "Stopped" in run.stdout
    assert os.path.exists(tmp_path / "out" / "images" / "image10.png")
    assert os.path.exists(tmp_path / "out" / "montage01.png")
    bad = subprocess.run([sys.executable, "-m", "sharedpursuit", "learn"], capture_output=True, text=True)
    assert bad.returncode == 2 and "usage" in bad.stderr


def test_a_large_batch_is_checked_by_what_scoring_holds(sneakers, monkeypatch):
    # 10,000 crops: learning's estimate of their filter maps (about 23 GB at
    # 64 x 64 with 16 filters) would refuse them under 2 GB of free memory;
    # scoring holds three maps an image (about 1 GB), as spScore counts it.
    import importlib
    images, _, t = sneakers
    options = importlib.import_module("sharedpursuit.options")
    monkeypatch.setattr(options, "free_memory", lambda: (2.0 * 2 ** 30, "free memory"))
    batch = np.tile(images[:, :, :16], (1, 1, 625))
    scores = sp.score(t, batch)
    np.testing.assert_array_equal(np.reshape(scores, -1), np.tile(np.reshape(sp.score(t, images[:, :, :16]), -1), 625))
    with pytest.raises(MemoryError) as err:
        sp.score(t, np.tile(images[:, :, :16], (1, 1, 4000)))  # 64,000 crops: about 6.3 GB
    assert err.value.identifier == "sharedPursuit:notEnoughMemory" and "scoring 64000 images" in str(err.value)


def test_size_notes_and_refusals_name_python_options(capsys):
    # The engine writes the notes and refusals of image sizes for both front
    # ends; Python's name its keyword arguments, never Octave's opts fields.
    rng = np.random.default_rng(1)
    sp.learn([rng.random((40, 50)), rng.random((60, 50))], verbose=True, max_selections=1)
    notes = [line for line in capsys.readouterr().out.splitlines() if line.startswith("Note:")]
    assert notes == ["Note: images brought to 40 x 50, the first image's size; 1 of 2 images scaled to cover it, and 1 "
                     "of them, of another shape, cropped about their centre (image 2 60 x 50: their edges are lost); "
                     "images filtered at 64 x 80: 40 x 50 scaled up so that the shorter side is min_image_side = 64; "
                     "set image_size to choose the size the images are brought to (min_image_side still scales small "
                     "ones up, so that the filters, of half size up to 8, and their search have room)"]
    cases = [
        (dict(image_size=[8, 8], min_image_side=0), "sharedPursuit:imageTooSmall", "image_size is 8 x 8"),
        (dict(L=40), "sharedPursuit:imageTooSmall", "min_image_side = 64), but the smallest size that works is 91 x 91"),
        (dict(max_image_side=20, min_image_side=0, L=8), "sharedPursuit:badOption",
         "L = 8 is not accepted: it must be a whole number from 0 to 4"),
        (dict(half_sizes=[5, 2000000]), "sharedPursuit:badOption", "it must be whole numbers from 1 to 76"),
        (dict(half_sizes=[5, 2000000], max_image_side=math.inf), "sharedPursuit:badOption",
         "the filter bank's pair tables for 16 filters would need"),
    ]
    for options, identifier, words in cases:
        with pytest.raises(sp.SharedPursuitError) as err:
            sp.learn(rng.random((40, 40, 2)), verbose=False, **options)
        assert err.value.identifier == identifier
        assert words in str(err.value)
        assert "opts." not in str(err.value)


def test_learning_gives_back_the_tables_a_detection_kept(sneakers):
    # A detection keeps its large tables for a next call at the same size;
    # learning needs that memory (and its check counts on it), so it frees them.
    from sharedpursuit import _templatecore
    images, _, t = sneakers
    photo = np.random.default_rng(2).random((1200, 1600))
    release = lambda: float(np.asarray(_templatecore.template_core("release", outputs=1)[0]).item())
    sp.detect(t, photo, scales=[2], num_detections=5)
    assert release() > 0, "the detection kept no tables: the test shows nothing"
    sp.detect(t, photo, scales=[2], num_detections=5)
    sp.learn(images[:, :, :4], verbose=False, max_selections=2)
    assert release() == 0
