"""Where the compiled module's console text (its progress lines) goes, per
thread.

The extensions write their console text, on the calling thread, to the
stream that target() names: the sink of the innermost capture() running on
that thread, or else sys.stdout. A call keeps its own progress this way
without replacing sys.stdout, which belongs to every thread of the process
(and, on a Dask worker, to every task of the worker)."""

import contextlib
import sys
import threading

_local = threading.local()


def target():
    """The stream for this thread's console text (None: nowhere)."""
    sink = getattr(_local, "sink", None)
    return sys.stdout if sink is None else sink


class Discard:
    """A sink that drops the text."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


@contextlib.contextmanager
def capture(sink):
    """While the block runs, the module's console text of this thread goes to
    sink (an object with write(text) and flush()); other threads are not
    affected, and the previous sink comes back when the block ends."""
    previous = getattr(_local, "sink", None)
    _local.sink = sink
    try:
        yield sink
    finally:
        _local.sink = previous
