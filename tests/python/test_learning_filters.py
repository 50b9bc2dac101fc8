"""Learning's filtering from Python (sharedpursuit.filters.filter_scores and
learning.prepare, through the compiled engine behind spFilterScores): the
layouts and the filters asked for, and the same responses and score maps,
bit for bit, as Octave's spPrepare for the same images."""

import os
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

from sharedpursuit import _templatecore
from sharedpursuit.filters import filter_bank, filter_scores
from sharedpursuit.learning import prepare
from sharedpursuit.options import check_options
from sharedpursuit._errors import SharedPursuitError

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def normalised(shape, seed):
    rng = np.random.default_rng(seed)
    a = np.cumsum(rng.standard_normal(shape), axis=1) + 3 * rng.standard_normal(shape)
    a = (a - a.mean(axis=(0, 1))) / a.std(axis=(0, 1), ddof=1)
    return np.asfortranarray(a)


@pytest.mark.parametrize("normalisation", ["image", "local"])
def test_layouts_and_needed_filters(normalisation):
    opts = check_options({"numOrientations": 4, "halfSizes": [2, 6], "numSquareFilters": 2,
                          "normalisation": normalisation})
    bank = filter_bank(opts, with_pairs=False)
    M, K = bank["numFilters"], 3
    images = normalised((31, 26, K), 5)
    stacks = filter_scores(images, bank, opts, keep=True)
    per_image = filter_scores(images, bank, opts, keep=True, layout="images")
    for i in (0, 1, 3, 4):
        assert len(stacks[i]) == M and len(per_image[i]) == M * K
        for m in range(M):
            assert stacks[i][m].shape == (31, 26, K)
            for k in range(K):
                np.testing.assert_array_equal(per_image[i][k + m * K], stacks[i][m][:, :, k])
    # Energies are the responses' squares summed, and the scores of a
    # filter asked for alone the same bits as with every filter.
    for m in range(M):
        np.testing.assert_allclose(stacks[1][m], stacks[3][m] ** 2 + stacks[4][m] ** 2, rtol=1e-14, atol=0)
    needed = np.zeros(M, bool)
    needed[[1, M - 1]] = True
    score, energy, totals, sine, cosine = filter_scores(images, bank, opts, keep=False, needed=needed)
    assert sine is None and cosine is None
    for m in range(M):
        if needed[m]:
            np.testing.assert_array_equal(score[m], stacks[0][m])
            np.testing.assert_array_equal(energy[m], stacks[1][m])
        else:
            assert score[m] is None and energy[m] is None
    for t, want in zip(totals, stacks[2]):
        np.testing.assert_array_equal(t, want)


def test_a_single_image_comes_back_as_a_stack_of_one():
    opts = check_options({})
    bank = filter_bank(opts, with_pairs=False)
    score, energy, totals, _, _ = filter_scores(normalised((40, 44, 1), 2)[:, :, 0], bank, opts, keep=False)
    assert all(s.shape == (40, 44, 1) for s in score + energy + [t for t in totals if t is not None])


@pytest.mark.parametrize("change, piece", [
    (lambda s, b: s.update(layout="rows"), "settings.layout must be 'stacks' or 'images'"),
    (lambda s, b: s.update(normalising=np.ones(3)), "settings.normalising must be"),
    (lambda s, b: b.update(halfSizes=b["halfSizes"] + 1), "the kernels of filter 1 must be"),
])
def test_the_adaptor_refuses_what_it_cannot_filter(change, piece):
    bank = filter_bank({"numOrientations": 2, "halfSizes": [1, 2]}, with_pairs=False)
    settings = {"group": np.array([0., 0, 1, 1]), "normalising": np.ones(4), "normalisation": "image",
                "localHalfSize": 3.0, "scorePower": 1.0}
    filters = {"sineKernels": list(bank["sineKernels"]), "cosineKernels": list(bank["cosineKernels"]),
               "halfSizes": bank["halfSizes"].astype(float)}
    change(settings, filters)
    with pytest.raises(SharedPursuitError) as e:
        _templatecore.template_core("filterImages", normalised((9, 9, 1), 1), filters, settings, outputs=1)
    assert e.value.identifier == "sharedPursuit:badCoreInput" and piece in str(e.value)


@pytest.mark.parametrize("opts, octave_opts", [
    ({"numSquareFilters": 2}, "struct('numSquareFilters', 2)"),
    ({"normalisation": "local", "halfSizes": [2, 3], "numOrientations": 4},
     "struct('normalisation', 'local', 'halfSizes', [2 3], 'numOrientations', 4)"),
], ids=["image", "local"])
def test_the_same_maps_as_octave(tmp_path, opts, octave_opts):
    mex = os.environ.get("SHAREDPURSUIT_MEX_FOLDER")
    if not mex or not os.path.exists(os.path.join(mex, "spTemplateCore.mex")) or not shutil.which("octave-cli"):
        pytest.skip("needs octave-cli and the built MEX files (SHAREDPURSUIT_MEX_FOLDER; run via ctest)")
    rng = np.random.default_rng(3)
    # Images of two sizes (brought to one), below the working size.
    images = [rng.random((50, 46)), rng.random((50, 46)), rng.random((61, 55))]
    cell = np.empty((1, 3), dtype=object)
    cell[0, :] = images
    scipy.io.savemat(tmp_path / "images.mat", {"images": cell})
    code = (f"addpath('{ROOT}/toolkit'); addpath('{mex}'); load('{tmp_path}/images.mat'); "
            f"in = spPrepare(images, {octave_opts}); "
            "sine = in{5}; cosine = in{6}; score = in{7}; "
            f"save('-v7', '{tmp_path}/maps.mat', 'sine', 'cosine', 'score');")
    run = subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval", code],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    octave = scipy.io.loadmat(tmp_path / "maps.mat")
    inputs, bank, work, _ = prepare(images, opts)
    K, M = work["numImages"], bank["numFilters"]
    for at, name in ((4, "sine"), (5, "cosine"), (6, "score")):
        cells = octave[name]
        assert cells.shape == (K, M)
        for i in range(K * M):
            np.testing.assert_array_equal(inputs[at][i], cells[i % K, i // K], err_msg=f"{name} {i}")
