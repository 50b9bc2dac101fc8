"""The Python host's services, each against a real process: Ctrl-C (a real
SIGINT) during a running call, an allocation refused under a lowered
address-space limit, progress lines reaching a pipe while the call runs,
the GIL released while the engine runs, and the printed text and written
arrays equal to those of the Octave MEX-file on the same inputs."""

import os
import queue
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import sharedpursuit as sp
from conftest import plain_driver, run_module, thread_count
from problems import whole_run_problem

PYTHON = sys.executable


def synthetic_file(tmp_path, name, *fields):
    path = tmp_path / f"{name}.spwl"
    subprocess.run([plain_driver(), "synthetic", *map(str, fields), str(path)], check=True)
    return path


def child(script, *args, **kwargs):
    """A Python process running script, its stdout and stderr on one pipe."""
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    env.update(kwargs.pop("env", {}))
    return subprocess.Popen([PYTHON, "-c", textwrap.dedent(script), *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=env)


class Lines:
    """The lines of a child's output as they arrive."""

    def __init__(self, process):
        self.seen, self.queue = [], queue.Queue()
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line)
        self.queue.put(None)

    def wait_for(self, prefix, seconds):
        deadline = time.monotonic() + seconds
        for line in self.seen:
            if line.startswith(prefix):
                return line
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        return None

    def text(self):
        return "".join(self.seen)


LONG_CALL = """
    import io, sys
    import numpy as np
    import sharedpursuit as sp

    class Tee:
        def __init__(self, out):
            self.out, self.copy = out, io.StringIO()
        def write(self, s):
            self.copy.write(s)
            return self.out.write(s)
        def flush(self):
            self.out.flush()

    def long_inputs():
        p = sp.read_workload(sys.argv[1])
        p[24], p[27] = 1e12, -1.0   # every pass commits, until interrupted
        return p

    def bits(p):
        # Every input but maxSelections, the one the two calls differ in.
        return [[a.tobytes() for a in x] if isinstance(x, list) else np.asarray(x).tobytes()
                for i, x in enumerate(p) if i != 24]

    p = long_inputs()
    tee = Tee(sys.stdout)
    sys.stdout = tee
    print("calling", flush=True)
    try:
        sp.shared_pursuit(*p)
        result = "none"
    except KeyboardInterrupt as error:
        result = getattr(error, "identifier", "no identifier")
        message = str(error)
    sys.stdout = tee.out
    passes = int(tee.copy.getvalue().splitlines()[-1].split(":")[0])
    print("result", result, passes, flush=True)
    print("message", message, flush=True)
    reference = long_inputs()
    reference[24] = float(passes)
    sys.stdout = io.StringIO()
    sp.shared_pursuit(*reference)
    sys.stdout = tee.out
    print("consistent", int(bits(p) == bits(reference)), flush=True)
    print("calling again", flush=True)
    sys.stdout = io.StringIO()
    try:
        sp.shared_pursuit(*long_inputs())
        again = "none"
    except KeyboardInterrupt as error:
        again = error.identifier
    sys.stdout = tee.out
    print("second", again, flush=True)
"""


def test_sigint_ends_the_call_as_keyboard_interrupt_with_consistent_arrays(tmp_path):
    path = synthetic_file(tmp_path, "long", 8, 64, 64, 8, 3, 5, 10, 12, 5)
    process = child(LONG_CALL, path, env={"SHAREDPURSUIT_THREADS": "4"})
    lines = Lines(process)
    try:
        assert lines.wait_for("calling", 60), lines.text()
        # Progress reaches the pipe while the call runs.
        assert lines.wait_for("1:  (num", 60), lines.text()
        time.sleep(0.5)
        start = time.monotonic()
        process.send_signal(signal.SIGINT)
        result = lines.wait_for("result", 10)
        latency = time.monotonic() - start
        assert result, lines.text()[-2000:]
        _, identifier, passes = result.split()
        assert identifier == "sharedPursuit:interrupted" and int(passes) >= 2
        assert latency < 2.0
        assert "interrupted: the arrays hold every pass committed before the interrupt" in lines.wait_for("message", 5)
        assert lines.wait_for("consistent", 300) == "consistent 1\n", lines.text()[-3000:]
        assert lines.wait_for("calling again", 30)
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        assert lines.wait_for("second", 10) == "second sharedPursuit:interrupted\n"
        assert process.wait(30) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


PENDING_AT_FLUSH = """
    import io, os, signal, sys, threading, time
    import numpy as np
    import sharedpursuit as sp
    sys.path.insert(0, sys.argv[1])
    from problems import whole_run_problem

    def bits(p):
        return [[a.tobytes() for a in x] if isinstance(x, list) else np.asarray(x).tobytes() for x in p]

    reference = whole_run_problem()
    sys.stdout, out = io.StringIO(), sys.stdout
    sp.shared_pursuit(*reference)
    expected, sys.stdout = sys.stdout.getvalue(), out

    # The main thread gives up the GIL only where it blocks.
    sys.setswitchinterval(60)
    main = threading.get_ident()
    held, state = threading.Event(), {"armed": False}

    class Recorder:
        def __init__(self):
            self.text = {}
        def write(self, s):
            me = threading.get_ident()
            if me != main and not held.is_set():
                # Inside the other thread's call, which holds the module:
                # once the main thread's call waits for it, Ctrl-C.
                held.set()
                while not state["armed"]:
                    time.sleep(0.001)
                os.kill(os.getpid(), signal.SIGINT)
            self.text[me] = self.text.get(me, "") + s
            return len(s)
        def flush(self):
            pass

    recorder = Recorder()
    sys.stdout = recorder
    other = threading.Thread(target=lambda: sp.shared_pursuit(*whole_run_problem()))
    other.start()
    held.wait()
    p = whole_run_problem()
    state["armed"] = True
    try:
        sp.shared_pursuit(*p)
        result = "none"
    except KeyboardInterrupt as error:
        result = getattr(error, "identifier", "KeyboardInterrupt")
    other.join()
    sys.stdout = out
    print("result", result)
    print("text", int(recorder.text.get(main) == expected), int(recorder.text.get(other.ident) == expected))
    print("arrays", int(bits(p) == bits(reference)))
"""


def test_a_signal_pending_when_progress_is_written_leaves_the_text_whole():
    # The signal is caught while the call waits for another thread's call,
    # so its handler has not run when the call ends and writes its progress
    # (a run this short asks for signals only there).
    process = child(PENDING_AT_FLUSH, os.path.dirname(__file__), env={"SHAREDPURSUIT_THREADS": "2"})
    out, _ = process.communicate(timeout=120)
    assert "result KeyboardInterrupt\n" in out, out
    assert "text 1 1\n" in out and "arrays 1\n" in out, out


OUT_OF_MEMORY = """
    import resource, sys
    import numpy as np
    import sharedpursuit as sp
    sys.path.insert(0, sys.argv[1])
    from problems import whole_run_problem

    R = C = 2000
    pattern = lambda: np.asfortranarray((np.arange(R * C) * 7919 % 1000).reshape((R, C), order="F") / 1000)
    p = whole_run_problem()
    p[4], p[5], p[6] = [pattern()], [np.zeros((R, C), order="F")], [pattern()]
    p[12], p[13], p[24] = float(R), float(C), 5.0
    p[17] = np.zeros((R, C), order="F")
    p[18] = [np.zeros((R, C), order="F") for _ in range(3)]
    p[19] = [np.zeros((R, C), order="F")]
    p[20] = [np.zeros((R, C), order="F") for _ in range(3)]
    p[21] = [np.zeros((R, C), order="F")]
    # Checks that need no room once the limit is set: sums and counts.
    sums = lambda: [(float(x.sum()), int(np.count_nonzero(x)))
                    for i in sp.WRITTEN_INPUTS for x in (p[i] if isinstance(p[i], list) else [p[i]])]
    before = sums()
    small = whole_run_problem()
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    # Room for the call's own bookkeeping, not for its work tables.
    limit = used + 48 * 1024 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        sp.shared_pursuit(*p)
        print("error none")
    except MemoryError as error:
        print("error", getattr(error, "identifier", "no identifier"))
        print("message", error)
    print("unchanged", int(sums() == before))
    import io
    sys.stdout, out = io.StringIO(), sys.stdout
    selections, _ = sp.shared_pursuit(*small)
    sys.stdout = out
    print("further", "ok" if selections.shape == (7, 4) else "wrong")
"""


def test_a_refused_allocation_is_a_memory_error_with_the_module_message():
    process = child(OUT_OF_MEMORY, os.path.dirname(__file__), env={"SHAREDPURSUIT_THREADS": "2"})
    out, _ = process.communicate(timeout=300)
    assert "error sharedPursuit:outOfMemory\n" in out, out
    assert "message sharedPursuit:outOfMemory: out of memory: could not allocate " in out, out
    assert "unchanged 1\n" in out and "further ok\n" in out, out


def test_the_gil_is_released_while_the_engine_runs(tmp_path):
    workload = synthetic_file(tmp_path, "gil", 8, 96, 96, 8, 3, 5, 400, 12, 5)
    counted, running = [0], threading.Event()

    def count():
        running.set()
        while running.is_set():
            counted[0] += 1

    def counting_while(wait):
        """(seconds, counts of the counting thread, result) of wait() run here."""
        before, start = counted[0], time.monotonic()
        result = wait()
        return time.monotonic() - start, counted[0] - before, result

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    # One call takes 0.1-0.2 s on a fast, idle machine: it is made again (on
    # fresh inputs, as they are written in place) until 0.5 s of calls have
    # been counted through, so that the count measures the engine's time and
    # not a few progress lines. The counting thread's pace beside a thread
    # that sleeps (the GIL free) is measured before and after the calls.
    seconds, during, calls = 0.0, 0, 0
    try:
        alone = [counting_while(lambda: time.sleep(0.1))[:2]]
        while seconds < 0.5:
            p = sp.read_workload(workload)
            p[27] = -1.0  # every pass commits: 400 passes
            with thread_count(2):
                took, n, (_, text, error) = counting_while(lambda: run_module(p, outputs=0))
            seconds, during, calls = seconds + took, during + n, calls + 1
            assert error is None and text.count("\n") == 400
        alone.append(counting_while(lambda: time.sleep(0.1))[:2])
    finally:
        running.clear()
        counter.join()
    free = sum(n for _, n in alone) / sum(t for t, _ in alone)
    # The counting thread ran through the calls, not only at their progress
    # lines: it kept 0.4 to 1 of its free pace (on a busy machine to an idle
    # one), where a build holding the GIL through the engine left it 0.08
    # (still over a million counts a second, from the progress lines alone).
    assert during > 100000 * seconds and during > 0.2 * free * seconds, (calls, seconds, during, free)


OCTAVE_RUN = r"""
function octaveRun(inFile, outFile, textFile)
  in = readWorkload(inFile);
  text = evalc('sharedPursuit(in{:});');
  fid = fopen(textFile, 'w');
  fwrite(fid, text);
  fclose(fid);
  writeWorkload(outFile, in);
end
"""


def test_progress_text_and_arrays_equal_the_octave_mex_files(tmp_path):
    mex_folder = os.environ.get("SHAREDPURSUIT_MEX_FOLDER", "")
    if not shutil.which("octave-cli") or not os.path.exists(os.path.join(mex_folder, "sharedPursuit.mex")):
        pytest.skip("octave-cli or the built sharedPursuit.mex (SHAREDPURSUIT_MEX_FOLDER) is missing")
    bench = os.path.join(os.path.dirname(__file__), "..", "..", "bench")
    (tmp_path / "octaveRun.m").write_text(OCTAVE_RUN)
    whole = tmp_path / "whole.spwl"
    sp.write_workload(whole, whole_run_problem())
    cases = [whole, synthetic_file(tmp_path, "realistic", 4, 56, 48, 8, 3, 5, 25, 20, 11)]
    calls = "; ".join(f"octaveRun('{c}', '{c}.octave', '{c}.txt')" for c in cases)
    subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval",
                    f"addpath('{tmp_path}'); addpath('{mex_folder}'); addpath('{bench}'); {calls}"],
                   check=True, timeout=300)
    for case in cases:
        p = sp.read_workload(case)
        _, text, error = run_module(p, outputs=0)
        assert error is None
        assert text == (tmp_path / f"{case.name}.txt").read_text()
        assert text.count("\n") > 5
        octave = sp.read_workload(f"{case}.octave")
        for i in range(28):
            ours = p[i] if isinstance(p[i], list) else [p[i]]
            theirs = octave[i] if isinstance(octave[i], list) else [octave[i]]
            assert [a.tobytes(order="F") for a in ours] == [a.tobytes(order="F") for a in theirs], i
