"""Workload files: the 28 inputs of one call, as bench/writeWorkload.m writes
them and the C++ benchmark reads them (format in bench/workloadFile.h):
little-endian "SPWL", uint32 version 1, uint32 count, then per input either
uint32 0, uint32 rows, uint32 cols and rows*cols float64 (column-major), or
uint32 1, uint32 count and that many numeric arrays."""

import os
import struct

import numpy as np

from ._errors import SharedPursuitError

_NUMERIC, _CELL = 0, 1


class WorkloadError(SharedPursuitError, ValueError):
    """A file that is not a workload file (sharedPursuit:badWorkload)."""

    def __init__(self, message):
        super().__init__("sharedPursuit:badWorkload", message)


def _read_word(f):
    data = f.read(4)
    if len(data) != 4:
        raise WorkloadError("workload file: truncated")
    return struct.unpack("<I", data)[0]


def _read_numeric(f):
    if _read_word(f) != _NUMERIC:
        raise WorkloadError("workload file: cell element is not a numeric array")
    rows, cols = _read_word(f), _read_word(f)
    # The values must be in the file: a corrupt count allocates nothing.
    here = f.tell()
    left = os.fstat(f.fileno()).st_size - here
    if 8 * rows * cols > left:
        raise WorkloadError(f"workload file: truncated data ({rows} x {cols} values announced, {left} bytes left)")
    values = np.fromfile(f, dtype="<f8", count=rows * cols)
    if values.size != rows * cols:
        raise WorkloadError("workload file: truncated data")
    return values.astype(np.float64, copy=False).reshape((rows, cols), order="F")


def read_workload(path):
    """The inputs of a workload file, ready for shared_pursuit(*inputs).

    Every numeric input is a Fortran-ordered float64 array of its own (rows x
    cols as written), every cell a list of them.
    """
    if not isinstance(path, (str, os.PathLike)) or not os.path.isfile(path):
        raise WorkloadError(f"workload file: no file {path!r}")
    with open(path, "rb") as f:
        if f.read(4) != b"SPWL":
            raise WorkloadError(f"workload file: not a workload file: {path}")
        if _read_word(f) != 1:
            raise WorkloadError("workload file: unknown version")
        inputs = []
        for _ in range(_read_word(f)):
            kind = _read_word(f)
            if kind == _CELL:
                inputs.append([_read_numeric(f) for _ in range(_read_word(f))])
            elif kind == _NUMERIC:
                f.seek(-4, 1)
                inputs.append(_read_numeric(f))
            else:
                raise WorkloadError("workload file: unknown entry kind")
    return inputs


def _numeric(value, where):
    """value as a float64 array the file can hold (real numbers or bools, at
    most 2^32 - 1 rows and columns); WorkloadError naming where otherwise."""
    from .options import value_text
    try:
        a = np.asarray(value)
    except (ValueError, TypeError):
        a = None
    if a is None or a.dtype.kind not in "biuf" or value is None:
        raise WorkloadError(f"write_workload: {where} = {value_text(value)} is not accepted: it must be real numbers "
                            f"(a number or an array) or, for a cell, a list of them")
    rows = a.shape[0] if a.ndim > 0 else 1
    cols = a.size // rows if rows else 0
    if max(rows, cols) > 2 ** 32 - 1:
        raise WorkloadError(f"write_workload: {where} is {rows} x {cols}, more than 4294967295 on a side")
    return a.astype(np.float64, copy=False), rows, cols


def _write_numeric(f, checked):
    a, rows, cols = checked
    f.write(struct.pack("<III", _NUMERIC, rows, cols))
    f.write(a.ravel(order="F").astype("<f8", copy=False).tobytes())


def write_workload(path, inputs):
    """Writes inputs (numbers, arrays and lists of arrays) as a workload file.
    Arrays of more than two dimensions are written as rows x (all the rest).
    Every input is checked before the file is opened (WorkloadError,
    sharedPursuit:badWorkload, naming it); a file that cannot be written is
    sharedPursuit:writeFailed, and no part of it is left."""
    from ._errors import WriteFailedError
    if not isinstance(inputs, (list, tuple)):
        raise WorkloadError("write_workload: inputs must be a list of the inputs")
    checked = []
    for i, value in enumerate(inputs):
        if isinstance(value, (list, tuple)):
            checked.append([_numeric(v, f"input {i}, element {j}") for j, v in enumerate(value)])
        else:
            checked.append(_numeric(value, f"input {i}"))
    try:
        with open(path, "wb") as f:
            f.write(b"SPWL" + struct.pack("<II", 1, len(checked)))
            for value in checked:
                if isinstance(value, list):
                    f.write(struct.pack("<II", _CELL, len(value)))
                    for element in value:
                        _write_numeric(f, element)
                else:
                    _write_numeric(f, value)
    except OSError as err:
        if os.path.isfile(path):
            os.remove(path)
        raise WriteFailedError("sharedPursuit:writeFailed", f"write_workload: cannot write {path!r}: {err}") from None
