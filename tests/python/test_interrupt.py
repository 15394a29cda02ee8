"""Ctrl-C: a real SIGINT to a Python process running each kind of run stops
it at its next safe point, and the KeyboardInterrupt carries the result;
Python code of the run that does not return gets the KeyboardInterrupt
raised inside it, and a second SIGINT ends the wait at once."""

import math
import select
import signal
import subprocess
import sys
import time

import pytest

from conftest import LONG_PROBLEM

# Twenty variables: every kind of run below takes far longer than the test.
CHILD = r'''
import sys, time
import numpy as np
import cutbox

mode = sys.argv[1]

def slow(x):
    time.sleep(0.0005)
    return float(np.dot(x, x))

def slow_rows(X):
    time.sleep(0.02)
    return (X * X).sum(axis=1)

problem = (np.zeros(20), np.full(20, 10), np.ones(20), 100)
print("running", flush=True)
try:
    if mode == "search":
        cutbox.maximize(slow, *problem)
    elif mode == "built-in objective":
        cutbox.maximize(None, *problem)
    elif mode == "exact":
        cutbox.maximize(slow, *problem, exact=True, threads=4)
    elif mode == "vectorized":
        cutbox.maximize(slow_rows, *problem, exact=True, vectorized=True)
    else:
        cutbox.solve_file(sys.argv[2], sys.argv[3])
except KeyboardInterrupt as e:
    r = e.result
    print("interrupted", r.status, r.stopped, r.x.size, flush=True)
    sys.exit(0)
print("finished", flush=True)
'''

# The run and the size of the best point it has when the interrupt comes.
# Each call of the objective returns well within the 50 ms a call may go on
# after a Ctrl-C, so that the run ends at its next safe point with its best
# point.
MODES = [("search", 20), ("built-in objective", 20), ("exact", 20), ("vectorized", 20), ("file", 20)]


@pytest.mark.parametrize("mode, size", MODES, ids=[m[0] for m in MODES])
def test_sigint_stops_the_run_and_raises_keyboard_interrupt(tmp_path, mode, size):
    (tmp_path / "SYSIN.QPL").write_text(LONG_PROBLEM, newline="")
    child = subprocess.Popen([sys.executable, "-c", CHILD, mode, str(tmp_path / "SYSIN.QPL"),
                              str(tmp_path / "RESULT.QPL")], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        child.kill()
    assert child.returncode == 0
    assert out == "interrupted 1 True {}\n".format(size)
    if mode == "file":
        assert "SEARCH INTERRUPTED" in (tmp_path / "RESULT.QPL").read_text()


# Python code of the run that does not return by itself: it says "inside"
# when it is first entered, then loops for ever, or sleeps in C code.
STUCK = r"""
import sys, threading, time, traceback
import numpy as np
import cutbox

first = threading.Lock()

def endless(x):
    if first.acquire(blocking=False):
        print("inside", flush=True)
    while True:
        pass

def asleep(x):
    print("inside", flush=True)
    time.sleep(float(sys.argv[2]))
    return 0.0

problem = (np.zeros(20), np.full(20, 10), np.ones(20), 100)
options = {"search": dict(fun=endless), "exact": dict(fun=endless, exact=True, threads=4),
           "vectorized": dict(fun=endless, exact=True, vectorized=True),
           "progress": dict(fun=None, progress=endless), "terms": dict(fun=None, terms=endless, exact=True),
           "in C": dict(fun=asleep)}[sys.argv[1]]
try:
    cutbox.maximize(options.pop("fun"), *problem, **options)
except KeyboardInterrupt as e:
    r = e.result
    if r is None:
        alive = [t.name for t in threading.enumerate() if t is not threading.main_thread()]
        print("abandoned", alive, flush=True)
    else:
        where = traceback.extract_tb(e.__traceback__)[-1].name
        print("interrupted", r.status, r.stopped, r.x.size, where, flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


def stuck_child(mode, seconds=0):
    """The child process, once its Python code is stuck."""
    child = subprocess.Popen([sys.executable, "-c", STUCK, mode, str(seconds)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "inside\n"
    return child


# An interrupt "at once" on a machine that may be loaded: well inside the
# seconds that the objectives below would go on for without it.
PROMPT = 5


def line_after_sigint(child, pause=0.0):
    """Sends SIGINT (after `pause`); the child's next line and the seconds it took."""
    time.sleep(pause)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    # A child that is never interrupted fails the test instead of hanging it.
    if not select.select([child.stdout], [], [], 10)[0]:
        return "", math.inf
    line = child.stdout.readline()
    return line, time.monotonic() - sent


# The run, and the size of the best point the KeyboardInterrupt carries: an
# objective interrupted in its first call leaves none; an interrupted
# progress callback lets the search end at its next safe point.
ENDLESS = [("search", 0), ("exact", 0), ("vectorized", 0), ("progress", 20), ("terms", 0)]


@pytest.mark.parametrize("mode, size", ENDLESS, ids=[m[0] for m in ENDLESS])
def test_sigint_interrupts_python_code_that_loops_for_ever(mode, size):
    child = stuck_child(mode)
    try:
        line, seconds = line_after_sigint(child, 0.2)
        out, err = child.communicate(timeout=20)
    finally:
        child.kill()
    assert seconds < PROMPT, "the interrupt took {:.2f} s".format(seconds)
    # The KeyboardInterrupt is the one raised inside the loop, with its traceback.
    assert line == "interrupted 1 True {} endless\n".format(size)
    assert (out, err, child.returncode) == ("", "", 0)


def test_an_objective_in_c_code_is_interrupted_when_it_returns():
    child = stuck_child("in C", 1.5)
    try:
        line, seconds = line_after_sigint(child)
        child.communicate(timeout=20)
    finally:
        child.kill()
    assert line == "interrupted 1 True 0 asleep\n"
    assert 1 <= seconds < 1.5 + PROMPT, \
        "the sleep ends 1.5 s after it began, not {:.2f} s after the interrupt".format(seconds)


def test_a_second_sigint_ends_the_wait_at_once_and_the_interpreter_joins_the_run_at_exit():
    child = stuck_child("in C", PROMPT + 3)
    try:
        child.send_signal(signal.SIGINT)
        started = time.monotonic()
        line, seconds = line_after_sigint(child, 0.3)
        out, err = child.communicate(timeout=20)
        exited = time.monotonic() - started
    finally:
        child.kill()
    assert seconds < PROMPT, "the second interrupt took {:.2f} s".format(seconds)
    # No result; the run's thread goes on until the objective returns.
    assert line == "abandoned ['cutbox run']\n"
    # The objective is not called again, and the interpreter waits for the
    # sleep to end before it exits, cleanly.
    assert (out, err, child.returncode) == ("", "", 0)
    assert exited > PROMPT + 2.5


# An objective that answers its first calls at once and then sleeps in Python
# code, far past the 50 ms a call may go on after a Ctrl-C (short sleeps, so
# that the interrupt lands between them).  The values it returned are kept.
SLOW_LATER = r"""
import sys, threading, time
import numpy as np
import cutbox

mode, fast = sys.argv[1], int(sys.argv[2])
w = np.arange(1, 21, dtype=np.float32)
seen = {}
calls = [0, 0]  # calls begun, points valued
lock = threading.Lock()

def fun(x):
    with lock:
        calls[0] += 1
        slow = calls[0] > fast
        if calls[0] == fast + 1:
            print("inside", flush=True)
    if slow:
        for _ in range(1000):
            time.sleep(0.01)
    rows = x.reshape(-1, 20)
    values = (rows * rows) @ w
    with lock:
        for row, value in zip(rows, values):
            seen[row.tobytes()] = float(value)
        calls[1] += len(rows)
    return values if x.ndim == 2 else float(values[0])

problem = (np.zeros(20), np.full(20, 10), np.ones(20), 100)
options = {"search": {}, "search, 4 threads": dict(threads=4), "exact, 4 threads": dict(exact=True, threads=4),
           "vectorized, 4 threads": dict(exact=True, threads=4, vectorized=True)}
try:
    cutbox.maximize(fun, *problem, **options[mode])
except KeyboardInterrupt as e:
    r = e.result
    print(r.status, r.stopped, r.x.size, seen.get(r.x.tobytes()) == r.fun, r.fun <= max(seen.values()),
          r.nfev, calls[1], flush=True)
    sys.exit(0)
print("finished", flush=True)
"""

# The run and the calls of the objective that answer at once.  The search on
# one thread counts exactly the points valued: the interrupted call, and the
# answer's own final evaluation after it, are not counted.
SLOW_LATER_MODES = [("search", 300), ("search, 4 threads", 300), ("exact, 4 threads", 3000),
                    ("vectorized, 4 threads", 2)]


@pytest.mark.parametrize("mode, fast", SLOW_LATER_MODES, ids=[m[0] for m in SLOW_LATER_MODES])
def test_an_objective_interrupted_in_python_code_leaves_the_best_point_so_far(mode, fast):
    child = subprocess.Popen([sys.executable, "-c", SLOW_LATER, mode, str(fast)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "inside\n"
        line, seconds = line_after_sigint(child)
        out, err = child.communicate(timeout=20)
    finally:
        child.kill()
    assert seconds < PROMPT, "the interrupt took {:.2f} s".format(seconds)
    assert (out, err, child.returncode) == ("", "", 0)
    status, stopped, size, valued_there, not_above, nfev, valued = line.split()
    # Stopped, with a point the objective valued, and that value as fun.
    assert (status, stopped, size, valued_there, not_above) == ("1", "True", "20", "True", "True"), line
    if mode == "search":
        assert nfev == valued == str(fast)
    else:
        assert 0 < int(nfev) <= int(valued)
