"""The module's argument checks from Python: each broken call is the valid
call with one change and must raise SharedPursuitError with the module's
identifier, naming the input, before anything is written; and how Python
objects are presented to the module (layouts written in place or refused,
read-only inputs in any layout, scalars as Python numbers)."""

import io
import contextlib
import threading

import numpy as np
import pytest

import sharedpursuit as sp
from problems import copy_inputs, table_problem, whole_run_problem

nan, inf = float("nan"), float("inf")


def setter(i, value):
    def change(p):
        p[i] = value
    return change


def set_element(i, e, value):
    def change(p):
        p[i][e] = value
    return change


def first(i, count):
    def change(p):
        p[i] = p[i][:count]
    return change


def half_size(e, value):
    def change(p):
        p[11][e] = value
    return change


def same_array_twice(p):
    p[21][1] = p[21][0]


def view_of_another(p):
    p[19][0] = p[17][:, :]


# name, change, identifier reason, part of the message
BROKEN_CALLS = [
    ("27 inputs", lambda p: p.pop(), "notEnoughInputs", "27 inputs given, expected 28 (numbered 0 ... 27)"),
    ("None input", setter(9, None), "missingInput", "input 9 (pair windows cos-sin): no array given"),
    ("K a list", setter(0, [np.array(2.0)]), "notNumericScalar", "input 0 (number of images K): a 1x1 cell"),
    ("rows complex", setter(12, 1 + 2j), "notNumericScalar", "input 12 (rows): a 1x1 complex double array"),
    ("stopThreshold empty", setter(27, np.zeros((0, 0))), "notNumericScalar", "input 27 (stopThreshold): a 0x0"),
    ("maxSelections True", setter(24, True), "notNumericScalar", "input 24 (maxSelections): a 1x1 logical array"),
    ("J a string", setter(23, "1"), "notNumericScalar", "input 23 (orientationJitter J): a 1x1 char array"),
    ("cols a dict", setter(13, {"cols": 7}), "notNumericScalar", "input 13 (cols): a 1x1 struct"),
    ("K NaN", setter(0, nan), "notRoundable", "input 0 (number of images K): NaN"),
    ("cols Inf", setter(13, inf), "notRoundable", "input 13 (cols): Inf"),
    ("K 0.4", setter(0, 0.4), "badValue", "input 0 (number of images K): 0.4 (rounds to 0), expected K >= 1"),
    ("J numOrientations + 1", setter(23, np.int32(3)), "badValue",
     "input 23 (orientationJitter J): 3, expected 0 <= J <= numOrientations = 2"),
    ("saturation -0", setter(26, -0.0), "badValue", "expected a saturation T other than 0"),
    ("half sizes float32", lambda p: p.__setitem__(11, p[11].astype(np.float32)), "notRealDouble",
     "input 11 (half sizes): a 5x1 single array"),
    ("four half sizes", lambda p: p.__setitem__(11, p[11][:4].copy()), "tooFewElements",
     "input 11 (half sizes): 4 values, expected at least M = 5"),
    ("half size NaN", half_size(2, nan), "notRoundable", "input 11 (half sizes), element 2 (filter 2): NaN"),
    ("no square filter", setter(3, 0), "incompleteGroups", "oriented filter 4, the last of the"),
    ("maps of 2.5e9 values", lambda p: p.__setitem__(slice(12, 14), [50000, 50000]), "tooLarge",
     "inputs 12, 13 (rows, cols): 50000 x 50000 = 2500000000 values per map"),
    ("responses an array", setter(4, np.zeros((6, 7), order="F")), "notCell",
     "input 4 (sine responses): a 6x7 double array, expected a cell of K x M = 10 maps"),
    ("one reconstruction", first(19, 1), "tooFewElements",
     "input 19 (reconstructions): a cell of 1 element, expected at least K = 2 maps"),
    ("None score map", set_element(6, 3, None), "missingElement",
     "input 6 (score maps), element 3 (image 1, filter 1): unset (null) element"),
    ("int32 pair window", set_element(7, 6, np.zeros((1, 1), dtype=np.int32)), "notRealDouble",
     "input 7 (pair windows sin-sin), element 6 (filter 1, other filter 1): a 1x1 int32 array"),
    ("float32 score map", set_element(6, 0, np.zeros((6, 7), dtype=np.float32, order="F")), "notRealDouble",
     "input 6 (score maps), element 0 (image 0, filter 0): a 6x7 single array"),
    ("complex image sketch", set_element(21, 1, np.zeros((6, 7), dtype=complex, order="F")), "notRealDouble",
     "input 21 (image sketches), element 1 (image 1): a 6x7 complex double array"),
    ("nested list as a kernel", set_element(14, 1, [np.zeros((3, 3))]), "notRealDouble",
     "input 14 (sine kernels), element 1 (filter 1): a 1x1 cell"),
    ("score map 6x6", set_element(6, 7, np.zeros((6, 6), order="F")), "wrongSize",
     "input 6 (score maps), element 7 (image 1, filter 3): 6x6 values, expected rows x cols = 6x7"),
    ("one image sketch twice", same_array_twice, "sharedData", "input 21 (image sketches), element 1"),
    ("reconstruction a view of the sketch", view_of_another, "sharedData",
     "input 19 (reconstructions), element 0 (image 0) shares its data with input 17 (common sketch)"),
    # Layouts a written map cannot be written in place in.
    ("C-ordered score map", set_element(6, 2, np.zeros((6, 7))), "notWritableInPlace",
     "input 6 (score maps), element 2 is a C-ordered float64 array of 6 x 7"),
    ("strided common sketch", setter(17, np.zeros((12, 7), order="F")[::2]), "notWritableInPlace",
     "input 17 (common sketch) is a non-contiguous float64 array of 6 x 7"),
    ("read-only reconstruction", set_element(19, 1, np.broadcast_to(np.zeros((1, 1)), (6, 7))), "notWritableInPlace",
     "input 19 (reconstructions), element 1 is a read-only float64 array of 6 x 7"),
    ("big-endian sine response", set_element(4, 0, np.zeros((6, 7), dtype=">f8", order="F")), "notWritableInPlace",
     "input 4 (sine responses), element 0 is a float64 array of the other byte order"),
    ("common sketch a list", setter(17, [0.0] * 42), "notWritableInPlace", "input 17 (common sketch) is a Python list"),
]


@pytest.mark.parametrize("name, change, reason, message", BROKEN_CALLS, ids=[c[0] for c in BROKEN_CALLS])
def test_broken_call_raises_the_module_error_and_writes_nothing(name, change, reason, message):
    p = table_problem()
    change(p)
    before = copy_inputs(p)
    with pytest.raises(sp.SharedPursuitError) as raised:
        sp.shared_pursuit(*p)
    error = raised.value
    assert error.identifier == "sharedPursuit:" + reason
    assert str(error).startswith(error.identifier + ": ")
    assert message in str(error)
    for i in sp.WRITTEN_INPUTS:
        a, b = (p[i], before[i]) if isinstance(p[i], list) else ([p[i]], [before[i]])
        assert all(not isinstance(x, np.ndarray) or x.tobytes() == y.tobytes() for x, y in zip(a, b))


def test_too_many_outputs_is_the_module_error():
    with pytest.raises(sp.SharedPursuitError, match="3 outputs requested") as raised:
        sp.shared_pursuit(*table_problem(), outputs=3)
    assert raised.value.identifier == "sharedPursuit:tooManyOutputs"


def run(p, outputs=2):
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        result = sp.shared_pursuit(*p, outputs=outputs)
    return result, text.getvalue()


def written_values(p):
    return [[a.tobytes(order="F") for a in p[i]] if isinstance(p[i], list) else p[i].tobytes(order="F")
            for i in sp.WRITTEN_INPUTS]


def test_read_only_inputs_in_any_layout_and_scalars_of_any_kind_give_the_same_run():
    reference = table_problem()
    (selections, matches), text = run(reference)
    assert selections.shape[0] > 0
    p = table_problem()
    for i in (7, 8, 9, 10, 14, 15, 16):  # windows: C-ordered, transposed views, read-only
        p[i] = [np.ascontiguousarray(w) if e % 3 == 0 else np.asfortranarray(w.T).T if e % 3 == 1
                else np.broadcast_to(w, w.shape) for e, w in enumerate(p[i])]
    p[11] = [1, 0, 0.6, 0, 1]                # half sizes as a list of numbers
    p[0], p[1], p[12] = np.int64(2), np.uint8(5), np.float32(6.0)
    p[7] = tuple(p[7])                        # a cell as a tuple
    p[8] = np.array(p[8] + [None], dtype=object)[:-1].reshape((5, 5), order="F")  # a cell as an object array
    (selections2, matches2), text2 = run(p)
    assert text2 == text
    assert selections2.tobytes() == selections.tobytes() and matches2.tobytes() == matches.tobytes()
    assert written_values(p) == written_values(reference)


def test_written_maps_are_the_callers_own_buffers():
    p = whole_run_problem()
    sketch = p[17]
    buffer = sketch.ctypes.data
    (selections, _), _ = run(p)
    assert p[17] is sketch and sketch.ctypes.data == buffer
    # Every committed position stamped into the caller's own array.
    for row, col in selections[:, 1:3].astype(int):
        assert sketch[row - 1, col - 1] == 1.0


def test_outputs_as_the_mex_file_returns_them():
    (selections, matches), text = run(whole_run_problem())
    assert selections.shape == (7, 4) and matches.shape == (7, 3, 1)
    assert selections.flags.f_contiguous and selections.dtype == np.float64
    assert np.array_equal(selections[:, :3], matches[:, :, 0])
    assert selections[0, :3].tolist() == [0, 1, 1] and selections[0, 3] == pytest.approx(np.tanh(0.9), rel=1e-14)
    one, _ = run(whole_run_problem(), outputs=1)
    assert one.tobytes() == selections.tobytes()
    none, text0 = run(whole_run_problem(), outputs=0)
    assert none is None and text0 == text


def test_calls_from_several_threads_run_one_at_a_time_with_the_same_results():
    (reference, _), _ = run(table_problem())
    results = [None] * 6
    problems = [table_problem() for _ in results]

    def call(n):
        results[n] = sp.shared_pursuit(*problems[n], outputs=1)

    with contextlib.redirect_stdout(io.StringIO()):
        threads = [threading.Thread(target=call, args=(n,)) for n in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert all(r is not None and r.tobytes() == reference.tobytes() for r in results)


def test_a_call_from_the_console_during_a_call_is_refused_and_the_running_call_goes_on():
    reference = whole_run_problem()
    (selections, _), text = run(reference)

    class CallingConsole(io.StringIO):
        nested = None

        def write(self, s):
            if self.nested is None:
                try:
                    sp.shared_pursuit(*whole_run_problem())
                    self.nested = "ran"
                except sp.SharedPursuitError as error:
                    self.nested = error.identifier
            return super().write(s)

    console = CallingConsole()
    p = whole_run_problem()
    with contextlib.redirect_stdout(console):
        selections2, _ = sp.shared_pursuit(*p)
    assert console.nested == "sharedPursuit:nestedCall"
    assert console.getvalue() == text
    assert selections2.tobytes() == selections.tobytes()
    assert written_values(p) == written_values(reference)
