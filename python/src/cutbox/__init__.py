"""Maximise a function over a box with one linear balance constraint.

    maximise f(x)  subject to  xmin[i] <= x[i] <= xmax[i],  i = 0..M-1,
                               k[0] x[0] + ... + k[M-1] x[M-1] = a

with the cutting-plane search of the program cutbox (M is 1 to 20; 1 to 40
for the exact mode).  The
search looks for the best vertex of the box-and-balance polytope: for a
convex objective that is the maximum over the whole polytope.  The answer is
the program's to the last bit: every number is a single (float32), as in the
program.

    import numpy as np, cutbox
    c = np.array([2, 3, 1, 2], dtype=np.float32)
    res = cutbox.maximize(lambda x: float(((x - c) ** 2).sum()),
                          [0, 0, 0, 0], [10, 6, 8, 5], [1, 2, 1, 3], 24)
    res.x, res.fun        # array([10., 0., 8., 2.], dtype=float32), 122.0

Status codes of a result (``res.status``):

    0  SOLVED        the search (or the enumeration) ran to its end
    1  STOPPED       ended early by the time limit, the progress callback or
                     Ctrl-C; x is the best point found until then (empty when
                     there was none yet)
    2  EMPTY_SET     no point of the box meets the balance
    3  FATAL_STOP    an arithmetic fault ended the run: an infinite or NaN
                     objective value is "Overflow in module FUNC ...";
                     solve_file: also a file it cannot read or write
    4  INVALID       solve_file only: the problem file's problem is rejected
                     (maximize raises ValueError instead)

``res.success`` is ``status == 0``.
"""

import enum
import math
import os

import numpy as np

from . import _cutbox
from ._cutbox import Progress

__all__ = [
    "maximize",
    "read_problem",
    "solve_file",
    "Problem",
    "OptimizeResult",
    "Progress",
    "Status",
    "SOLVED",
    "STOPPED",
    "EMPTY_SET",
    "FATAL_STOP",
    "INVALID",
]

# The statuses, from the library's one table of how a run ends (its names
# and the numbers above), and the library's Status each stands for.
Status = enum.IntEnum("Status", sorted(((name, number) for name, number, _ in _cutbox.OUTCOMES if number >= 0),
                                      key=lambda member: member[1]), module=__name__)
Status.__doc__ = "How a run ended (res.status): an int, numbered as documented above."
# Shown as its number, as the statuses were before they had names.
Status.__repr__ = int.__repr__
SOLVED, STOPPED, EMPTY_SET, FATAL_STOP, INVALID = (Status.SOLVED, Status.STOPPED, Status.EMPTY_SET,
                                                   Status.FATAL_STOP, Status.INVALID)
_STATUS = {library: Status(number) for _, number, library in _cutbox.OUTCOMES if number >= 0}
# The library's statuses that maximize turns into an exception.
_INVALID_PROBLEM = next(library for name, _, library in _cutbox.OUTCOMES if name == "INVALID")
_EXCEPTION = next(library for _, number, library in _cutbox.OUTCOMES if number < 0)


class OptimizeResult(dict):
    """The result of a run, as a dict whose keys are also attributes.

    x                 the best point, a float32 array of M values (empty when
                      the run found none)
    fun               the objective at x, evaluated once more after the
                      balance's repair (nan when there is no x)
    success, status, message
    nfev              objective evaluations, the final one included
    recursions, depth, support_failures
                      the search's statistics (0 for the exact mode)
    warnings          the warnings of the run, in order ("RIB FAILURE", ...)
    stopped, empty_set
    convexity         the convexity check (maximize with check_objective=True,
                      solve_file with exact=True), else None: a dict of
                      convex, failed_pairs, worst_violation, best_sample_x,
                      best_sample_value, sample_better and nfev (the check's
                      own evaluations, not in the run's nfev)
    off_balance, balance_residual
                      the point the search credited lay off the balance
                      beyond rounding before the repair closed it, and by how
                      much (in the units of a); x may not be the optimum
    bound_index, violated_bound, bound_excess
                      the variable (0-based) whose bound x leaves beyond
                      rounding by the most, that bound and the excess; None
                      when x meets its bounds.  Either one: check with
                      exact=True
    resumed, candidates_before
                      maximize with exact=True and a checkpoint: the run began
                      from the work the file held, of so many candidates
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as e:
            raise AttributeError(name) from e

    __setattr__ = dict.__setitem__
    __delattr__ = dict.__delitem__

    def __dir__(self):
        return list(self.keys())

    def __repr__(self):
        if not self:
            return self.__class__.__name__ + "()"
        width = max(map(len, self.keys())) + 1
        return "\n".join(k.rjust(width) + ": " + repr(v) for k, v in self.items())


class Problem:
    """A problem as the problem file holds it (see read_problem)."""

    def __init__(self, xmin, xmax, k, a, delta1=0.01, delta_func=0.001, delta2=0.05):
        self.xmin = np.asarray(xmin, dtype=np.float32)
        self.xmax = np.asarray(xmax, dtype=np.float32)
        self.k = np.asarray(k, dtype=np.float32)
        self.a = float(np.float32(a))
        self.delta1 = float(np.float32(delta1))
        self.delta_func = float(np.float32(delta_func))
        self.delta2 = float(np.float32(delta2))

    def maximize(self, fun=None, **options):
        """maximize(fun, ...) on this problem; fun None is the linked objective."""
        return maximize(fun, self.xmin, self.xmax, self.k, self.a, delta1=self.delta1,
                        delta_func=self.delta_func, delta2=self.delta2, **options)

    def __repr__(self):
        return ("Problem(xmin={!r}, xmax={!r}, k={!r}, a={!r}, delta1={!r}, delta_func={!r}, delta2={!r})"
                .format(self.xmin.tolist(), self.xmax.tolist(), self.k.tolist(), self.a, self.delta1,
                        self.delta_func, self.delta2))


def _singles(name, values):
    try:
        v = np.asarray(values, dtype=np.float64)
    except OverflowError:
        raise ValueError("{} is beyond the single (float32) range".format(name)) from None
    except (TypeError, ValueError) as e:
        raise ValueError("{} must be numbers: {}".format(name, e)) from None
    if v.ndim != 1:
        raise ValueError("{} must be one-dimensional, not of shape {}".format(name, v.shape))
    _check_finite(name, v)
    return [float(s) for s in v.astype(np.float32)]


def _single(name, value):
    try:
        v = np.float64(value)
    except OverflowError:
        raise ValueError("{} is beyond the single (float32) range".format(name)) from None
    except (TypeError, ValueError) as e:
        raise ValueError("{} must be a number: {}".format(name, e)) from None
    _check_finite(name, np.atleast_1d(v))
    return float(np.float32(v))


def _check_finite(name, v):
    if not np.all(np.isfinite(v)):
        raise ValueError("{} must be finite".format(name))
    big = np.abs(v) > np.finfo(np.float32).max
    if np.any(big):
        raise ValueError("{} is beyond the single (float32) range".format(name))


# The most threads, as the command line's --threads takes.
_MOST_THREADS = 1024


def _threads(threads):
    threads = int(threads)
    if not 0 <= threads <= _MOST_THREADS:
        raise ValueError("threads must be 0 (one per core) to {}, not {}".format(_MOST_THREADS, threads))
    return threads


def _time_limit(seconds):
    """The time limit for the extension: 0 for none."""
    if seconds is None:
        return 0.0
    try:
        seconds = float(seconds)
    except OverflowError:
        raise ValueError("time_limit is beyond the double range") from None
    if not seconds > 0:
        raise ValueError("time_limit must be above 0 seconds")
    return seconds


def _convexity(raw):
    if raw is None:
        return None
    check = OptimizeResult(raw)
    check.best_sample_x = np.array(raw["best_sample_x"], dtype=np.float32)
    return check


def _result(raw, exact=False):
    """The OptimizeResult of the extension's dict; raises what the run raised."""
    if raw.get("abandoned"):
        # A second Ctrl-C ended the wait before the run ended: no result.
        error = raw["error"]
        try:
            error.result = None
        except AttributeError:
            pass
        raise error
    status = raw["status"]
    if status == _EXCEPTION and raw["error"] is None:
        raise RuntimeError(raw["message"])
    x = np.array(raw["x"], dtype=np.float32)
    res = OptimizeResult(
        x=x,
        fun=float(raw["fun"]) if x.size else math.nan,
        success=False,
        status=_STATUS.get(status, FATAL_STOP),
        message=raw["message"],
        nfev=raw["nfev"],
        recursions=int(raw["recursions"]),
        depth=int(raw["depth"]),
        support_failures=int(raw["support_failures"]),
        warnings=list(raw["warnings"]),
        stopped=raw["stopped"],
        empty_set=raw["empty_set"],
        convexity=_convexity(raw["convexity"]),
        resumed=raw["resumed"],
        candidates_before=raw["candidates_before"],
        balance_residual=float(raw["balance_residual"]),
        off_balance=bool(raw["off_balance"]),
        bound_index=raw["bound_variable"] - 1 if raw["bound_variable"] else None,
        violated_bound=float(raw["violated_bound"]) if raw["bound_variable"] else None,
        bound_excess=float(raw["bound_excess"]) if raw["bound_variable"] else None,
        bounded=None if raw.get("bounded") is None else OptimizeResult(raw["bounded"]),
    )
    error = raw["error"]
    if error is not None:
        # The objective's or the progress callback's exception, or the
        # interrupt; the result so far goes with it.
        res.status = STOPPED
        res.stopped = True
        res.message = "stopped by " + type(error).__name__
        try:
            error.result = res
        except AttributeError:
            pass
        raise error
    if res.status == SOLVED:
        res.success = True
        if res.bounded is not None:
            res.message = "the bounded search proved the best vertex"
        else:
            res.message = "every vertex was evaluated" if exact else "the search ran to its end"
    elif res.status == STOPPED:
        if raw["time_limit_reached"]:
            res.message = "stopped at the time limit"
        elif raw["stopped_by_callback"]:
            res.message = "stopped by the progress callback"
        else:
            res.message = "stopped"
    return res


def maximize(fun, xmin, xmax, k, a, *, delta1=0.01, delta_func=0.001, delta2=0.05, exact=False,
             threads=0, time_limit=None, progress=None, vectorized=False, check_objective=False,
             terms=None, plain_enumeration=False, checkpoint=None, checkpoint_objective=""):
    """Maximise fun over xmin <= x <= xmax with sum(k * x) == a.

    fun(x) gets x as a 1-D float32 array of M values and returns a number,
    taken as a single (float32); an infinite or NaN value ends the run with
    status FATAL_STOP ("Overflow in module FUNC ...").  It must give the same
    value for the same point every time.  None is the objective linked into
    the library (the program's own).

    delta1, delta_func, delta2: the resolution, the objective tolerance of the
    support steps and the degeneracy band, as in the problem file.

    exact=True evaluates every vertex instead of searching: for a convex fun
    its best vertex is the maximum.
    threads: the most threads of the exact mode's enumeration, and of the
    search's support steps and climbs (which use them only on a fun of 2 us
    or more per evaluation); 0 for one per core, at most 1024.  Point by point, a Python
    fun holds the interpreter lock at every call, so 0 then means one thread.
    The answer is the same on any number.
    vectorized=True (exact only) hands fun a 2-D float32 array of up to 4096
    vertices per call, one per row (read-only, with memory of its own, so
    that fun may keep it), and wants a 1-D array of their values; each of
    the library's threads calls it once per batch.  The answer, fun and nfev
    are those the same fun gives point by point, to the last bit, on any
    number of threads.

    terms (exact only) declares fun separable, fun(x) = term 1 of x[0] + ... +
    term M of x[M-1], each term convex on its interval: either a sequence of
    M callables, terms[i](v) the value of term i + 1 at v (a float), or one
    callable of a whole point, terms(x) a 1-D array of the M term values at
    x (it is then asked for one term at a time, at a point whose other
    coordinates stand on their lower bounds).  fun must add the terms in
    index order in float32; with fun None it is that sum.  The exact mode
    then proves the best vertex with the bounded search instead of
    evaluating every one: the same x and fun to the last bit, with
    ``bounded`` holding the proof (nodes, bound, margin, gap; no vertex
    beats bound + margin).  A term that is not convex, or terms that do not
    sum to fun, have every vertex evaluated instead, with a warning that
    says why.  plain_enumeration=True evaluates every vertex all the same.

    time_limit: seconds after which the run stops at its next safe point
    (status STOPPED, x the best point so far).  progress(p) is called with a
    Progress as the run advances; returning True stops the run likewise.

    check_objective=True runs the convexity check after the run: the
    midpoint inequality fun((a+b)/2) <= (fun(a) + fun(b))/2 on 256 sampled
    pairs of feasible points (the same ones every time), within four units in
    the last place; ``convexity`` holds its verdict.  A broken inequality
    shows fun not convex, so that the best vertex need not be the maximum.

    checkpoint (exact only): a file path, kept as the program's --checkpoint
    keeps it: the vertices' work done is written there every 5 seconds and
    at the end (after a stop too), and a run that finds the file resumes
    from it, with the answer, fun and counts of a run that was never stopped
    (``resumed`` and ``candidates_before`` say so).  checkpoint_objective
    names fun in it, since a function has no file to be known by: a
    checkpoint of another problem, name or version raises ValueError.

    Ctrl-C stops the run at its next safe point and raises KeyboardInterrupt,
    whose attribute ``result`` holds the result until then.  A call of fun,
    terms or progress still running 50 ms after the Ctrl-C gets the
    KeyboardInterrupt raised inside it (in C code: once that returns); an
    objective interrupted so ends the run as a Ctrl-C just before that call
    would, with the best point until then.  A
    second Ctrl-C ends the wait at once, ``result`` None; the run's thread
    ends when its call of fun returns, and the interpreter waits for it at
    exit.  An exception raised by fun or progress is raised again, the same
    object, once the run has ended (with ``result`` attached likewise).

    Raises ValueError for a problem the library rejects: lengths that differ,
    M not 1 to 20 (with exact=True 1 to 40, or with terms 1 to 32766), a k[i] of 0, xmin[i] above xmax[i], a fixed variable among
    several, delta1 not above 0; and for numbers out of range: beyond the
    single range, threads not 0 to 1024.
    """
    xmin = _singles("xmin", xmin)
    xmax = _singles("xmax", xmax)
    k = _singles("k", k)
    if not len(xmin) == len(xmax) == len(k):
        raise ValueError("xmin, xmax and k must have the same length, not {}, {} and {}"
                         .format(len(xmin), len(xmax), len(k)))
    # Terms (given, or the linked objective's) take the exact mode past the
    # plain enumeration; the library then says whether they do.
    bounded = exact and (terms is not None or fun is None) and not plain_enumeration
    most = (_cutbox.MOST_TERMS_VARIABLES if bounded else
            _cutbox.MOST_EXACT_VARIABLES if exact else _cutbox.MOST_VARIABLES)
    if not 1 <= len(xmin) <= most:
        mode = (" for the exact mode with terms" if bounded else
                " for the exact mode without terms (terms take more)" if exact else
                " (the exact mode takes more)")
        raise ValueError("the problem must have 1 to {} variables{}, not {}".format(most, mode, len(xmin)))
    if fun is not None and not callable(fun):
        raise TypeError("fun must be callable or None")
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable or None")
    if vectorized and not exact:
        raise ValueError("vectorized=True needs exact=True: the search evaluates one point at a time")
    if vectorized and fun is None:
        raise ValueError("vectorized=True needs a Python objective")
    if checkpoint is not None and not exact:
        raise ValueError("checkpoint needs exact=True: it keeps the work of the vertices")
    if terms is not None:
        if not exact:
            raise ValueError("terms need exact=True: the search does not use them")
        if not callable(terms):
            terms = list(terms)
            if len(terms) != len(xmin) or not all(callable(t) for t in terms):
                raise TypeError("terms must be callable or a sequence of {} callables".format(len(xmin)))
    threads = _threads(threads)
    if not vectorized and (fun is not None or terms is not None) and threads == 0:
        # Point by point the library's threads would only queue for the lock.
        threads = 1
    raw = _cutbox.solve(fun, xmin, xmax, k, _single("a", a), _single("delta1", delta1),
                        _single("delta_func", delta_func), _single("delta2", delta2), bool(exact),
                        threads, _time_limit(time_limit), progress, bool(vectorized),
                        bool(check_objective), terms, bool(plain_enumeration),
                        "" if checkpoint is None else os.fspath(checkpoint), str(checkpoint_objective))
    if raw.get("status") == _INVALID_PROBLEM:
        # Terms refused past the plain enumeration say why in a warning.
        raise ValueError("invalid problem: " + raw["message"] + "".join("; " + w for w in raw["warnings"]))
    return _result(raw, exact)


def read_problem(path):
    """The Problem of a problem file, every number as the program reads it.

    Raises FileNotFoundError, PermissionError or OSError when the file cannot
    be read, ValueError when its contents cannot ("Input past end of file",
    "Overflow", a count below 1).
    """
    path = os.fspath(path)
    raw = _cutbox.read_problem(path)
    if "fault" in raw:
        message = raw["fault"]
        if raw["file_fault"]:
            error = {"File not found": FileNotFoundError, "Path not found": FileNotFoundError,
                     "Permission denied": PermissionError}.get(message, OSError)
            raise error("cannot read the problem file {!r}: {}".format(path, message))
        raise ValueError("problem file {!r}: {}".format(path, message))
    return Problem(**raw)


def solve_file(path, result_path, *, exact=False, threads=0, time_limit=None):
    """The program's run on the problem file `path`, writing its result file.

    The result file holds the program's report byte for byte (its clock
    readings aside); the objective is the one linked into the library.  Every
    way the run ends comes back in the result's status, as the program ends
    every run with its report.  Ctrl-C and time_limit as for maximize (the report then says the
    run was interrupted).
    """
    raw = _cutbox.solve_file(os.fspath(path), os.fspath(result_path), bool(exact), _threads(threads),
                             _time_limit(time_limit))
    return _result(raw, exact)
