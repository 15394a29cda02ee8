"""maximize(exact=True, checkpoint=...): runs stopped and resumed end with the
answer of a run that never was, a Ctrl-C that ends a batch of the vectorized
objective keeps only the work before it, and a checkpoint of another
objective is refused."""

import os
import subprocess
import sys
import time

import numpy as np
import pytest

import cutbox

PROBLEM = (np.full(16, -1.0), np.full(16, 2.0), np.ones(16), 8.0)


def rows(X):
    return ((X - 0.25) ** 2).sum(axis=1)


def slow_rows(X):
    time.sleep(0.02)  # so that each run is stopped on its way
    return rows(X)


def test_runs_stopped_and_resumed_give_the_whole_answer(tmp_path):
    whole = cutbox.maximize(rows, *PROBLEM, exact=True, vectorized=True)
    assert whole.success
    path = tmp_path / "run.ckpt"
    seen = {"calls": 0}

    def stop_soon(progress):
        seen["calls"] += 1
        return seen["calls"] % 3 == 0

    runs = []
    while True:
        res = cutbox.maximize(slow_rows, *PROBLEM, exact=True, vectorized=True, threads=2,
                              checkpoint=path, checkpoint_objective="rows", progress=stop_soon)
        runs.append(res)
        if res.status != cutbox.STOPPED or len(runs) > 200:
            break
    assert res.success, res.message
    assert len(runs) >= 3
    assert not runs[0].resumed and runs[0].candidates_before == 0
    assert all(r.resumed for r in runs[1:])
    assert np.array_equal(res.x, whole.x)
    assert res.fun == whole.fun


# On its call `ended` the objective sends the process a Ctrl-C and goes on
# in Python code until the KeyboardInterrupt is raised inside it, 50 ms
# later: the run is stopped with that batch unvalued.  The run resumed from
# the checkpoint then ends with the uninterrupted run's answer.  The
# objective ties along every permutation of x, so the answer is the vertex
# that the tie rule picks.
INTERRUPTED_BATCH = r"""
import os, signal, sys, time
import numpy as np
import cutbox

path, ended, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
problem = (np.full(16, -1.0), np.full(16, 2.0), np.ones(16), 8.0)
calls = [0]

def rows(X):
    return ((X - 0.25) ** 2).sum(axis=1)

def interrupted(X):
    calls[0] += 1
    if calls[0] == ended:
        os.kill(os.getpid(), signal.SIGINT)
        while True:
            time.sleep(0.01)
    return rows(X)

def show(what, r):
    print(what, r.status, r.stopped, r.x.tobytes().hex(), repr(r.fun), r.resumed, r.candidates_before, flush=True)

options = dict(exact=True, vectorized=True, threads=threads, checkpoint_objective="rows")
try:
    cutbox.maximize(interrupted, *problem, checkpoint=path, **options)
    print("finished", flush=True)
except KeyboardInterrupt as e:
    show("stopped", e.result)
    print("valued", repr(float(rows(e.result.x.reshape(1, -1))[0].astype(np.float32))), flush=True)
show("resumed", cutbox.maximize(rows, *problem, checkpoint=path, **options))
del options["checkpoint_objective"]
show("whole", cutbox.maximize(rows, *problem, **options))
"""


@pytest.mark.parametrize("ended, threads", [(3, 1), (4, 3)])
def test_a_batch_ended_by_ctrl_c_is_a_stop_and_resumes_to_the_whole_answer(tmp_path, ended, threads):
    child = subprocess.run([sys.executable, "-c", INTERRUPTED_BATCH, str(tmp_path / "run.ckpt"), str(ended),
                            str(threads)], capture_output=True, text=True, timeout=60)
    assert (child.returncode, child.stderr) == (0, ""), child.stderr
    stopped, valued, resumed, whole = [line.split() for line in child.stdout.splitlines()]
    # Stopped with the best vertex of the batches valued, and its value.
    assert stopped[:3] == ["stopped", str(cutbox.STOPPED), "True"]
    assert len(stopped[3]) == 16 * 8
    assert valued[1] == stopped[4]
    # The checkpoint kept the work before the ended batch, and resumes from
    # it to the uninterrupted run's point and value, bit for bit.
    assert resumed[:3] == ["resumed", str(cutbox.SOLVED), "False"]
    assert resumed[5] == "True" and int(resumed[6]) > 0
    assert resumed[3:5] == whole[3:5]


def test_a_checkpoint_of_another_objective_is_refused(tmp_path):
    path = tmp_path / "run.ckpt"
    cutbox.maximize(rows, *PROBLEM, exact=True, vectorized=True, checkpoint=path, checkpoint_objective="rows")
    with pytest.raises(ValueError, match="is of another objective"):
        cutbox.maximize(rows, *PROBLEM, exact=True, vectorized=True, checkpoint=path,
                        checkpoint_objective="other")
    with pytest.raises(ValueError, match="checkpoint needs exact=True"):
        cutbox.maximize(rows, *PROBLEM, checkpoint=path)
