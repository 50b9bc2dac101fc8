"""The Python toolkit against the Octave toolkit on the same images and
options: the same elements selected, scores, calibrated weights and
detections within 1e-12 relative, and a template saved by Octave scoring the
same in Python. Octave runs the toolkit (toolkit/) with the built MEX files
in octave-cli."""

import os
import re
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

import sharedpursuit as sp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "octave", "data")
GROUP = os.path.join(DATA, "groupPhotoSmall.png")


def octave(script, folder):
    mex = os.environ.get("SHAREDPURSUIT_MEX_FOLDER")
    if not mex or not os.path.exists(os.path.join(mex, "spTemplateCore.mex")) or not shutil.which("octave-cli"):
        pytest.skip("needs octave-cli and the built MEX files (SHAREDPURSUIT_MEX_FOLDER; run via ctest)")
    code = f"addpath('{ROOT}/toolkit'); addpath('{mex}'); cd('{folder}'); {script}"
    run = subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval", code],
                         capture_output=True, text=True, env=dict(os.environ, SHAREDPURSUIT_THREADS="4"))
    assert run.returncode == 0, run.stderr


def relative(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    assert a.shape == b.shape
    return float(np.max(np.abs(a - b) / np.maximum(np.abs(b), 1e-300))) if a.size else 0.0


# Each case: how Octave makes the images (saved as `images` in images.mat,
# a cell or a stack), the options of both learners, and the photo to detect in.
CASES = {
    "example set": ("images = spExampleImages(8, 100, 100, 1);", {}, GROUP),
    "Fashion-MNIST sneakers": ("s = load(fullfile('%s', 'fashionSample.mat')); images = s.images(:, :, 1:24);" % DATA,
                               {"max_selections": 30}, GROUP),
}


@pytest.fixture(scope="module", params=sorted(CASES))
def both_hosts(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp("hosts")
    make, options, photo = CASES[request.param]
    octave_opts = ", ".join(f"'{sp.options.OCTAVE_NAME[k]}', {v}" for k, v in options.items())
    octave(f"""{make}
      save('-v7', 'images.mat', 'images');
      r = spLearn(images, struct('verbose', false{', ' + octave_opts if octave_opts else ''}));
      template = spTemplate(r, struct('negatives', 'none'));
      save('-v7', 'template.mat', 'template');
      template = spTemplate(r);
      save('-v7', 'fitted.mat', 'template');
      template = spTemplate(r, struct('calibration', 'none'));
      save('-v7', 'plain.mat', 'template');
      template = spTemplate(r, struct('negatives', 'none'));
      learned = cat(3, r.images{{:}});
      save('-v7', 'learned.mat', 'learned');
      [s, terms] = spScore(template, images);
      det = spDetect(template, '{photo}', struct('numDetections', Inf, 'file', 'octave.png', 'scoreMaps', true));
      selections = r.selections; detections = det.detections; maps = det.scoreMaps;
      save('-v7', 'out.mat', 'selections', 's', 'terms', 'detections', 'maps');
      r.names = arrayfun(@(k) sprintf('Image_%d (of set).PNG', k), 1:numel(r.images), 'UniformOutput', false);
      spPictures(r, 'octavePictures');
      commonSketch = r.commonSketch; commonScaleSketches = r.commonScaleSketches; learned = r.images;
      imageSketches = r.imageSketches; reconstructions = r.reconstructions;
      save('-v7', 'drawn.mat', 'commonSketch', 'commonScaleSketches', 'learned', 'imageSketches', 'reconstructions');""", folder)
    images = scipy.io.loadmat(folder / "images.mat")["images"]
    if images.dtype == object:
        images = list(images.ravel(order="F"))
    result = sp.learn(images, verbose=False, **options)
    t = sp.template(result, negatives="none")
    python = {"result": result, "template": t, "fitted": sp.template(result), "images": images, "photo": photo, "folder": folder,
              "score": sp.score(t, images, terms=True),
              "detect": sp.detect(t, photo, num_detections=np.inf, file=str(folder / "python.png"), score_maps=True)}
    return python, scipy.io.loadmat(folder / "out.mat"), sp.load_template(folder / "template.mat")


def test_the_default_refit_is_the_same_on_both_hosts(both_hosts):
    # The default negatives (the background set, here the tests' small one)
    # and mining rounds give one template on both hosts.
    python, _, _ = both_hosts
    mine, theirs = python["fitted"], sp.load_template(python["folder"] / "fitted.mat")
    assert "photographs of the background set" in mine["calibration"]
    assert mine["calibration"] == theirs["calibration"]
    assert mine["num_elements"] > python["template"]["num_elements"], "the refit adds elements"
    np.testing.assert_array_equal(mine["elements"][:, :3], theirs["elements"][:, :3])
    # Both hosts prepare the images by one engine call, so they learn the
    # same bits and the refit of hundreds of added elements, pulled little,
    # has nothing to carry further: the weights agree to 1e-12.
    for key in ("weights", "offsets"):
        assert np.max(np.abs(mine[key] - theirs[key])) < 1e-12 * np.max(np.abs(theirs[key])), key


def test_same_elements_and_average_scores(both_hosts):
    python, octave_out, _ = both_hosts
    sel, ref = python["result"]["selections"], octave_out["selections"]
    assert sel.shape == ref.shape and sel.shape[0] > 5
    np.testing.assert_array_equal(sel[:, :3], ref[:, :3])
    assert relative(sel[:, 3], ref[:, 3]) < 1e-12


def test_same_calibration(both_hosts):
    python, _, octave_template = both_hosts
    t = python["template"]
    assert t["calibration"] == octave_template["calibration"]
    assert relative(t["weights"], octave_template["weights"]) < 1e-12
    assert relative(t["offsets"], octave_template["offsets"]) < 1e-12
    assert t["image_size"] == octave_template["image_size"]
    assert t["working_size"] == octave_template["working_size"]


def test_same_calibration_from_the_same_responses(both_hosts):
    # Both toolkits calibrate through the one engine: on the same learning
    # images (Octave's prepared stack) the weights are the same bits.
    python, _, octave_template = both_hosts
    learned = np.asfortranarray(scipy.io.loadmat(python["folder"] / "learned.mat")["learned"], float)
    t = python["template"]
    raw = sp.templates.raw_terms(t, learned.reshape(learned.shape[0], learned.shape[1], -1))
    bg = sp.templates.background(t["opts"], t["image_size"], t["working_size"])
    from sharedpursuit import _templatecore
    weights, offsets = _templatecore.template_core("calibrate", raw, t["elements"][:, 0].copy(), bg["q"], bg["centres"],
                                                   outputs=2)
    np.testing.assert_array_equal(np.asarray(weights).ravel(), octave_template["weights"])
    np.testing.assert_array_equal(np.asarray(offsets).ravel(), octave_template["offsets"])


def test_calibration_none_keeps_weights_of_one_on_both_hosts(both_hosts):
    # Calibration 'none' is one template on both hosts: weights 1 and
    # offsets 0 (fields an Octave template keeps too).
    python, _, _ = both_hosts
    mine = sp.template(python["result"], calibration="none")
    saved = scipy.io.loadmat(python["folder"] / "plain.mat", squeeze_me=True, struct_as_record=False)["template"]
    N = mine["num_elements"]
    assert mine["calibration"] == saved.calibration == "none"
    for name, value in (("weights", 1.0), ("offsets", 0.0)):
        np.testing.assert_array_equal(mine[name], np.full(N, value))
        np.testing.assert_array_equal(np.atleast_1d(getattr(saved, name)), np.full(N, value))


def test_same_scores_and_terms(both_hosts):
    python, octave_out, octave_template = both_hosts
    scores, terms = python["score"]
    # Both hosts normalise the scoring images by one engine call: the same bits.
    np.testing.assert_array_equal(scores, octave_out["s"].ravel())
    np.testing.assert_array_equal(terms, octave_out["terms"])
    # The Octave template itself, loaded from its .mat file, scores the same in Python.
    assert relative(sp.score(octave_template, python["images"]), octave_out["s"].ravel()) < 1e-12


def test_same_detections(both_hosts):
    python, octave_out, _ = both_hosts
    det, ref = python["detect"]["detections"], octave_out["detections"]
    assert det.shape == ref.shape and det.shape[0] > 3
    np.testing.assert_array_equal(det[:, 1:], ref[:, 1:])
    assert relative(det[:, 0], ref[:, 0]) < 1e-12
    maps = [m for m in octave_out["maps"].ravel()]
    assert len(maps) == len(python["detect"]["score_maps"])
    for mine, theirs in zip(python["detect"]["score_maps"], maps):
        if theirs.size:
            assert relative(mine, theirs) < 1e-12


def test_detection_pictures_agree(both_hosts):
    from PIL import Image
    python, _, _ = both_hosts
    mine = np.asarray(Image.open(python["folder"] / "python.png")).astype(int)
    theirs = np.asarray(Image.open(python["folder"] / "octave.png")).astype(int)
    assert mine.shape == theirs.shape
    # det["picture"] is the 8-bit picture the file holds.
    picture = python["detect"]["picture"]
    assert picture.dtype == np.uint8 and np.array_equal(picture.astype(int), mine)
    # The same boxes, labels and sketches; grey levels within one step of 255.
    assert np.max(np.abs(mine - theirs)) <= 1


def test_the_example_set_is_the_same_on_both_hosts(tmp_path):
    octave("[images, truth] = spExampleImages(3, 60, 70, 5); points = truth(2).points;"
           " save('-v7', 'ex.mat', 'images', 'points');", tmp_path)
    saved = scipy.io.loadmat(tmp_path / "ex.mat")
    images, truth = sp.example_images(3, 60, 70, 5)
    for mine, theirs in zip(images, saved["images"].ravel()):
        assert relative(mine, theirs) < 1e-12
    assert relative(truth[1]["points"], saved["points"]) < 1e-12


def test_the_refit_against_negatives_is_the_same_on_both_hosts(tmp_path):
    # Digits: the learning eights, a crop set of other digits and three
    # photographs of noise and digits (windows at seeded places, mining);
    # the defaults (no mining) and two mining rounds. The two front ends make
    # one engine call: the same elements, weights and offsets.
    octave(f"""d = load(fullfile('{DATA}', 'digitsSample.mat'));
      rand('seed', 3); photos = {{}};
      for i = 1:3 p = 0.3 * rand(70 + 10 * i, 90); p(21:40, 31:50) = double(d.others(:, :, i)) / 255; photos{{i}} = p; end
      learn = d.learn; crops = d.negatives;
      save('-v7', 'inputs.mat', 'learn', 'crops', 'photos');
      r = spLearn(learn, struct('verbose', false));
      plain = spTemplate(r, struct('negatives', crops));
      mined = spTemplate(r, struct('negatives', {{photos}}, 'miningRounds', 2, 'addElements', 30, 'negWindows', 6));
      save('-v7', 'plain.mat', 'plain'); save('-v7', 'mined.mat', 'mined');""", tmp_path)
    inputs = scipy.io.loadmat(tmp_path / "inputs.mat")
    result = sp.learn(inputs["learn"], verbose=False)
    photos = list(inputs["photos"].ravel())
    cases = (("plain.mat", sp.template(result, negatives=inputs["crops"])),
             ("mined.mat", sp.template(result, negatives=photos, mining_rounds=2, add_elements=30, neg_windows=6)))
    for name, mine in cases:
        theirs = sp.load_template(tmp_path / name)
        assert mine["num_elements"] > result["selections"].shape[0]
        np.testing.assert_array_equal(mine["elements"][:, :3], theirs["elements"][:, :3])
        assert relative(mine["elements"][:, 3], theirs["elements"][:, 3]) < 1e-12
        assert np.max(np.abs(mine["weights"] - theirs["weights"])) < 1e-12
        assert np.max(np.abs(mine["offsets"] - theirs["offsets"])) < 1e-12
        assert mine["calibration"] == theirs["calibration"]
    assert " 0 hard" not in cases[1][1]["calibration"]


def test_a_photo_too_small_to_search_is_drawn_alike(tmp_path):
    # No placement at any scale: nothing is filtered, the photo is only
    # drawn, in grey levels by the one colour formula of both front ends.
    from PIL import Image
    rng = np.random.default_rng(5)
    colour = (rng.random((30, 40, 3)) * 255).astype(np.uint8)
    colour[:, :20, 0] = 250  # unequal channels: a mean would grey them otherwise
    Image.fromarray(colour).save(tmp_path / "small.png")
    octave("""r = spLearn(spExampleImages(4, 100, 100, 1), struct('verbose', false, 'maxSelections', 5));
      template = spTemplate(r, struct('negatives', 'none')); save('-v7', 'template.mat', 'template');
      det = spDetect(template, 'small.png', struct('scales', 1, 'file', 'octave.png'));
      assert(isempty(det.detections));""", tmp_path)
    t = sp.load_template(tmp_path / "template.mat")
    det = sp.detect(t, str(tmp_path / "small.png"), scales=[1], file=str(tmp_path / "python.png"))
    assert det["detections"].shape[0] == 0
    theirs = np.asarray(Image.open(tmp_path / "octave.png")).astype(int)
    assert np.array_equal(det["picture"].astype(int), theirs)


def test_learned_pictures_are_the_same_bytes(both_hosts):
    # Octave's result drawn by each front end: the same files, pixel for pixel.
    from PIL import Image
    python, _, _ = both_hosts
    folder = python["folder"]
    drawn = scipy.io.loadmat(folder / "drawn.mat")
    cells = lambda name: [m for m in drawn[name].ravel(order="F")]
    result = dict(python["result"], common_sketch=drawn["commonSketch"], common_scale_sketches=cells("commonScaleSketches"),
                  images=cells("learned"), image_sketches=cells("imageSketches"), reconstructions=cells("reconstructions"),
                  names=[f"Image_{k} (of set).PNG" for k in range(1, drawn["learned"].size + 1)])
    files = sp.pictures(result, str(folder / "pythonPictures"))
    theirs = sorted(os.listdir(folder / "octavePictures"))
    assert sorted(os.path.basename(f) for f in files) == theirs and "montage01.png" in theirs
    for name in theirs:
        mine = np.asarray(Image.open(folder / "pythonPictures" / name))
        other = np.asarray(Image.open(folder / "octavePictures" / name))
        assert mine.shape == other.shape, name
        assert np.count_nonzero(mine != other) == 0, f"{name}: {np.count_nonzero(mine != other)} values differ"

# Broken templates saved by Octave: each refused by spScore there and by
# load_template here, naming the same field with the same words (the one
# check of the engine), including the fields Octave's old check let through.
BROKEN = [
    ("weights", "t.weights = t.weights(1:end - 1);", "is not 5 finite numbers, one per element"),
    ("offsets", "t.offsets(2) = NaN;", "is not 5 finite numbers, one per element"),
    ("numImages", "t.numImages = -1;", "is not a whole number of at least 0"),
    ("workingSize", "t.workingSize = [64 80];", "but its options filter images of"),
    ("levelFloor", "t.levelFloor = 1.5;", "is not a number from 0 to 1"),
    ("elements", "t.elements(1, 1) = 999;", "names filters outside 0 .. 15, the 16 filters of its options"),
    ("numElements", "t.numElements = 7;", "but template"),
]


def test_broken_templates_are_refused_alike_on_both_hosts(tmp_path):
    cases = "\n".join(f"""
      t = T; {change}
      wrap.template = t; save('-v7', 'broken{i}.mat', '-struct', 'wrap');
      try, spScore(t, images); said{{{i + 1}}} = ''; catch err, said{{{i + 1}}} = [err.identifier ' ' err.message]; end"""
                      for i, (_, change, _) in enumerate(BROKEN))
    octave(f"""images = spExampleImages(6, 40, 40, 2);
      T = spTemplate(spLearn(images, struct('verbose', false, 'maxSelections', 5)), struct('negatives', 'none'));
      wrap = struct('template', T); said = {{}};
      {cases}
      save('-v7', 'said.mat', 'said');""", tmp_path)
    said = [str(s[0]) if s.size else "" for s in scipy.io.loadmat(tmp_path / "said.mat")["said"].ravel()]
    for i, (field, _, words) in enumerate(BROKEN):
        assert said[i].startswith("sharedPursuit:badTemplate spScore: template." + field), said[i]
        assert words in said[i], said[i]
        with pytest.raises(sp.SharedPursuitError) as caught:
            sp.load_template(tmp_path / f"broken{i}.mat")
        mine = str(caught.value)
        assert caught.value.identifier == "sharedPursuit:badTemplate"
        snake = re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), field)
        assert f"template[{snake!r}]" in mine and words in mine, mine
