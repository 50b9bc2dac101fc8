"""The package's options come from the compiled options table: the defaults
of learn, detect and template are the table's, their help lists it, and the
hostile values of tests/data/optionRefusals.txt (read by the Octave tests
too) are refused naming the option, the value and what the table says is
accepted."""

import inspect
import pathlib

import numpy as np
import pytest

import sharedpursuit as sp
from sharedpursuit import options
from sharedpursuit._errors import SharedPursuitError

CASES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "optionRefusals.txt"


def parse_value(text):
    """A value of the shared table: a number, 'text', [numbers], true, false,
    a complex number or {}."""
    def number(x):
        return complex(x.replace("i", "j")) if x.endswith("i") else float(x)
    if text in ("true", "false"):
        return text == "true"
    if text == "{}":
        return {}
    if text.startswith("'"):
        return text[1:-1]
    if text.startswith("["):
        return [number(x) for x in text[1:-1].split()]
    return number(text)


def shared_cases():
    rows = []
    for line in CASES.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            rows.append(tuple(part.strip() for part in line.split("|")))
    return rows


@pytest.fixture(scope="module")
def learned():
    images, _ = sp.example_images(4, 64, 64, 1)
    result = sp.learn(images, verbose=False, max_selections=12)
    return images, result, sp.template(result)


def test_the_defaults_are_the_tables():
    learning = options.ROWS["learning"]
    assert list(options.DEFAULTS) == list(learning)
    assert options.DEFAULTS["halfSizes"] == [5, 8] and options.DEFAULTS["verbose"] is True
    assert options.DEFAULTS["barDirection"] == "normal" and options.DEFAULTS["imageSize"] == []
    checked = options.check_options({})
    for name, row in learning.items():
        assert options.snake_name(name) == row.python_name
        if row.kind in ("wholeNumber", "number"):
            assert checked[name] == row.default, name
    # The keyword defaults of detect and template are the table's, as a
    # Python caller writes them ([] and '' as None).
    for function, group in ((sp.detect, "detection"), (sp.template, "template")):
        rows = {r.python_name: r for r in options.ROWS[group].values()}
        params = inspect.signature(function).parameters
        taken = [p for p in params if p in rows]
        assert len(taken) >= 5, function.__name__
        for p in taken:
            assert params[p].default == options.python_default(rows[p]), (function.__name__, p)
    assert inspect.signature(sp.detect).parameters["file"].default is None
    assert inspect.signature(sp.template).parameters["mining_rounds"].default == 2
    assert inspect.signature(sp.template).parameters["negatives"].default == "background"


def test_the_help_lists_the_table():
    # learn takes **options: its docstring lists every learning option;
    # detect's, the options it takes; each with the table's default and range.
    for function, group in ((sp.learn, "learning"), (sp.detect, "detection")):
        params = inspect.signature(function).parameters
        for row in options.ROWS[group].values():
            if group == "learning" or row.python_name in params:
                line = f"{row.python_name} ({row.default_text}): {row.help}; {row.accepted}."
                assert line in function.__doc__, (function.__name__, line)
    assert "{options}" not in sp.learn.__doc__
    assert "num_orientations (8): orientations per scale" in sp.learn.__doc__
    assert "half_sizes ([5, 8])" in sp.learn.__doc__ and "image_size (None)" in sp.learn.__doc__


def test_a_parameter_the_table_does_not_know_is_an_error_at_import():
    with pytest.raises(TypeError, match="not a detection option"):
        @options.table_defaults("detection")
        def f(threshold=options.TABLE_DEFAULT, thresold=options.TABLE_DEFAULT):
            pass


@pytest.mark.parametrize("group, name, text, words", shared_cases())
def test_shared_refusals(learned, group, name, text, words):
    images, result, template = learned
    row = options.ROWS[group][name]
    value = parse_value(text)
    call = {"learning": lambda: sp.learn(images, **{row.python_name: value}),
            "detection": lambda: sp.detect(template, images[0], **{row.python_name: value}),
            "template": lambda: sp.template(result, **{row.python_name: value})}[group]
    with pytest.raises(SharedPursuitError) as e:
        call()
    assert e.value.identifier == "sharedPursuit:badOption"
    expected = f"{row.python_name} = {options.value_text(value)} is not accepted: it must be {row.accepted}"
    assert str(e.value).endswith(expected), str(e.value)
    assert words in str(e.value)


def test_every_option_has_a_shared_refusal():
    named = {(g, n) for g, n, _, _ in shared_cases()}
    python_takes = set(inspect.signature(sp.template).parameters) | set(inspect.signature(sp.detect).parameters)
    for row in options.TABLE:
        if row.kind == "images" or (row.group != "learning" and row.python_name not in python_takes):
            continue
        assert (row.group, row.name) in named, row.name


def test_values_are_checked_as_their_kind_not_their_python_type():
    # A bool is no number, a list holding one no list of numbers; NumPy
    # numbers and one-element arrays are numbers; a path is a file name.
    for bad in ({"numOrientations": True}, {"halfSizes": [True, 8]}, {"halfSizes": np.array([True, False])},
                {"imageSize": (1e9, 1e9)}, {"L": 10 ** 400}, {"stopThreshold": b"3"}):
        with pytest.raises(SharedPursuitError, match="is not accepted"):
            options.check_options(bad)
    o = options.check_options({"numOrientations": np.int32(4), "J": np.array([2.0]), "halfSizes": (3, 4),
                               "stopThreshold": 10 ** 30, "verbose": np.bool_(False), "imageSize": np.array([80, 90])})
    assert o["numOrientations"] == 4 and o["J"] == 2 and o["halfSizes"] == [3.0, 4.0]
    assert o["verbose"] is False and o["imageSize"] == [80.0, 90.0] and o["stopThreshold"] == 1e30
    assert options.check_detect_options(file=pathlib.Path("out.png"))[0] is None
    with pytest.raises(SharedPursuitError, match="score_maps = 2"):
        options.check_detect_options(score_maps=2)
