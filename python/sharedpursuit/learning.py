"""Learning: images to one size, filtered, the module's 28 inputs, the shared
pursuit and its result (the Octave toolkit's spPrepare and spLearn)."""

import io
import re
import sys

import numpy as np

from . import _templatecore
from ._console import capture
from ._sharedpursuit import shared_pursuit
from .filters import filter_bank, filter_scores
from .images import common_size, normalise_stack, resize, working_size
from .options import check_options, from_python, size_options, sizes, table_defaults


def prepare(images, opts):
    """The 28 inputs of shared_pursuit for a set of images, the bank and the
    work record (images, names, rows, cols, inputSize, notices); opts is an
    Octave-named dict, checked here."""
    opts = check_options(opts)
    # The images are read and their size and memory checked, with the bank's
    # four pair tables counted (by the engine, as spPrepare counts them),
    # before the bank is made.
    imgs, names, notices = common_size(images, opts, pair_bytes=float(sizes("bank", size_options(opts))))
    bank = filter_bank(opts)
    K = len(imgs)
    input_size = imgs[0].shape
    work_size = working_size(input_size, opts)
    if work_size != input_size:
        imgs = [resize(img, work_size) for img in imgs]
    rows, cols = imgs[0].shape
    M = bank["numFilters"]
    S = bank["moduleNumScales"]
    stack = normalise_stack(np.stack(imgs, axis=2))
    imgs = [stack[:, :, k] for k in range(K)]
    # The maps come as the module's cells: element k + m * K.
    score, _, _, sine, cosine = filter_scores(stack, bank, opts, keep=True, layout="images", energies=False)

    zeros = lambda: np.zeros((rows, cols), order="F")
    inputs = [
        float(K), float(M), float(bank["numOrientations"]), float(bank["numSquareFilters"]),
        sine, cosine, score,
        bank["pairSinSin"], bank["pairSinCos"], bank["pairCosSin"], bank["pairCosCos"],
        bank["halfSizes"].reshape(1, -1) + 0.0, float(rows), float(cols),
        [np.asfortranarray(k) for k in bank["sineKernels"]], [np.asfortranarray(k) for k in bank["cosineKernels"]],
        [np.asfortranarray(k) for k in bank["templates"]],
        zeros(), [zeros() for _ in range(S + 1)], [zeros() for _ in range(K)],
        [zeros() for _ in range((S + 1) * K)], [zeros() for _ in range(K)],
        float(opts["L"]), float(opts["J"]), float(opts["maxSelections"]), float(opts["overlapThreshold"]),
        float(opts["saturation"]), float(opts["stopThreshold"]),
    ]
    work = {"images": imgs, "names": names, "numImages": K, "rows": rows, "cols": cols, "moduleNumScales": S,
            "inputSize": input_size, "notices": notices}
    return inputs, bank, work, opts


class _Progress:
    """The console sink of one learn call: keeps the module's text, and shows
    it on sys.stdout too when verbose."""

    def __init__(self, verbose):
        self._buffer = io.StringIO()
        self._verbose = verbose

    def write(self, text):
        self._buffer.write(text)
        if self._verbose and sys.stdout is not None:
            sys.stdout.write(text)
        return len(text)

    def flush(self):
        if self._verbose and sys.stdout is not None:
            sys.stdout.flush()

    def text(self):
        return self._buffer.getvalue()


def run_summary(progress, N, opts, K):
    """The line on how the run ended (spRunSummary)."""
    if N >= 1 and not (N < opts["maxSelections"]):
        return f"Stopped at maxSelections = {opts['maxSelections']:g}: {N} element{'s' if N != 1 else ''} kept."
    lines = [l for l in progress.split("\n") if l]
    score, token = float("nan"), None
    if lines:
        m = re.search(r"-->\s*(\S+)\s*$", lines[-1])
        if m:
            token = m.group(1)
            score = float(token)
    if N == 0:
        kept = "nothing selected, 0 elements kept"
    else:
        kept = (f"{N} element{'s' if N != 1 else ''} kept; the last progress line is that rejected pass, "
                f"not element {N + 1}")
    if score <= -1e10 / K * (1 - 1e-9):
        return (f"Stopped: no position is left where every filter fits with its search range (the line shows "
                f"the module's empty score {-1e10 / K:.0f}); {kept}.")
    if np.isnan(score):
        return f"Stopped: the best remaining average score is not a number; {kept}."
    line = (f"Stopped at the threshold: the best remaining average score {token} is not above stopThreshold = "
            f"{opts['stopThreshold']:g}; {kept}.")
    if N == 0:
        line += " Lower opts.stopThreshold to select elements."
    return line


@table_defaults("learning")
def learn(images, **options):
    """Learn a shared sketch from a set of images in one call (spLearn).

    images: a folder name (every file with an image extension, sorted by
    name), a list of grey or colour images (NumPy arrays) or a
    rows x cols x K array. They are made grey, brought to one size (image_size,
    or the first image's size shrunk so that its longer side is at most
    max_image_side; an image of another size is scaled to cover it and
    cropped about its centre), scaled up when their shorter side is below
    min_image_side, normalised, filtered with the filter bank and given to
    shared_pursuit.

    Options (the Octave toolkit's, spDefaultOptions, under snake_case
    names, from the options table both share; name (default): what it
    does; what it accepts):
    {options}

    Returns a dict: selections (N x 4: filter from 0, row, column from 1,
    average score), matches (N x 3 x K), num_selections, common_sketch,
    common_scale_sketches, image_sketches, image_scale_sketches
    ((S+1) x K object array), reconstructions, images (the normalised
    images filtered), residual_sine, residual_cosine, scores (K x M lists
    of maps after the pursuit), progress (the module's text), summary,
    notices, opts (the Octave-named options used), bank, names, rows, cols,
    input_size.
    """
    opts = check_options(from_python(options))
    # The tables a detection kept for its next call are given back: learning
    # needs the memory, and its check counts on it.
    _templatecore.template_core("release", outputs=1)
    inputs, bank, work, opts = prepare(images, opts)
    K, S, M = work["numImages"], work["moduleNumScales"], bank["numFilters"]
    header = (f"Pursuit over {K} images of {work['rows']} x {work['cols']} with {M} filters, one line per pass "
              f"(count:  (num = filter   x = row   y = column) --> average score per image):\n")
    progress = _Progress(opts["verbose"])
    if opts["verbose"]:
        sys.stdout.write(header)
    # The module's lines go to this call's own record (and, when verbose, on
    # to sys.stdout as it is when each is written); sys.stdout itself is
    # never replaced, so calls on other threads keep theirs.
    with capture(progress):
        selections, matches = shared_pursuit(*inputs)
    progress = progress.text()
    selections = np.asarray(selections)
    if selections.size == 0:
        selections = np.zeros((0, 4))
        matches = np.zeros((0, 3, K))
    N = selections.shape[0]
    r = {
        "selections": selections, "matches": np.asarray(matches), "num_selections": N,
        "common_sketch": inputs[17], "common_scale_sketches": inputs[18], "image_sketches": inputs[21],
        "image_scale_sketches": np.array(inputs[20] + [None], dtype=object)[:-1].reshape((S + 1, K), order="F"),
        "reconstructions": inputs[19], "images": work["images"],
        "residual_sine": inputs[4], "residual_cosine": inputs[5], "scores": inputs[6],
        "progress": progress, "summary": run_summary(progress, N, opts, K), "notices": work["notices"],
        "opts": opts, "bank": bank, "names": work["names"], "rows": work["rows"], "cols": work["cols"],
        "input_size": tuple(int(x) for x in work["inputSize"]),
    }
    if opts["verbose"]:
        print(r["summary"])
        print(f"{N} elements selected (filter numbers from 0, rows and columns from 1):")
        print("   n  filter  scale  orientation   row   col   score")
        for n in range(N):
            m = int(selections[n, 0])
            if bank["isSquare"][m]:
                kind = f"square {m - bank['numOrientations'] * bank['numScales']}"
                print(f"{n + 1:4d}  {m:6d}  {kind:<19s}  {int(selections[n, 1]):4d}  {int(selections[n, 2]):4d}  "
                      f"{selections[n, 3]:6.3f}")
            else:
                print(f"{n + 1:4d}  {m:6d}  {int(bank['slot'][m]):5d}  {bank['orientation'][m] * 180 / np.pi:8.1f} deg  "
                      f"{int(selections[n, 1]):4d}  {int(selections[n, 2]):4d}  {selections[n, 3]:6.3f}")
    return r
