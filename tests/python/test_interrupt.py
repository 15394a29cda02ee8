"""Ctrl-C: a real SIGINT to a Python process running each kind of run stops
it at its next safe point, and the KeyboardInterrupt carries the result."""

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
    time.sleep(0.2)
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

# The run and the size of the best point it has when the interrupt comes
# (the vectorized run's first batches take 0.2 s).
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
