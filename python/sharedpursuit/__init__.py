"""The shared pursuit module from Python.

``shared_pursuit(*inputs)`` runs the same compiled pursuit as the MEX-file
sharedPursuit, on the same 28 inputs, with NumPy arrays in place of the
host's arrays and lists (or tuples) in place of its cells. See
``help(sharedpursuit.shared_pursuit)`` and docs/python.md.
"""

import numpy as np

from ._errors import NotEnoughMemoryError, SharedPursuitError, WriteFailedError
from . import _sharedpursuit
from .workload import read_workload, write_workload
from .learning import learn
from .templates import template, save_template, load_template, background_set
from .detection import score, detect
from .drawing import pictures
from .photo_tables import detect_many, read_table
from .evaluation import evaluate
from .examples import example_images, demo

__all__ = ["learn", "template", "save_template", "load_template", "background_set", "score", "detect", "pictures", "evaluate", "detect_many", "read_table", "example_images", "demo",
           "shared_pursuit", "SharedPursuitError", "NotEnoughMemoryError", "WriteFailedError", "read_workload", "write_workload", "INPUT_ROLES",
           "WRITTEN_INPUTS"]

# The role of each of the 28 inputs, by number, as error messages name it.
INPUT_ROLES = _sharedpursuit.input_roles
# The numbers of the inputs the module writes in place.
WRITTEN_INPUTS = _sharedpursuit.written_inputs


def shared_pursuit(*inputs, outputs=2):
    """Learn a shared sketch from K images of one size.

    Pass after pass, picks the filter and position whose score, allowed to
    shift a little in position and orientation in each image, is largest
    summed over the images; draws it into the sketches and reconstructions,
    explains it away from each image's responses, and prints one line per
    pass on sys.stdout::

        count:  (num = filter   x = row   y = col) --> average score

    inputs: the 28 inputs of the MEX-file, in its order (numbered from 0;
    K images, M filters, S = floor((1 + M) / numOrientations); a map is a
    rows x cols float64 array, a window of half size w (2w + 1) x (2w + 1),
    h(m) = round half up of half_sizes[m]; W: written in place):

        0  K                      1  M
        2  numOrientations        3  numSquareFilters (the last filters)
        4  W list of K*M sine-response maps, element k + m*K
        5  W list of K*M cosine-response maps
        6  W list of K*M score maps (zeroed where explained away)
        7-10  lists of M*M pair windows sin.sin, sin.cos, cos.sin, cos.cos,
              element m + m2*M of half size h(m) + h(m2)
        11 the M half sizes       12, 13  rows, cols
        14-16 lists of M windows: sine kernels, cosine kernels, sketch
              templates (half size h(m))
        17 W common sketch map    18 W list of S + 1 common scale sketches
        19 W list of K reconstructions
        20 W list of K*(S + 1) image scale sketches, element q + k*(S + 1)
        21 W list of K image sketches
        22 L, half range of the position shift
        23 J, half range of the orientation shift
        24 maxSelections  25 overlapThreshold  26 saturation T (not 0)
        27 stopThreshold on the average score per image

    Every written map (W) must be a Fortran-ordered, aligned, writeable
    float64 array with its own memory (numpy.zeros((rows, cols), order='F')):
    the module writes its buffer in place, and refuses a C-ordered or strided
    one (sharedPursuit:notWritableInPlace) and one that shares memory with
    another input (sharedPursuit:sharedData). Inputs that are only read may
    come in any layout (they are copied into Fortran order when needed);
    scalars may be Python numbers or NumPy scalars. A cell may also be a
    NumPy object array, read in column-major order; None stands for an
    unset input or cell element.

    outputs: like nargout of the MEX-file. 2 (default) returns
    (selections, matches), 1 returns selections, 0 returns None (the commit
    log is not kept):
        selections  N x 4: per committed element the filter (0-based), row,
                    column and the average score printed for it
        matches     N x 3 x K: matches[n, :, k] the filter, row and column
                    of the n-th element as matched in image k

    Errors: SharedPursuitError for a call that breaks the contract (its
    ``identifier`` is sharedPursuit:<reason>, as in the MEX-file: nothing is
    written); MemoryError (identifier sharedPursuit:outOfMemory) when a work
    table cannot be allocated; KeyboardInterrupt (identifier
    sharedPursuit:interrupted) on Ctrl-C, the arrays then holding exactly
    the passes committed so far, as if maxSelections had stopped the run
    there. The GIL is released while the pursuit runs; calls from several
    threads run one at a time. SHAREDPURSUIT_THREADS (environment) sets the
    number of threads, as for the MEX-file.
    """
    return _sharedpursuit.shared_pursuit(*_without_large_copies(inputs), outputs=outputs)


# The inputs the module reads as one number (its first element).
SCALAR_INPUTS = (0, 1, 2, 3, 12, 13, 22, 23, 24, 25, 26, 27)


def _copy_bytes(a):
    """The bytes the binding copies to hand a read-only array to the module:
    a float64 array not already Fortran-ordered, aligned and native."""
    if not isinstance(a, np.ndarray) or a.dtype.kind != "f" or a.dtype.itemsize != 8:
        return 0.0
    if a.flags.f_contiguous and a.flags.aligned and a.dtype.isnative:
        return 0.0
    return 8.0 * a.size


def _without_large_copies(inputs):
    """The inputs as the module is given them: a scalar input given as a
    larger array passes only its first element (the one the module reads,
    so a broadcast view of a huge shape is never copied), and the copies
    the other inputs need into Fortran order are counted first and refused
    (sharedPursuit:notEnoughMemory, naming the largest) when they would not
    fit in the memory this process can use."""
    from .options import bytes_text, free_memory
    out = list(inputs)
    total, largest, which = 0.0, 0.0, None
    for i, v in enumerate(out):
        if i in SCALAR_INPUTS and isinstance(v, np.ndarray) and v.dtype.kind in "iuf" and v.size > 1:
            out[i] = v[(slice(0, 1),) * v.ndim]
            continue
        if i in WRITTEN_INPUTS:
            continue
        parts = v.ravel(order="K") if isinstance(v, np.ndarray) and v.dtype == object else \
            (v if isinstance(v, (list, tuple)) else [v])
        need = sum(_copy_bytes(a) for a in parts)
        total += need
        if need > largest:
            largest, which = need, i
    if total > 0:
        available, source = free_memory()
        if total > 0.9 * available:
            raise NotEnoughMemoryError("sharedPursuit:notEnoughMemory",
                                       f"input {which} ({INPUT_ROLES[which]}): copying it into Fortran order needs "
                                       f"{bytes_text(largest)} ({bytes_text(total)} for every input to copy), more "
                                       f"than 90% of the {bytes_text(available)} of {source}: give Fortran-ordered "
                                       f"float64 arrays (numpy.asfortranarray), which are not copied")
    return out
