"""Hostile calls of every public function of the package, as a new user makes
them: each is refused at once, before any work, with a SharedPursuitError
whose identifier is the package's (as the Octave toolkit's for the same
fault) and whose message names the option or field at fault; a refused
call leaves no file behind, and a refusal for memory comes in well under a
second, before any large array is made."""

import importlib
import json
import os
import pathlib
import subprocess
import sys
import time

import numpy as np
import pytest

import sharedpursuit as sp

nan, inf = float("nan"), float("inf")


@pytest.fixture(scope="module")
def ns(tmp_path_factory):
    """I: 4 example images of 64 x 64; R: a short learned result; T: its
    template; F: a folder of 3 of them as PNG files; W: a scratch folder,
    with a few foreign files; S: an empty folder."""
    from PIL import Image
    root = tmp_path_factory.mktemp("hostile")
    images, _ = sp.example_images(4, 64, 64, 1)
    R = sp.learn(images, verbose=False, max_selections=3)
    with pytest.warns(UserWarning, match="only 3 elements"):
        T = sp.template(R, calibration="none")
    F = root / "F"
    F.mkdir()
    for k in range(3):
        Image.fromarray((255 * np.clip(images[k], 0, 1)).astype(np.uint8)).save(F / f"i{k}.png")
    W = root / "W"
    W.mkdir()
    S = root / "S"
    S.mkdir()
    (W / "text.npz").write_text("not an archive\n")
    (W / "text.png").write_text("not a picture\n")
    (W / "foreign.json").write_bytes(bytes(range(256)))
    (W / "foreign.mat").write_bytes(b"\x00\x01junk" * 20)
    (W / "deep.json").write_text("[" * 100000 + "]" * 100000)
    np.savez(W / "deep.npz", opts_json="[" * 100000 + "]" * 100000)
    good = {k: (v.tolist() if isinstance(v, np.ndarray) else list(v) if isinstance(v, tuple) else v)
            for k, v in T.items()}

    def json_template(name, **changes):
        path = W / name
        path.write_text(json.dumps({k: v for k, v in dict(good, **changes).items() if v is not None}))
        return str(path)

    paths = {
        "zero_elements": json_template("zero.json", num_elements=0),
        "billion_elements": json_template("billion.json", num_elements=1e9),
        "huge_image": json_template("huge.json", image_size=[1e9, 1e9]),
        "no_opts": json_template("noopts.json", opts=None),
        "bad_filters": json_template("filters.json", opts=dict(T["opts"], numOrientations=2)),
    }
    np.savez(W / "objects.npz", opts_json=json.dumps(T["opts"]), elements=np.array([None, 1], dtype=object))
    return dict(I=images, R=R, T=T, F=str(F), W=W, S=str(S), paths=paths)


def with_elements(T, e):
    e = np.asarray(e, float)
    return dict(T, elements=e, num_elements=e.shape[0], weights=np.ones(e.shape[0]), offsets=np.zeros(e.shape[0]))


BOXES = np.array([[1.0, 1.0, 10.0, 10.0]])
DETS = np.array([[1.0, 1.0, 1.0, 10.0, 10.0]])
BROAD = lambda *shape: np.broadcast_to(np.float64(0.5), shape)

# (call of the fixture's names, identifier after "sharedPursuit:", words the
# message must hold)
CASES = [
    # learn: the options
    (lambda n: sp.learn(n["I"], num_orientations=1e5), "badOption", ["num_orientations = 100000", "from 1 to 64"]),
    (lambda n: sp.learn(n["I"], num_orientations=True), "badOption", ["num_orientations = True"]),
    (lambda n: sp.learn(n["I"], num_orientations=nan), "badOption", ["num_orientations = nan"]),
    (lambda n: sp.learn(n["I"], num_orientations=2.5), "badOption", ["num_orientations = 2.5", "whole number"]),
    (lambda n: sp.learn(n["I"], num_orientations="eight"), "badOption", ["num_orientations = 'eight'"]),
    (lambda n: sp.learn(n["I"], num_orientations=1 + 2j), "badOption", ["num_orientations = (1+2j)"]),
    (lambda n: sp.learn(n["I"], num_scales=0), "badOption", ["num_scales = 0", "from 1 to 16"]),
    (lambda n: sp.learn(n["I"], half_sizes=[5, inf]), "badOption", ["half_sizes = [5, inf]", "whole number"]),
    (lambda n: sp.learn(n["I"], half_sizes=[500, 500]), "badOption", ["half_sizes = [500, 500]", "from 1 to 76",
                                                                      "max_image_side"]),
    (lambda n: sp.learn(n["I"], half_sizes=[True, 8]), "badOption", ["half_sizes = [True, 8]"]),
    (lambda n: sp.learn(n["I"], half_sizes="58"), "badOption", ["half_sizes = '58'"]),
    (lambda n: sp.learn(n["I"], num_square_filters=-1), "badOption", ["num_square_filters = -1", "from 0 to 64"]),
    (lambda n: sp.learn(n["I"], num_square_filters=2, square_half_sizes=[3, nan]), "badOption",
     ["square_half_sizes = [3, nan]", "num_square_filters = 2"]),
    (lambda n: sp.learn(n["I"], gabor_across=-1), "badOption", ["gabor_across = -1", "above 0"]),
    (lambda n: sp.learn(n["I"], gabor_along=nan), "badOption", ["gabor_along = nan"]),
    (lambda n: sp.learn(n["I"], gabor_wavelength=inf), "badOption", ["gabor_wavelength = inf"]),
    (lambda n: sp.learn(n["I"], surround_ratio=1), "badOption", ["surround_ratio = 1", "above 1"]),
    (lambda n: sp.learn(n["I"], bar_direction="diagonal"), "badOption", ["bar_direction = 'diagonal'", "'line', 'normal'"]),
    (lambda n: sp.learn(n["I"], bar_direction=3), "badOption", ["bar_direction = 3"]),
    (lambda n: sp.learn(n["I"], normalisation="global"), "badOption", ["normalisation = 'global'"]),
    (lambda n: sp.learn(n["I"], local_half_size=0), "badOption", ["local_half_size = 0"]),
    (lambda n: sp.learn(n["I"], score_power=True), "badOption", ["score_power = True"]),
    (lambda n: sp.learn(n["I"], L=-1), "badOption", ["L = -1"]),
    (lambda n: sp.learn(n["I"], L=1e5), "badOption", ["L = 100000", "from 0 to 74"]),
    (lambda n: sp.learn(n["I"], L=1.5), "badOption", ["L = 1.5"]),
    (lambda n: sp.learn(n["I"], J=9), "badOption", ["J = 9", "at most num_orientations"]),
    (lambda n: sp.learn(n["I"], max_selections=0), "badOption", ["max_selections = 0", "at least 1"]),
    (lambda n: sp.learn(n["I"], max_selections=True), "badOption", ["max_selections = True"]),
    (lambda n: sp.learn(n["I"], max_selections=np.bool_(True)), "badOption", ["max_selections = True"]),
    (lambda n: sp.learn(n["I"], stop_threshold=nan), "badOption", ["stop_threshold = nan", "finite"]),
    (lambda n: sp.learn(n["I"], stop_threshold=True), "badOption", ["stop_threshold = True"]),
    (lambda n: sp.learn(n["I"], overlap_threshold=-1), "badOption", ["overlap_threshold = -1", "from 0 to 2"]),
    (lambda n: sp.learn(n["I"], saturation=inf), "badOption", ["saturation = inf"]),
    (lambda n: sp.learn(n["I"], verbose="abc"), "badOption", ["verbose = 'abc'", "True or False"]),
    (lambda n: sp.learn(n["I"], verbose=2), "badOption", ["verbose = 2"]),
    (lambda n: sp.learn(n["I"], image_size=[0, 10]), "badOption", ["image_size = [0, 10]"]),
    (lambda n: sp.learn(n["I"], image_size=[10]), "badOption", ["image_size = [10]"]),
    (lambda n: sp.learn(n["I"], image_size=[True, True]), "badOption", ["image_size = [True, True]"]),
    (lambda n: sp.learn(n["I"], max_image_side=0), "badOption", ["max_image_side = 0"]),
    (lambda n: sp.learn(n["I"], num_orientationz=8), "badOption", ["'num_orientationz'",
                                                                   'did you mean "num_orientations"']),
    (lambda n: sp.learn(n["I"], bogus=1), "badOption", ["'bogus'", "the options are"]),
    (lambda n: sp.learn(n["I"], image_size=[8, 8], min_image_side=0), "imageTooSmall", ["8 x 8"]),
    # learn: the images
    (lambda n: sp.learn(None), "noImages", ["not None"]),
    (lambda n: sp.learn(5), "noImages", ["not 5"]),
    (lambda n: sp.learn([]), "noImages", ["the list is empty"]),
    (lambda n: sp.learn(["abc", n["I"][0]]), "noImages", ["image 1 of the list", "'abc'"]),
    (lambda n: sp.learn([n["I"][0] * nan]), "badImage", ["image 1 of the list", "4096 pixel values", "NaN or Inf"]),
    (lambda n: sp.learn(n["I"][:3] + [n["I"][3] + 1j]), "badImage", ["image 4 of the list", "complex"]),
    (lambda n: sp.learn(np.random.rand(60, 60, 3, 2)), "badImage", ["60 x 60 x 3 x 2"]),
    (lambda n: sp.learn(np.zeros((0, 0, 3))), "noImages", ["0 x 0 x 3"]),
    (lambda n: sp.learn("/nonexistent/folder"), "noImages", ['no folder "/nonexistent/folder"']),
    (lambda n: sp.learn(n["S"]), "noImages", ["no image files"]),
    (lambda n: sp.learn(pathlib.Path("/nonexistent/folder")), "noImages", ["no folder"]),
    # template
    (lambda n: sp.template(n["T"]), "badResult", ["template needs the result of learn()", "a template"]),
    (lambda n: sp.template(None), "badResult", ["not None"]),
    (lambda n: sp.template({k: v for k, v in n["R"].items() if k != "opts"}), "badResult", ["without opts"]),
    (lambda n: sp.template(dict(n["R"], selections=np.full((2, 4), nan))), "badResult", ["result['selections']",
                                                                                        "finite"]),
    (lambda n: sp.template(dict(n["R"], opts=dict(n["R"]["opts"], L=-1))), "badResult", ["L = -1"]),
    (lambda n: sp.template(dict(n["R"], rows=True)), "badResult", ["result['rows'] = True"]),
    (lambda n: sp.template(dict(n["R"], images=[])), "badResult", ["result['images']"]),
    (lambda n: sp.template(n["R"], calibration="bogus"), "badOption", ["calibration = 'bogus'"]),
    (lambda n: sp.template(n["R"], level_floor=True), "badOption", ["level_floor = True"]),
    (lambda n: sp.template(n["R"], level_floor=1.5), "badOption", ["level_floor = 1.5", "from 0 to 1"]),
    (lambda n: sp.template(n["R"], regularisation="x"), "badOption", ["regularisation = 'x'", "finite number"]),
    (lambda n: sp.template(n["R"], regularisation=-1), "badOption", ["regularisation = -1", "at least 0"]),
    (lambda n: sp.template(n["R"], mining_rounds=1.5), "badOption", ["mining_rounds = 1.5", "whole number"]),
    (lambda n: sp.template(n["R"], neg_windows=True), "badOption", ["neg_windows = True", "at least 1"]),
    # score: the template and its images
    (lambda n: sp.score(n["R"], n["I"]), "badTemplate", ["a result of learn", "template(result)"]),
    (lambda n: sp.score(None, n["I"]), "badTemplate", ["not None"]),
    (lambda n: sp.score(dict(n["T"], elements=np.full(n["T"]["elements"].shape, nan)), n["I"]), "badTemplate",
     ["template['elements']", "finite"]),
    (lambda n: sp.score(dict(n["T"], elements=n["T"]["elements"].astype(str)), n["I"]), "badTemplate",
     ["template['elements']"]),
    (lambda n: sp.score(with_elements(n["T"], [[999, 10, 10, 1]]), n["I"]), "badTemplate", ["outside 0 .. 15"]),
    (lambda n: sp.score(with_elements(n["T"], [[1, 1e6, 10, 1]]), n["I"]), "badTemplate", ["working size 64 x 64"]),
    (lambda n: sp.score(dict(n["T"], num_elements=n["T"]["num_elements"] + 5), n["I"]), "badTemplate",
     ["template['num_elements'] = 8", "has 3 rows"]),
    (lambda n: sp.score(dict(n["T"], num_elements=0), n["I"]), "badTemplate", ["template['num_elements'] = 0"]),
    (lambda n: sp.score(dict(n["T"], num_elements=True), n["I"]), "badTemplate", ["template['num_elements'] = True"]),
    (lambda n: sp.score(dict(n["T"], image_size=(nan, nan)), n["I"]), "badTemplate", ["template['image_size'] = (nan, nan)"]),
    (lambda n: sp.score(dict(n["T"], image_size=(1e9, 1e9)), n["I"]), "badTemplate", ["template['image_size']",
                                                                                     "100000"]),
    (lambda n: sp.score(dict(n["T"], image_size=(32, 32)), n["I"]), "badTemplate", ["template['image_size'] = [32, 32]",
                                                                                     "opts['imageSize']"]),
    (lambda n: sp.score(dict(n["T"], weights=np.ones(2)), n["I"]), "badTemplate", ["template['weights']", "3 finite"]),
    (lambda n: sp.score(dict(n["T"], offsets=[nan, 0, 0]), n["I"]), "badTemplate", ["template['offsets']"]),
    (lambda n: sp.score(dict(n["T"], level_floor=2.0), n["I"]), "badTemplate", ["template['level_floor'] = 2"]),
    (lambda n: sp.score(dict(n["T"], opts=dict(n["T"]["opts"], numOrientations=2)), n["I"]), "badTemplate",
     ["outside 0 .. 3"]),
    (lambda n: sp.score(dict(n["T"], opts="defaults"), n["I"]), "badTemplate", ["opts = 'defaults'"]),
    # A template's opts are Octave-named: a snake_case key is named as given.
    (lambda n: sp.score(dict(n["T"], opts=dict(n["T"]["opts"], num_orientations=8)), n["I"]), "badTemplate",
     ["unknown option 'num_orientations' (did you mean \"numOrientations\"?)"]),
    (lambda n: sp.score(dict(n["T"], opts=dict(n["T"]["opts"], numOrientation=8)), n["I"]), "badTemplate",
     ["unknown option 'numOrientation' (did you mean \"numOrientations\"?)"]),
    (lambda n: sp.score(n["T"], [n["I"][0] * nan]), "badImage", ["image 1 of the list", "NaN"]),
    (lambda n: sp.score(n["T"], n["I"], terms="yes"), "badOption", ["terms = 'yes'"]),
    # detect: the template, the image and the options
    (lambda n: sp.detect(n["T"], None), "noImages", ["not None"]),
    (lambda n: sp.detect(n["T"], np.zeros((0, 0))), "noImages", ["a 0 x 0 float64 array"]),
    (lambda n: sp.detect(n["T"], "abc"), "noImages", ['"abc"']),
    (lambda n: sp.detect(n["T"], str(n["W"] / "text.png")), "noImages", ["cannot read", "text.png"]),
    (lambda n: sp.detect(n["T"], n["I"][0] * nan), "badImage", ["the image", "NaN"]),
    (lambda n: sp.detect(n["T"], np.random.rand(100, 100, 3, 2)), "badImage", ["100 x 100 x 3 x 2"]),
    (lambda n: sp.detect(dict(n["T"], working_size=(0, 0)), n["I"][0]), "badTemplate",
     ["template['working_size'] = (0, 0)"]),
    (lambda n: sp.detect({}, n["I"][0]), "badTemplate", ["without elements"]),
    (lambda n: sp.detect(n["T"], n["I"][0], num_detections=True), "badOption", ["num_detections = True"]),
    (lambda n: sp.detect(n["T"], n["I"][0], num_detections=-1), "badOption", ["num_detections = -1"]),
    (lambda n: sp.detect(n["T"], n["I"][0], num_detections=1.5), "badOption", ["num_detections = 1.5"]),
    (lambda n: sp.detect(n["T"], n["I"][0], max_overlap=2), "badOption", ["max_overlap = 2", "[0, 1]"]),
    (lambda n: sp.detect(n["T"], n["I"][0], max_overlap=True), "badOption", ["max_overlap = True"]),
    (lambda n: sp.detect(n["T"], n["I"][0], threshold=nan), "badOption", ["threshold = nan"]),
    (lambda n: sp.detect(n["T"], n["I"][0], threshold=inf), "badOption", ["threshold = inf"]),
    (lambda n: sp.detect(n["T"], n["I"][0], threshold="high"), "badOption", ["threshold = 'high'"]),
    (lambda n: sp.detect(n["T"], n["I"][0], scales=[0.5, -1]), "badOption", ["scales = [0.5, -1]"]),
    (lambda n: sp.detect(n["T"], n["I"][0], scales=[True]), "badOption", ["scales = [True]"]),
    (lambda n: sp.detect(n["T"], n["I"][0], scales="big"), "badOption", ["scales = 'big'"]),
    (lambda n: sp.detect(n["T"], n["I"][0], scales=[1e-9]), "badOption", ["scales = [1e-09]", "more than 100000"]),
    (lambda n: sp.detect(n["T"], n["I"][0], file=5), "badOption", ["file = 5"]),
    (lambda n: sp.detect(n["T"], n["I"][0], file=str(n["W"] / "no" / "d.png")), "writeFailed", ["no folder"]),
    # pictures
    (lambda n: sp.pictures(n["T"], str(n["W"] / "p")), "badResult", ["pictures", "a template"]),
    (lambda n: sp.pictures(None, str(n["W"] / "p")), "badResult", ["not None"]),
    (lambda n: sp.pictures(n["R"], 5), "noFolder", ["folder name", "not 5"]),
    (lambda n: sp.pictures(dict(n["R"], common_sketch="abc"), str(n["W"] / "p")), "badResult",
     ["result['common_sketch']"]),
    (lambda n: sp.pictures(dict(n["R"], reconstructions=n["R"]["reconstructions"][:1]), str(n["W"] / "p")),
     "badResult", ["result['reconstructions']"]),
    # evaluate
    (lambda n: sp.evaluate(DETS), "badInput", ["(det, boxes) or (scores, labels)"]),
    (lambda n: sp.evaluate(DETS, BOXES + 1j), "badInput", ["boxes must be G x 4 real numbers"]),
    (lambda n: sp.evaluate(DETS + 1j, BOXES), "badInput", ["detections must be D x 5"]),
    (lambda n: sp.evaluate(np.array([[nan, 1, 1, 10, 10]]), BOXES), "badInput", ["scores must not be NaN"]),
    (lambda n: sp.evaluate({"scores": 1}, BOXES), "badInput", ["the result of detect()"]),
    (lambda n: sp.evaluate(DETS, np.array([[1.0, 1, -10, 10]])), "badInput", ["positive sizes"]),
    (lambda n: sp.evaluate([0.1, 0.2], [1, 2]), "badInput", ["labels must be 0 or 1"]),
    (lambda n: sp.evaluate([0.1, nan], [1, 0]), "badInput", ["scores must not be NaN"]),
    (lambda n: sp.evaluate([0.1, 0.2], [1, 0], title=5), "badOption", ["title = 5"]),
    (lambda n: sp.evaluate([0.1, 0.2], [1, 0], file=str(n["W"] / "no" / "e.png")), "writeFailed", ["no folder"]),
    # save_template and load_template
    (lambda n: sp.save_template(n["T"], str(n["W"] / "t.tmpl")), "badOption", ["'.tmpl'", ".npz, .json"]),
    (lambda n: sp.save_template(n["T"], 5), "badOption", ["path = 5"]),
    (lambda n: sp.save_template(n["R"], str(n["W"] / "r.npz")), "badTemplate", ["a result of learn"]),
    (lambda n: sp.save_template(dict(n["T"], num_elements=0), str(n["W"] / "z.json")), "badTemplate",
     ["template['num_elements'] = 0"]),
    (lambda n: sp.save_template(n["T"], str(n["W"] / "no" / "t.npz")), "writeFailed", ["no folder"]),
    (lambda n: sp.load_template(str(n["W"] / "t.tmpl")), "badOption", ["'.tmpl'", ".npz, .json, .mat"]),
    (lambda n: sp.load_template(None), "badOption", ["path = None"]),
    (lambda n: sp.load_template(str(n["W"] / "missing.npz")), "badTemplate", ["no template file"]),
    (lambda n: sp.load_template(str(n["W"] / "text.npz")), "badTemplate", ["not a NumPy archive"]),
    (lambda n: sp.load_template(str(n["W"] / "objects.npz")), "badTemplate", ["pickled code", "never"]),
    (lambda n: sp.load_template(str(n["W"] / "foreign.json")), "badTemplate", ["not a JSON text"]),
    (lambda n: sp.load_template(str(n["W"] / "foreign.mat")), "badTemplate", ["not a MAT file"]),
    (lambda n: sp.load_template(str(n["W"] / "deep.json")), "badTemplate", ["deep.json", "not a JSON text"]),
    (lambda n: sp.load_template(str(n["W"] / "deep.npz")), "badTemplate", ["the opts_json of", "deep.npz"]),
    (lambda n: sp.load_template(n["paths"]["zero_elements"]), "badTemplate", ["template['num_elements'] = 0",
                                                                              "has 3 rows"]),
    (lambda n: sp.load_template(n["paths"]["billion_elements"]), "badTemplate", ["template['num_elements'] = 1000000000"]),
    (lambda n: sp.load_template(n["paths"]["huge_image"]), "badTemplate", ["template['image_size']", "100000"]),
    (lambda n: sp.load_template(n["paths"]["no_opts"]), "badTemplate", ["with opts"]),
    (lambda n: sp.load_template(n["paths"]["bad_filters"]), "badTemplate", ["outside 0 .. 3"]),
    # the module, example images and workload files
    (lambda n: sp.shared_pursuit(*([4.0] + [None] * 27)), "missingInput", ["input 1"]),
    (lambda n: sp.example_images(True), "badOption", ["K = True"]),
    (lambda n: sp.example_images(4, -1), "badOption", ["rows = -1"]),
    (lambda n: sp.example_images(4, 64, 2.5), "badOption", ["cols = 2.5"]),
    (lambda n: sp.read_workload(str(n["W"] / "text.npz")), "badWorkload", ["not a workload file"]),
    (lambda n: sp.read_workload(str(n["W"] / "missing.spwl")), "badWorkload", ["no file"]),
    (lambda n: sp.write_workload(str(n["W"] / "w.spwl"), [np.ones(2), [np.ones(2), object()]]), "badWorkload",
     ["input 1, element 1", "real numbers"]),
    (lambda n: sp.write_workload(str(n["W"] / "w.spwl"), [None]), "badWorkload", ["input 0 = None"]),
    (lambda n: sp.write_workload(str(n["W"] / "w.spwl"), [np.ones(2) + 1j]), "badWorkload", ["input 0"]),
    (lambda n: sp.write_workload(str(n["W"] / "no" / "w.spwl"), [np.ones(2)]), "writeFailed", ["w.spwl"]),
]

# Memory: refused with the identifier, before the arrays are made.
MEMORY_CASES = [
    (lambda n: sp.learn(n["I"], image_size=[1e5, 1e5]), "badOption", ["image_size = [100000, 100000]",
                                                                      "this process can use"]),
    (lambda n: sp.learn(n["I"], min_image_side=1e5), "badOption", ["min_image_side = 100000", "this process can use"]),
    (lambda n: sp.learn(BROAD(200000, 200000, 1)), "notEnoughMemory", ["image 1 of the stack", "200000 x 200000"]),
    (lambda n: sp.learn([BROAD(100000, 100000)]), "notEnoughMemory", ["image 1 of the list"]),
    (lambda n: sp.learn([BROAD(3000, 3000)] * 400, max_image_side=inf), "notEnoughMemory",
     ["preparing 400 images of 3000 x 3000 with 16 filters"]),
    (lambda n: sp.score(n["T"], [BROAD(200000, 200000)]), "notEnoughMemory", ["image 1 of the list"]),
    (lambda n: sp.score(n["T"], BROAD(64, 64, 10 ** 6)), "notEnoughMemory",
     ["the grey copies of the 1000000 images of the stack (64 x 64)"]),
    (lambda n: sp.detect(n["T"], BROAD(200000, 200000)), "notEnoughMemory", ["the image"]),
    # Score maps asked for are a double a placement at every scale: ten
    # thousand scales of a 2000 x 2000 photo would keep about 300 GB of
    # them. (Without maps a scale that resamples the image up is made in
    # bands and fits.)
    (lambda n: sp.detect(n["T"], BROAD(2000, 2000), scales=np.full(10 ** 4, 1.0), score_maps=True),
     "notEnoughMemory", ["detecting at scale 1", "larger scales"]),
    # A scalar input given as a broadcast view is not copied (the module
    # reads its first element): the call goes on to its next fault at once.
    (lambda n: sp.shared_pursuit(*([BROAD(40000, 40000)] + [None] * 27)), "missingInput", ["input 1"]),
    (lambda n: sp.shared_pursuit(*([None] * 11 + [BROAD(1, 4 * 10 ** 9)] + [None] * 16)), "notEnoughMemory",
     ["input 11 (", "Fortran order"]),
    (lambda n: sp.example_images(10 ** 6, 10 ** 4), "notEnoughMemory", ["example_images"]),
]


def run_case(n, call, identifier, words):
    started = time.perf_counter()
    with pytest.raises(sp.SharedPursuitError) as raised:
        call(n)
    elapsed = time.perf_counter() - started
    error = raised.value
    assert error.identifier == "sharedPursuit:" + identifier, str(error)
    text = str(error)
    assert text.startswith(error.identifier)
    for w in words:
        assert w in text, f"{text!r} does not name {w!r}"
    return error, elapsed


@pytest.mark.parametrize("case", range(len(CASES)))
def test_a_hostile_call_is_refused_by_name(ns, case):
    call, identifier, words = CASES[case]
    before = sorted(os.listdir(ns["W"]))
    run_case(ns, call, identifier, words)
    assert sorted(os.listdir(ns["W"])) == before, "a refused call left a file behind"


@pytest.mark.parametrize("case", range(len(MEMORY_CASES)))
def test_a_call_too_large_for_memory_is_refused_at_once(ns, case):
    call, identifier, words = MEMORY_CASES[case]
    error, elapsed = run_case(ns, call, identifier, words)
    assert elapsed < 1.0, f"refused after {elapsed:.2f} s"
    if identifier == "notEnoughMemory":
        assert isinstance(error, MemoryError)


def test_detect_counts_local_normalisation_held_whole(ns, monkeypatch):
    """'local' normalisation holds every scale whole (it is never made in
    bands): a photo whose scale-1 tables take about 3.6 GB that way is
    refused at once under 2 GB of free memory, where the same photo with
    'image' normalisation (0.8 GB in bands) passes the check."""
    options = importlib.import_module("sharedpursuit.options")
    monkeypatch.setattr(options, "free_memory", lambda: (2.0 * 2 ** 30, "free memory"))
    # Crops of 16 x 16 filtered at 64 x 64: scale 1 resamples the photo to 8000 x 8000.
    local = dict(ns["T"], image_size=np.array([16.0, 16.0]),
                 opts=dict(ns["T"]["opts"], imageSize=[16.0, 16.0], normalisation="local"))
    photo = np.zeros((2000, 2000))
    error, elapsed = run_case(ns, lambda n: sp.detect(local, photo), "notEnoughMemory",
                              ["detecting at scale 1", "8000 x 8000"])
    assert elapsed < 1.0 and isinstance(error, MemoryError)
    detect_module = importlib.import_module("sharedpursuit.detection")
    seen = []
    monkeypatch.setattr(detect_module, "run_core", lambda *a, **k: seen.append(1) or ([], np.zeros((0, 6))))
    image = dict(local, opts=dict(local["opts"], normalisation="image"))
    sp.detect(image, photo, _draw=False)
    assert seen == [1], "the photo in bands was refused"


def test_calls_that_were_wrong_or_silent_now_give_the_right_result(ns, tmp_path):
    T, I = ns["T"], ns["I"]
    # A template file is written under the name asked for, and reads back.
    for name in ("t.npz", "t.json"):
        sp.save_template(T, str(tmp_path / name))
        assert sorted(os.listdir(tmp_path))[-1] == name or name in os.listdir(tmp_path)
        back = sp.load_template(tmp_path / name)
        assert np.array_equal(back["elements"], T["elements"]) and back["num_elements"] == T["num_elements"]
        assert np.array_equal(sp.score(back, I), sp.score(T, I))
    assert sorted(os.listdir(tmp_path)) == ["t.json", "t.npz"]
    # A photo given as a pathlib.Path is read as its name is.
    photo = pathlib.Path(ns["F"]) / "i0.png"
    by_path = sp.detect(T, photo, num_detections=3, _draw=False)
    by_name = sp.detect(T, str(photo), num_detections=3, _draw=False)
    assert np.array_equal(by_path["detections"], by_name["detections"])
    # Options given as NumPy numbers and one-element arrays are numbers.
    r = sp.learn(I, verbose=False, max_selections=np.int64(3), L=np.array([3]), stop_threshold=np.float32(3))
    assert np.array_equal(r["selections"], ns["R"]["selections"])


def test_a_write_that_fails_is_named_and_leaves_nothing(ns, tmp_path, monkeypatch):
    """A full disk while a template or a picture is written: the package's
    writeFailed (also an OSError) naming the file; no file, no temporary."""
    (tmp_path / "t.npz").write_bytes(b"earlier")
    real_replace = os.replace

    def full_disk(*args, **kwargs):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "replace", full_disk)
    for call, name in ((lambda: sp.save_template(ns["T"], str(tmp_path / "t.npz")), "t.npz"),
                       (lambda: sp.evaluate([0.1, 0.2], [1, 0], file=str(tmp_path / "roc.png")), "roc.png")):
        with pytest.raises(sp.WriteFailedError) as raised:
            call()
        assert isinstance(raised.value, OSError) and raised.value.identifier == "sharedPursuit:writeFailed"
        assert name in str(raised.value) and "No space left" in str(raised.value)
    monkeypatch.setattr(os, "replace", real_replace)
    assert sorted(os.listdir(tmp_path)) == ["t.npz"] and (tmp_path / "t.npz").read_bytes() == b"earlier"


def test_the_address_space_limit_bounds_learning(ns):
    """Under an address-space limit (ulimit -v) the room under it, not the
    machine's free memory, decides: the preparation is refused naming it."""
    code = """
import resource, re, sys
import numpy as np
import sharedpursuit as sp
size = int(re.search(r"VmSize:\\s*(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
limit = size + 2 ** 30 + 16 * 2 ** 20 * len(__import__("os").sched_getaffinity(0))
resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    sp.learn([np.broadcast_to(0.5, (3000, 3000))] * 2, max_image_side=float("inf"), verbose=False)
except sp.SharedPursuitError as err:
    print(err.identifier, err)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("sharedPursuit:notEnoughMemory"), out.stdout + out.stderr
    assert "preparing 2 images of 3000 x 3000" in out.stdout and "address-space limit" in out.stdout


def test_a_template_with_infinite_options_round_trips_through_both_formats(ns, tmp_path):
    """max_image_side and max_selections may be inf: such a template is saved
    and read back as .json (Infinity, as the previous release wrote it) and
    .npz, scoring as before."""
    R = sp.learn(ns["I"], verbose=False, max_selections=inf, stop_threshold=3, max_image_side=inf)
    T = sp.template(R, calibration="none")
    for name in ("inf.json", "inf.npz"):
        sp.save_template(T, str(tmp_path / name))
        back = sp.load_template(str(tmp_path / name))
        assert back["opts"]["maxImageSide"] == inf and back["opts"]["maxSelections"] == inf
        assert np.array_equal(sp.score(back, ns["I"]), sp.score(T, ns["I"]))
    assert sorted(os.listdir(tmp_path)) == ["inf.json", "inf.npz"]


@pytest.mark.parametrize("writer", ["save_template", "evaluate", "detect", "pictures"])
def test_a_folder_that_refuses_new_files_is_named(ns, tmp_path, monkeypatch, writer):
    """The temporary file beside the target cannot be made (a read-only or
    special folder: /sys, /proc): writeFailed naming the file, nothing left."""
    import tempfile

    def refused(*args, **kwargs):
        raise PermissionError(13, "Permission denied")

    calls = {"save_template": lambda: sp.save_template(ns["T"], str(tmp_path / "t.npz")),
             "evaluate": lambda: sp.evaluate([0.1, 0.2], [1, 0], file=str(tmp_path / "roc.png")),
             "detect": lambda: sp.detect(ns["T"], ns["I"][0], num_detections=1, file=str(tmp_path / "d.png")),
             "pictures": lambda: sp.pictures(ns["R"], str(tmp_path))}
    monkeypatch.setattr(tempfile, "mkstemp", refused)
    with pytest.raises(sp.WriteFailedError) as raised:
        calls[writer]()
    assert raised.value.identifier == "sharedPursuit:writeFailed" and "Permission denied" in str(raised.value)
    assert str(tmp_path) in str(raised.value)
    assert os.listdir(tmp_path) == []
