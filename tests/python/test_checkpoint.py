"""maximize(exact=True, checkpoint=...): runs stopped and resumed end with the
answer of a run that never was, and a checkpoint of another objective is
refused."""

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


def test_a_checkpoint_of_another_objective_is_refused(tmp_path):
    path = tmp_path / "run.ckpt"
    cutbox.maximize(rows, *PROBLEM, exact=True, vectorized=True, checkpoint=path, checkpoint_objective="rows")
    with pytest.raises(ValueError, match="is of another objective"):
        cutbox.maximize(rows, *PROBLEM, exact=True, vectorized=True, checkpoint=path,
                        checkpoint_objective="other")
    with pytest.raises(ValueError, match="checkpoint needs exact=True"):
        cutbox.maximize(rows, *PROBLEM, checkpoint=path)
