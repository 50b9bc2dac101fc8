"""The filter bank from Python (sharedpursuit.filters.filter_bank, through
the compiled engine that spFilterBank calls): the pair tables against their
definition summed in NumPy, the fields and their layout, the adaptor's
refusals, and the same bank, bit for bit, as Octave's spFilterBank."""

import os
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

import sharedpursuit as sp
from sharedpursuit import _templatecore
from sharedpursuit.filters import filter_bank

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAIRS = {"pairSinSin": ("sineKernels", "sineKernels"), "pairSinCos": ("sineKernels", "cosineKernels"),
         "pairCosSin": ("cosineKernels", "sineKernels"), "pairCosCos": ("cosineKernels", "cosineKernels")}
SMALL = {"numOrientations": 3, "numScales": 2, "halfSizes": [1, 3], "numSquareFilters": 1}


def defined_pair(a, b, h, h2):
    """sum_p a(p) b(p - d) at [d + h + h2], displacement by displacement."""
    w = h + h2
    out = np.zeros((2 * w + 1, 2 * w + 1))
    padded = np.zeros((2 * h + 1 + 4 * h2, 2 * h + 1 + 4 * h2))
    padded[2 * h2:2 * h2 + 2 * h + 1, 2 * h2:2 * h2 + 2 * h + 1] = a
    for dr in range(-w, w + 1):
        for dc in range(-w, w + 1):
            # a(p) with p = q + d for q over b's window.
            r0, c0 = 2 * h2 + h + dr - h2, 2 * h2 + h + dc - h2
            if 0 <= r0 and 0 <= c0 and r0 + 2 * h2 + 1 <= padded.shape[0] and c0 + 2 * h2 + 1 <= padded.shape[1]:
                out[dr + w, dc + w] = np.sum(padded[r0:r0 + 2 * h2 + 1, c0:c0 + 2 * h2 + 1] * b)
    return out


def test_pair_tables_follow_their_definition():
    bank = filter_bank(SMALL)
    M = bank["numFilters"]
    assert M == 7 and len(bank["pairSinSin"]) == M * M
    h = bank["halfSizes"].astype(int)
    for name, (first, second) in PAIRS.items():
        for m in range(M):
            for m2 in range(M):
                got = bank[name][m + m2 * M]
                want = defined_pair(bank[first][m], bank[second][m2], h[m], h[m2])
                assert got.shape == want.shape and got.flags["F_CONTIGUOUS"]
                np.testing.assert_allclose(got, want, rtol=0, atol=1e-14, err_msg=f"{name}[{m}, {m2}]")


def test_fields_and_numbering():
    bank = filter_bank(dict(SMALL, barDirection="line"))
    assert bank["slot"].dtype.kind == "i" and bank["isSquare"].dtype == bool
    np.testing.assert_array_equal(bank["slot"], [0, 0, 0, 1, 1, 1, 2])
    np.testing.assert_array_equal(bank["halfSizes"], [1, 1, 1, 3, 3, 3, 1])
    np.testing.assert_array_equal(bank["isSquare"], [False] * 6 + [True])
    np.testing.assert_allclose(bank["lineAngle"][:6], np.pi * np.array([0, 1, 2, 0, 1, 2]) / 3, rtol=0, atol=1e-15)
    np.testing.assert_array_equal(bank["orientation"][:6], bank["lineAngle"][:6])
    assert np.isnan(bank["lineAngle"][6]) and np.isnan(bank["orientation"][6])
    assert bank["moduleNumScales"] == 2
    for m in range(7):
        side = 2 * bank["halfSizes"][m] + 1
        for name in ("sineKernels", "cosineKernels", "templates"):
            assert bank[name][m].shape == (side, side)
        assert abs(np.sum(bank["cosineKernels"][m])) < 1e-12 and abs(np.linalg.norm(bank["cosineKernels"][m]) - 1) < 1e-12
    assert not np.any(bank["sineKernels"][6])
    # The bar turned a right angle with 'normal' (the default).
    normal = filter_bank(SMALL, with_pairs=False)
    np.testing.assert_allclose(normal["orientation"][:3], np.mod(normal["lineAngle"][:3] + np.pi / 2, np.pi), atol=1e-15)
    assert all(normal[name] is None for name in PAIRS)


@pytest.mark.parametrize("change, piece", [
    ({"halfSizes": np.array([5.0])}, "opts.halfSizes must be 2"),
    ({"numScales": 2.5}, "opts.numScales must hold whole numbers"),
    ({"barDirection": "across"}, "barDirection must be"),
    ({"gaborAlong": np.inf}, "opts.gaborAlong must be a finite"),
])
def test_the_adaptor_refuses_a_shape_it_cannot_make(change, piece):
    shape = {"numOrientations": 2.0, "numScales": 2.0, "numSquareFilters": 0.0, "halfSizes": np.array([2.0, 3.0]),
             "squareHalfSizes": np.zeros(0), "gaborAcross": 0.25, "gaborAlong": 0.4, "gaborWavelength": 4.0,
             "surroundRatio": 2.0, "barDirection": "normal"}
    _templatecore.template_core("filterBank", shape, True, outputs=3)
    with pytest.raises(Exception) as err:
        _templatecore.template_core("filterBank", dict(shape, **change), True, outputs=3)
    assert err.value.identifier == "sharedPursuit:badCoreInput" and piece in str(err.value)


def test_the_same_bank_as_octave(tmp_path):
    mex = os.environ.get("SHAREDPURSUIT_MEX_FOLDER")
    if not mex or not os.path.exists(os.path.join(mex, "spTemplateCore.mex")) or not shutil.which("octave-cli"):
        pytest.skip("needs octave-cli and the built MEX files (SHAREDPURSUIT_MEX_FOLDER; run via ctest)")
    code = (f"addpath('{ROOT}/toolkit'); addpath('{mex}'); "
            "b = spFilterBank(struct('numOrientations', 5, 'numSquareFilters', 2)); "
            "k = [b.sineKernels; b.cosineKernels; b.templates]; "
            "p = {b.pairSinSin, b.pairSinCos, b.pairCosSin, b.pairCosCos}; "
            "n = [b.halfSizes; b.slot; b.lineAngle; b.orientation; b.isSquare]; "
            f"save('-v7', '{tmp_path}/bank.mat', 'k', 'p', 'n');")
    run = subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval", code],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    octave = scipy.io.loadmat(tmp_path / "bank.mat")
    bank = filter_bank({"numOrientations": 5, "numSquareFilters": 2})
    M = bank["numFilters"]
    numbers = np.vstack([bank["halfSizes"], bank["slot"], bank["lineAngle"], bank["orientation"], bank["isSquare"]])
    np.testing.assert_array_equal(numbers, octave["n"])
    for row, name in enumerate(("sineKernels", "cosineKernels", "templates")):
        for m in range(M):
            np.testing.assert_array_equal(bank[name][m], octave["k"][row, m])
    for t, name in enumerate(PAIRS):
        cells = octave["p"][0, t]
        for i in range(M * M):
            np.testing.assert_array_equal(bank[name][i], cells[i % M, i // M])


@pytest.mark.parametrize("opts, with_pairs, what", [
    # Windows of 200001 x 200001 (320 GB each): no machine holds the kernels.
    ({"halfSizes": [100000, 100000]}, False, "filter bank of 16 filters needs"),
    # 1088 filters of half size 100: pair tables of 1.2 million pairs, about 6 TB.
    ({"numOrientations": 64, "numScales": 16, "halfSizes": [100] * 16, "numSquareFilters": 64,
      "squareHalfSizes": [100] * 64, "J": 1}, True, "filter bank of 1088 filters and its pair tables needs"),
])
def test_a_bank_beyond_memory_is_refused_before_it_is_made(opts, with_pairs, what):
    # The front end refuses such options by name; the engine, called as any
    # caller of the adaptor may call it, reckons the bank's bytes before it
    # makes anything.
    with pytest.raises(sp.SharedPursuitError) as err:
        filter_bank(opts, with_pairs=with_pairs)
    assert err.value.identifier == "sharedPursuit:badOption"
    from sharedpursuit.options import DEFAULTS
    names = ("numOrientations", "numScales", "numSquareFilters", "gaborAcross", "gaborAlong", "gaborWavelength",
             "surroundRatio")
    shape = {name: float(opts.get(name, DEFAULTS[name])) for name in names}
    shape["halfSizes"] = np.asarray(opts["halfSizes"], float)
    shape["squareHalfSizes"] = np.asarray(opts.get("squareHalfSizes", []), float)
    shape["barDirection"] = DEFAULTS["barDirection"]
    with pytest.raises(MemoryError) as err:
        _templatecore.template_core("filterBank", shape, with_pairs, outputs=3)
    assert err.value.identifier == "sharedPursuit:outOfMemory" and what in str(err.value)
    assert "more than the" in str(err.value)
