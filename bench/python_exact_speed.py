"""The exact mode with a NumPy objective at 20 variables: point by point and
vectorized, on one thread and on the default threads (one point by point,
three vectorized), and vectorized on one per core too.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_exact_speed.py

The problem is 20 variables of 0..1 with the balance 10 (3,695,120
vertices); the objective a weighted squared distance, the same sum at a
point and in a row."""

import os
import sys
import time

import numpy as np

import cutbox

M = 20
c = np.full(M, 0.25, dtype=np.float32)
w = np.linspace(0.5, 2, M, dtype=np.float32)


def point(x):
    d = x - c
    return float(np.dot(d * d, w))


def rows(X):
    D = X - c
    return (D * D) @ w


def timed(fun, **options):
    start = time.perf_counter()
    res = cutbox.maximize(fun, np.zeros(M), np.ones(M), np.ones(M), 10, exact=True, **options)
    return time.perf_counter() - start, res


modes = sys.argv[1:] or ["vectorized", "point"]
for mode in modes:
    for threads in (1, None) + ((os.cpu_count(),) if mode == "vectorized" else ()):
        seconds, res = timed(rows if mode == "vectorized" else point, threads=threads,
                             vectorized=mode == "vectorized")
        print("{:<11} threads={:<4} {:8.2f} s  nfev={}  fun={!r}".format(mode, str(threads), seconds, res.nfev, res.fun),
              flush=True)
