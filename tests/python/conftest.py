"""Shared helpers of the package's tests: the tree's paths, the programs
built beside the package, and the weighted squared distance written once in
C++ (python_reference_solve) and here in float32 arithmetic."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

SOURCE_DIR = Path(os.environ["CUTBOX_SOURCE_DIR"])
PROGRAM = os.environ["CUTBOX_PROGRAM"]
REFERENCE_SOLVE = os.environ["CUTBOX_REFERENCE_SOLVE"]
EXAMPLE = SOURCE_DIR / "examples" / "SYSIN.QPL"
# The module's built-in objective is the one the build was configured with:
# the tests that expect the test objective's values need it there.
needs_test_objective = pytest.mark.skipif(os.environ.get("CUTBOX_TEST_OBJECTIVE") != "ON",
                                          reason="the module links an objective other than the test objective")
CORPUS = SOURCE_DIR / "tests" / "golden" / "corpus"

# Twenty variables of 0..10 with the balance 100, as a problem file: a search
# of far more than a minute with the built-in objective.
LONG_PROBLEM = ("T\r\n20\r\nH\r\n" + "".join("{} 0 10\r\n".format(i) for i in range(1, 21)) + "H\r\n" +
                "".join("{} 1\r\n".format(i) for i in range(1, 21)) +
                "A\r\n100\r\nD\r\n.01\r\nF\r\n.001\r\nB\r\n.05\r\n")


def f32(values):
    return np.asarray(values, dtype=np.float32)


class Distance:
    """sum(((x - c) ** 2) * w) in float32, in index order, as the C++ one."""

    def __init__(self, c, w):
        self.c = f32(c)
        self.w = f32(w)

    def __call__(self, x):
        s = np.float32(0)
        for i in range(x.shape[0]):
            d = x[i] - self.c[i]
            s = s + d * d * self.w[i]
        return s

    def rows(self, X):
        """The same, for the rows of X at once."""
        s = np.zeros(X.shape[0], dtype=np.float32)
        for i in range(X.shape[1]):
            d = X[:, i] - self.c[i]
            s = s + d * d * self.w[i]
        return s


def reference_solve(mode, threads, problem, c, w):
    """The C++ library's result on the same problem and distance."""
    def hexes(values):
        return " ".join(float(v).hex() for v in f32(values).ravel())

    words = [mode, str(threads), str(len(problem["xmin"])), hexes(problem["xmin"]), hexes(problem["xmax"]),
             hexes(problem["k"]), hexes([problem["a"]]), hexes(c), hexes(w),
             hexes([problem.get("delta1", 0.01), problem.get("delta_func", 0.001), problem.get("delta2", 0.05)])]
    out = subprocess.run([REFERENCE_SOLVE], input=" ".join(words), capture_output=True, text=True, check=True).stdout
    fields = out.split()
    floats = [np.float32(float.fromhex(t)) for t in fields[2:]]
    return {"status": int(fields[0]), "nfev": int(fields[1]), "recursions": floats[0], "depth": floats[1],
            "support_failures": floats[2], "fun": floats[3], "x": f32(floats[4:])}


def bits(values):
    """The float32 values as their bit patterns, for comparing to the last bit."""
    return f32(values).view(np.uint32).tolist()


@pytest.fixture
def distance_problem():
    """The library example's problem, whose maximum is 122 at (10, 0, 8, 2)."""
    return dict(xmin=[0, 0, 0, 0], xmax=[10, 6, 8, 5], k=[1, 2, 1, 3], a=24), Distance([2, 3, 1, 2], [1, 1, 1, 1])
