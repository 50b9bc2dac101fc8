"""Shared helpers of the Python tests: the plain driver command and runs of
the module with its printed text captured."""

import contextlib
import io
import os
import subprocess

import pytest

import sharedpursuit as sp


def plain_driver():
    """The plainDriverRun command built beside the extension (ctest names it)."""
    path = os.environ.get("SHAREDPURSUIT_PLAIN_DRIVER")
    if not path or not os.path.exists(path):
        pytest.skip("SHAREDPURSUIT_PLAIN_DRIVER does not name the built plainDriverRun (run the tests via ctest)")
    return path


def run_plain(jobs):
    """Runs the plain driver on each (outputs, input file, output prefix)."""
    args = [plain_driver(), "run"]
    for outputs, path, prefix in jobs:
        args += [str(outputs), str(path), str(prefix)]
    subprocess.run(args, check=True)


@contextlib.contextmanager
def thread_count(n):
    before = os.environ.get("SHAREDPURSUIT_THREADS")
    os.environ["SHAREDPURSUIT_THREADS"] = str(n)
    try:
        yield
    finally:
        if before is None:
            del os.environ["SHAREDPURSUIT_THREADS"]
        else:
            os.environ["SHAREDPURSUIT_THREADS"] = before


def run_module(inputs, outputs=2):
    """(result, printed text, identifier of the error or None)."""
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        try:
            return sp.shared_pursuit(*inputs, outputs=outputs), text.getvalue(), None
        except sp.SharedPursuitError as error:
            return None, text.getvalue(), error.identifier
