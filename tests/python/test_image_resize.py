"""Learning's resampling from Python (sharedpursuit.images.resize and
fit_to, through the compiled engine the Octave toolkit calls): against the
NumPy port it replaced (plain_images.py) within 1e-9 of the image's range,
through common_size, and the same bits as Octave's spResize and its call
of the engine's cover."""

import os
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

from sharedpursuit import images
from sharedpursuit.options import check_options

from plain_images import plain_fit_to, plain_resize

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Each case: image size, target: growing, shrinking by a little (no blur)
# and by far (blurred), a tall image to a square (cropped), one row, one
# column, one pixel.
CASES = [((25, 25), (64, 64)), ((28, 20), (70, 50)), ((40, 30), (32, 26)), ((200, 150), (25, 20)),
         ((9, 40), (3, 5)), ((120, 40), (30, 30)), ((1, 9), (3, 5)), ((7, 1), (4, 2)), ((1, 1), (5, 3))]


def texture(rows, cols, seed):
    r, c = np.meshgrid(np.arange(1, rows + 1), np.arange(1, cols + 1), indexing="ij")
    return np.sin(r * 0.7 + seed) * np.cos(c * 1.3 - seed) + 0.01 * np.mod(r * c + seed, 7) + 2


def off_by(got, want):
    assert got.shape == want.shape
    return float(np.max(np.abs(got - want)) / np.max(np.abs(want)))


@pytest.mark.parametrize("size, target", CASES)
def test_resize_and_cover_against_the_numpy_port(size, target):
    img = texture(*size, seed=sum(size))
    assert off_by(images.resize(img, target), plain_resize(img, target)) <= 1e-9
    assert off_by(images.fit_to(img, target), plain_fit_to(img, target)) <= 1e-9


def test_common_size_covers_every_image_alike():
    opts = check_options({"imageSize": [30, 24], "verbose": False})
    given = [texture(30, 24, 1), texture(61, 40, 2), (80 * texture(25, 37, 3)).astype(np.uint8),
             np.stack([texture(45, 36, s) for s in (4, 5, 6)], axis=2)]
    got, _, _ = images.common_size(given, opts)
    for k, a in enumerate(given):
        assert off_by(got[k], plain_fit_to(images.to_grey(a), (30, 24))) <= 1e-9, f"image {k}"


def test_the_same_bits_as_octave(tmp_path):
    mex = os.environ.get("SHAREDPURSUIT_MEX_FOLDER")
    if not mex or not os.path.exists(os.path.join(mex, "spTemplateCore.mex")) or not shutil.which("octave-cli"):
        pytest.skip("needs octave-cli and the built MEX files (SHAREDPURSUIT_MEX_FOLDER; run via ctest)")
    sources = {f"img{i}": texture(*size, seed=i) for i, (size, _) in enumerate(CASES)}
    scipy.io.savemat(tmp_path / "in.mat", sources)
    calls = " ".join(f"r{i} = spResize(img{i}, [{t[0]} {t[1]}]); c{i} = spTemplateCore('cover', img{i}, [{t[0]} {t[1]}]);"
                     for i, (_, t) in enumerate(CASES))
    names = " ".join(f"'r{i}', 'c{i}'," for i in range(len(CASES)))
    # spResize is private: called from its folder.
    code = (f"addpath('{mex}'); load('{tmp_path}/in.mat'); cd('{ROOT}/toolkit/private'); "
            f"{calls} save('-v7', '{tmp_path}/out.mat', {names[:-1]});")
    run = subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval", code],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    octave = scipy.io.loadmat(tmp_path / "out.mat")
    for i, (_, target) in enumerate(CASES):
        img = sources[f"img{i}"]
        np.testing.assert_array_equal(images.resize(img, target), octave[f"r{i}"].reshape(target))
        np.testing.assert_array_equal(images.fit_to(img, target), octave[f"c{i}"].reshape(target))
