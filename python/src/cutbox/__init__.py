"""Maximise (or minimise) a function over a box with one linear balance constraint.

    maximise f(x)  subject to  xmin[i] <= x[i] <= xmax[i],  i = 0..M-1,
                               k[0] x[0] + ... + k[M-1] x[M-1] = a

with the cutting-plane search of the program cutbox (M is 1 to 20; 1 to 40
for the exact mode).  The
search looks for the best vertex of the box-and-balance polytope: for a
convex objective that is the maximum over the whole polytope (minimize: for
a concave one, the minimum).  The answer is the program's to the last bit:
every number is a single (float32), as in the program.

    import numpy as np, cutbox
    c = np.array([2, 3, 1, 2], dtype=np.float32)
    res = cutbox.maximize(lambda x: float(((x - c) ** 2).sum()),
                          [0, 0, 0, 0], [10, 6, 8, 5], [1, 2, 1, 3], 24)
    res.x, res.fun        # array([10., 0., 8., 2.], dtype=float32), 122.0

SciPy's forms are taken too (SciPy is never imported): bounds=[(0, 10), ...]
or a scipy.optimize.Bounds, constraints=LinearConstraint([[1, 2, 1, 3]], 24,
24), args=, callback=, max_evaluations=.

Status codes of a result (``res.status``):

    0  SOLVED        the search (or the enumeration) ran to its end
    1  STOPPED       ended early by the time limit, the evaluation limit, a
                     callback or Ctrl-C; x is the best point found until then
                     (empty when there was none yet)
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
import operator
import os
import warnings

import numpy as np

from . import _cutbox
from ._cutbox import Progress

__version__ = _cutbox.__version__

__all__ = [
    "maximize",
    "minimize",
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
    warnings          the warnings of the run, in order ("RIB FAILURE", ...);
                      after a value of fun that is no number, last, its point:
                      "the objective returned nan at x = (10, 2.5, 5)"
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
    outside_bounds    the most by which x lies outside the bounds as the
                      caller gave them (in double; 0.0 within them): the
                      bounds are taken as singles, and x is kept as the
                      program's answer rather than moved
    evaluation_limit_reached
                      max_evaluations ended the search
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

    def minimize(self, fun, **options):
        """minimize(fun, ...) on this problem."""
        return minimize(fun, self.xmin, self.xmax, self.k, self.a, delta1=self.delta1,
                        delta_func=self.delta_func, delta2=self.delta2, **options)

    def __repr__(self):
        return ("Problem(xmin={!r}, xmax={!r}, k={!r}, a={!r}, delta1={!r}, delta_func={!r}, delta2={!r})"
                .format(self.xmin.tolist(), self.xmax.tolist(), self.k.tolist(), self.a, self.delta1,
                        self.delta_func, self.delta2))


def _not_text(name, values):
    """Text is refused, not parsed: numpy would read "1e3" as a number."""
    try:
        text = isinstance(values, (str, bytes)) or np.asarray(values).dtype.kind in "USV"
    except ValueError:
        return  # ragged: the conversion says so
    if text:
        raise TypeError("{} must be numbers, not text".format(name))


def _doubles(name, values):
    _not_text(name, values)
    try:
        v = np.asarray(values, dtype=np.float64)
    except OverflowError:
        raise ValueError("{} is beyond the single (float32) range".format(name)) from None
    except (TypeError, ValueError) as e:
        raise ValueError("{} must be numbers: {}".format(name, e)) from None
    if v.ndim != 1:
        raise ValueError("{} must be one-dimensional, not of shape {}".format(name, v.shape))
    _check_finite(name, v)
    return v


def _single(name, value):
    _not_text(name, value)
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


def _tolerances(delta1, delta_func, delta2):
    """The three tolerances as singles: the resolution above 0, the others not below."""
    d1, df, d2 = _single("delta1", delta1), _single("delta_func", delta_func), _single("delta2", delta2)
    if not d1 > 0:
        raise ValueError("delta1 must be above 0, not {!r}: it is the resolution of the search".format(delta1))
    for name, value, given in (("delta_func", df, delta_func), ("delta2", d2, delta2)):
        if value < 0:
            raise ValueError("{} must be 0 or above, not {!r}".format(name, given))
    return d1, df, d2


# The most threads, as the command line's --threads takes.
_MOST_THREADS = 1024


def _threads(threads):
    """None stays None (the default: see _default_threads); 0 is one per core."""
    if threads is None:
        return None
    if isinstance(threads, bool):
        raise TypeError("threads must be an integer, not bool")
    try:
        threads = operator.index(threads)
    except TypeError:
        raise TypeError("threads must be an integer, not {}".format(type(threads).__name__)) from None
    if not 0 <= threads <= _MOST_THREADS:
        raise ValueError("threads must be 0 (one per core) to {}, not {}".format(_MOST_THREADS, threads))
    return threads


# A vectorized run's batches take turns in the interpreter lock too: past
# about three threads they only queue for it, and the hand-overs of a longer
# queue cost more than the threads give (docs/python.md has the figures).
_VECTORIZED_THREADS = 3


def _default_threads(threads, point_by_point, vectorized=False):
    """Point by point, a Python objective holds the interpreter lock at every
    call: by default such a run takes one thread, where the library's would
    only queue for the lock; a vectorized one three (at most one per core);
    any other takes one per core (0)."""
    if threads is not None:
        return threads
    if point_by_point:
        return 1
    return min(_VECTORIZED_THREADS, os.cpu_count() or 1) if vectorized else 0


def _time_limit(seconds):
    """The time limit for the extension: 0 for none."""
    if seconds is None:
        return 0.0
    _not_text("time_limit", seconds)
    try:
        seconds = float(seconds)
    except OverflowError:
        raise ValueError("time_limit is beyond the double range") from None
    if not seconds > 0:
        raise ValueError("time_limit must be above 0 seconds")
    return seconds


def _max_evaluations(count):
    """The evaluation limit for the extension: 0 for none."""
    if count is None:
        return 0
    if isinstance(count, bool):
        raise TypeError("max_evaluations must be an integer, not bool")
    try:
        count = operator.index(count)
    except TypeError:
        raise TypeError("max_evaluations must be an integer, not {}".format(type(count).__name__)) from None
    if not 1 <= count < 2 ** 64:
        raise ValueError("max_evaluations must be 1 or more (None: no limit), not {}".format(count))
    return count


def _bounds(bounds, m):
    """The lower and upper bounds of `bounds`: (lo, hi) pairs, or an object with
    lb and ub (a scipy.optimize.Bounds, whose scalars stand for every variable
    when m is known from k)."""
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):
        lb, ub = np.asarray(bounds.lb), np.asarray(bounds.ub)
        if lb.ndim == 0 and ub.ndim == 0 and m is not None:
            lb, ub = np.full(m, lb), np.full(m, ub)
        else:
            lb, ub = np.broadcast_arrays(np.atleast_1d(lb), np.atleast_1d(ub))
        return _doubles("bounds.lb", lb), _doubles("bounds.ub", ub)
    _not_text("bounds", bounds)
    try:
        pairs = np.asarray(bounds, dtype=np.float64)
    except (TypeError, ValueError):
        # A pair that is not one.
        raise ValueError("bounds must be (lo, hi) pairs of finite numbers: the box is bounded on every side, "
                         "with no None") from None
    if pairs.ndim != 2 or pairs.shape[1] != 2:
        raise ValueError("bounds must be a sequence of (lo, hi) pairs, of shape (M, 2), not of shape {}"
                         .format(pairs.shape))
    return _doubles("bounds", pairs[:, 0]), _doubles("bounds", pairs[:, 1])


# How a variable outside the balance, or an inequality, is written.
_MODELLING = "see 'Modelling' in docs/python.md"


def _balance(constraints):
    """k and a of the one balance: a LinearConstraint of one row whose lb equals
    its ub (duck-typed by A, lb and ub), alone or the only one of a sequence."""
    if not hasattr(constraints, "A") and isinstance(constraints, (list, tuple)) and len(constraints) == 1:
        constraints = constraints[0]
    if not all(hasattr(constraints, name) for name in ("A", "lb", "ub")):
        raise TypeError("constraints must be one scipy.optimize.LinearConstraint (or an object with A, lb and "
                        "ub): the balance sum(k * x) == a is the problem's only constraint")
    matrix = constraints.A
    if hasattr(matrix, "toarray"):  # a sparse matrix
        matrix = matrix.toarray()
    _not_text("constraints.A", matrix)
    row = np.asarray(matrix, dtype=np.float64)
    if row.ndim == 2 and row.shape[0] == 1:
        row = row[0]
    if row.ndim != 1:
        raise ValueError("the balance is one row of coefficients, not A of shape {}: cutbox takes one linear "
                         "equality".format(row.shape))
    lb = np.asarray(constraints.lb, dtype=np.float64).ravel()
    ub = np.asarray(constraints.ub, dtype=np.float64).ravel()
    if lb.size != 1 or ub.size != 1:
        raise ValueError("the balance has one right-hand side, not lb of {} and ub of {} values"
                         .format(lb.size, ub.size))
    if not (np.isfinite(lb[0]) and lb[0] == ub[0]):
        raise ValueError("the balance must be an equality, lb == ub, not {} <= k x <= {}: for an inequality add a "
                         "slack variable ({})".format(lb[0], ub[0], _MODELLING))
    return row, lb[0]


def _problem(xmin, xmax, k, a, bounds, constraints):
    """xmin, xmax, k and a as the caller gave them, in float64: from the plain
    arguments, from bounds, or from constraints."""
    if bounds is not None:
        if xmin is not None or xmax is not None:
            raise TypeError("give either xmin and xmax or bounds, not both")
    elif xmin is None or xmax is None:
        raise TypeError("maximize needs the bounds: xmin and xmax, or bounds")
    if constraints is not None:
        if k is not None or a is not None:
            raise TypeError("give either k and a or constraints, not both")
        k, a = _balance(constraints)
    elif k is None or a is None:
        raise TypeError("maximize needs the balance: k and a, or constraints")
    k = _doubles("k", k)
    if bounds is not None:
        xmin, xmax = _bounds(bounds, len(k))
    else:
        xmin, xmax = _doubles("xmin", xmin), _doubles("xmax", xmax)
    if not len(xmin) == len(xmax) == len(k):
        raise ValueError("xmin, xmax and k must have the same length, not {}, {} and {}"
                         .format(len(xmin), len(xmax), len(k)))
    return xmin, xmax, k, _single("a", a)


def _convexity(raw, sign=1):
    if raw is None:
        return None
    check = OptimizeResult(raw)
    check.best_sample_x = np.array(raw["best_sample_x"], dtype=np.float32)
    check.best_sample_value = sign * raw["best_sample_value"]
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
        evaluation_limit_reached=bool(raw.get("evaluation_limit_reached", False)),
    )
    error = raw["error"]
    if error is not None:
        # The exception of the objective or of a callback, or the interrupt;
        # the result so far goes with it.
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
        elif res.evaluation_limit_reached:
            res.message = "stopped at the evaluation limit"
        elif raw.get("stopped_by_best_point"):
            res.message = "stopped by the callback"
        elif raw["stopped_by_callback"]:
            res.message = "stopped by the progress callback"
        elif not res.message:
            res.message = "stopped"
    return res


class _Reduced:
    """The problem handed to the library: the fixed variables (xmin == xmax as
    singles) folded into a as a - k[i] * x[i], and the objective, the terms
    and the callback that see the whole point, with the sign of maximize
    (1) or minimize (-1) and the caller's args."""

    def __init__(self, xmin, xmax, k, a, sign, args):
        self.lo, self.hi = xmin, xmax  # the caller's own, in float64
        lo32, hi32, k32 = (v.astype(np.float32) for v in (xmin, xmax, k))
        self.m = len(k32)
        # The library takes one fixed variable alone, never among several.
        fixed = (lo32 == hi32) if self.m > 1 else np.zeros(1, dtype=bool)
        self.free = np.flatnonzero(~fixed)
        self.fixed = np.flatnonzero(fixed)
        self.template = lo32.copy()
        if self.fixed.size:
            # The library would name the variable by its place among the free ones.
            above = np.flatnonzero(lo32 > hi32)
            if above.size:
                raise ValueError("invalid problem: XMIN({0}) IS ABOVE XMAX({0})".format(above[0] + 1))
        zero = [i for i in self.free if k32[i] == 0]
        if zero:
            i = zero[0]
            raise ValueError("k[{0}] is 0: every variable that is not fixed must be in the balance. For a variable "
                             "outside it whose objective is convex in it (as the exact mode needs), its best value "
                             "lies on a bound: solve with x[{0}] fixed at each bound in turn, bounds[{0}] = (lo, lo) "
                             "and (hi, hi), and keep the better answer ({1})".format(i, _MODELLING))
        self.xmin = [float(v) for v in lo32[self.free]]
        self.xmax = [float(v) for v in hi32[self.free]]
        self.k = [float(v) for v in k32[self.free]]
        # In double from the singles, then rounded once, as a single given by the caller is.
        self.a = float(np.float32(np.float64(a) - np.dot(k32[self.fixed].astype(np.float64),
                                                        lo32[self.fixed].astype(np.float64))))
        self.k32, self.a_given = k32, a
        self.sign, self.args = sign, tuple(args)

    @property
    def folded(self):
        return self.fixed.size > 0

    def point(self, x):
        """The whole point of a point of the free variables."""
        if not self.folded:
            return x
        whole = self.template.copy()
        whole[self.free] = x
        return whole

    def rows(self, X):
        whole = np.empty((X.shape[0], self.m), dtype=np.float32)
        whole[:] = self.template
        whole[:, self.free] = X
        whole.flags.writeable = False
        return whole

    def objective(self, fun, vectorized):
        """fun for the library: itself when nothing is to be changed."""
        if fun is None or (not self.folded and self.sign == 1 and not self.args):
            return fun
        sign, args = self.sign, self.args
        if vectorized:
            def rows_objective(X):
                values = fun(self.rows(X) if self.folded else X, *args)
                return values if sign == 1 else -np.asarray(values, dtype=np.float64)
            return rows_objective

        def point_objective(x):
            value = fun(self.point(x), *args)
            return value if sign == 1 else -value
        return point_objective

    def terms(self, terms):
        if terms is None or (self.sign == 1 and not self.args):
            return terms
        sign, args = self.sign, self.args
        if callable(terms):
            def whole_terms(x):
                values = terms(x, *args)
                return values if sign == 1 else -np.asarray(values, dtype=np.float64)
            return whole_terms

        def term(t):
            return lambda v: sign * t(v, *args)
        return [term(t) for t in terms]

    def callback(self, callback):
        """The library's best point as SciPy's intermediate result; StopIteration
        or a true return value stops the run."""
        if callback is None:
            return None

        def best_point(raw):
            x, value, nfev = raw
            try:
                return bool(callback(OptimizeResult(x=self.point(x), fun=self.sign * value, nfev=nfev)))
            except StopIteration:
                return True
        return best_point

    def outside(self, x):
        """The most by which x lies outside the caller's own bounds, in double,
        and the variable (None when within)."""
        if not x.size:
            return 0.0, None
        x64 = x.astype(np.float64)
        excess = np.maximum(self.lo - x64, x64 - self.hi)
        i = int(np.argmax(excess))
        return (float(excess[i]), i) if excess[i] > 0 else (0.0, None)

    def restore(self, res):
        """The result in the caller's terms: the whole point, the sign of fun."""
        if res.x.size:
            res.x = self.point(res.x)
        res.fun = self.sign * res.fun
        if res.bound_index is not None:
            res.bound_index = int(self.free[res.bound_index])
        if res.convexity is not None:
            res.convexity.best_sample_x = self.point(res.convexity.best_sample_x)
            res.convexity.best_sample_value = self.sign * res.convexity.best_sample_value
            if not res.convexity.convex:
                res.warnings.append("the objective is not {} on a sampled segment: the best vertex may not be the {}"
                                    .format(*(("convex", "maximum") if self.sign == 1 else ("concave", "minimum"))))
        res.outside_bounds, i = self.outside(res.x)
        if i is not None:
            res.warnings.append("x[{}] = {!r} lies {:.3g} outside its bounds [{!r}, {!r}] as given: the bounds are "
                                "taken as singles (float32)".format(i, float(res.x[i]), res.outside_bounds,
                                                                    float(self.lo[i]), float(self.hi[i])))
        return res

    def every_variable_fixed(self, fun, vectorized):
        """The answer when no variable is free: the one point, if it meets the
        balance within the rounding of singles."""
        x = self.template.copy()
        terms64 = self.k32.astype(np.float64) * x.astype(np.float64)
        residual = float(np.sum(terms64) - np.float64(self.a_given))
        scale = max(abs(self.a_given), float(np.max(np.abs(terms64))))
        meets = abs(residual) <= self.m * float(np.spacing(np.float32(scale)))
        res = OptimizeResult(x=x if meets else np.zeros(0, dtype=np.float32), fun=math.nan,
                             success=meets, status=SOLVED if meets else EMPTY_SET, nfev=0, recursions=0, depth=0,
                             support_failures=0, warnings=[], stopped=False, empty_set=not meets, convexity=None,
                             resumed=False, candidates_before=0, balance_residual=residual, off_balance=False,
                             bound_index=None, violated_bound=None, bound_excess=None, bounded=None,
                             evaluation_limit_reached=False)
        if not meets:
            res.message = ("every variable is fixed and the point misses the balance, sum(k * x) - a = {:.6g}: "
                           "PERMITABLE SET IS EMPTY".format(residual))
            res.outside_bounds = 0.0
            return res
        if vectorized:
            row = x[np.newaxis, :].copy()
            row.flags.writeable = False
            value = fun(row, *self.args)[0]
        else:
            value = fun(x, *self.args)
        res.fun = float(np.float32(value))
        if not math.isfinite(res.fun):
            res.update(success=False, status=FATAL_STOP, x=np.zeros(0, dtype=np.float32), fun=math.nan,
                       message="every variable is fixed and the objective is not finite there")
            res.nfev = 1
            res.outside_bounds = 0.0
            return res
        res.nfev = 1
        res.message = "every variable is fixed: x is the only point"
        res.outside_bounds = self.outside(x)[0]
        return res


def maximize(fun, xmin=None, xmax=None, k=None, a=None, *, bounds=None, constraints=None, args=(), delta1=0.01,
             delta_func=0.001, delta2=0.05, exact=False, threads=None, time_limit=None, max_evaluations=None,
             callback=None, progress=None, vectorized=False, check_objective=None, terms=None,
             plain_enumeration=False, checkpoint=None, checkpoint_objective=""):
    """Maximise fun over xmin <= x <= xmax with sum(k * x) == a.

    fun(x, *args) gets x as a 1-D float32 array of M values and returns a
    number, taken as a single (float32); an infinite or NaN value ends the
    run with status FATAL_STOP ("Overflow in module FUNC ...").  It must
    give the same value for the same point every time.  None is the
    objective linked into the library (the program's own).

    The problem, SciPy's way or the problem file's:
      bounds       (lo, hi) pairs, one per variable, or a scipy.optimize.Bounds
                   (any object with lb and ub), in place of xmin and xmax
      constraints  the balance as a scipy.optimize.LinearConstraint of one
                   row with lb == ub (an equality), in place of k and a
    A variable with xmin == xmax (as singles) is fixed: it is folded into the
    balance (a - k[i] * x[i]), left out of the search and given back in x;
    with every variable fixed the answer is that point, or EMPTY_SET when it
    misses the balance.  Every other variable needs a k[i] other than 0.

    delta1, delta_func, delta2: the resolution (above 0), the objective
    tolerance of the support steps and the degeneracy band (0 or above), as
    in the problem file.

    exact=True evaluates every vertex instead of searching: for a convex fun
    its best vertex is the maximum.  It runs the convexity check, as the
    program's --exact does, unless check_objective=False.
    threads: the most threads of the exact mode's enumeration, and of the
    search's support steps and climbs (which use them only on a fun of 2 us
    or more per evaluation); 0 is one per core, as the command line's
    --threads 0 and the library take it, at most 1024.  None (the default):
    one per core, but one for a Python fun point by point, which holds the
    interpreter lock at every call, and three vectorized, whose batches take
    turns in it.  The answer is the same on any number.
    vectorized=True (exact only) hands fun a 2-D float32 array of up to 4096
    vertices per call, one per row (read-only, with memory of its own, so
    that fun may keep it), and wants a 1-D array of their values; each of
    the library's threads calls it once per batch.  The answer, fun and nfev
    are those the same fun gives point by point, to the last bit, on any
    number of threads.

    terms (exact only) declares fun separable, fun(x) = term 1 of x[0] + ... +
    term M of x[M-1], each term convex on its interval: either a sequence of
    M callables, terms[i](v, *args) the value of term i + 1 at v (a float),
    or one callable of a whole point, terms(x, *args) a 1-D array of the M
    term values at x (it is then asked for one term at a time, at a point
    whose other coordinates stand on their lower bounds).  fun must add the
    terms in index order in float32; with fun None it is that sum (with one
    callable, one call of terms at the point itself).  The exact
    mode then proves the best vertex with the bounded search instead of
    evaluating every one: the same x and fun to the last bit, with
    ``bounded`` holding the proof (nodes, bound, margin, gap; no vertex
    beats bound + margin).  A term that is not convex, or terms that do not
    sum to fun, have every vertex evaluated instead, with a warning that
    says why.  plain_enumeration=True evaluates every vertex all the same.

    time_limit: seconds after which the run stops at its next safe point
    (status STOPPED, x the best point so far).  max_evaluations (the search
    only): the run stops likewise once nfev reaches it, at the next point
    where the progress would be shown, so nfev may pass it by the
    evaluations of the step under way (``evaluation_limit_reached``).

    callback(intermediate_result) (the search only) is called with an
    OptimizeResult of x (the best point so far, before the balance's repair)
    and fun (its value) and nfev, at once when the search has a first point,
    then at most every 0.1 s when it has a better one.  Returning True, or
    raising StopIteration, stops the run at its next safe point (STOPPED,
    "stopped by the callback"); any other exception stops it likewise and is
    raised again after it, with the result attached.  progress(p) is called
    with a Progress as the run advances; returning True stops the run
    likewise.

    check_objective=True runs the convexity check after the run: the
    midpoint inequality fun((a+b)/2) <= (fun(a) + fun(b))/2 on 256 sampled
    pairs of feasible points (32 to 150 for 1 to 7 variables; the same ones
    every time), within four units in
    the last place; ``convexity`` holds its verdict.  A broken inequality
    shows fun not convex, so that the best vertex need not be the maximum
    (and a warning says so).  None (the default) is exact.

    checkpoint (exact only): a file path, kept as the program's --checkpoint
    keeps it: the vertices' work done is written there every 5 seconds and
    at the end (after a stop too), and a run that finds the file resumes
    from it, with the answer, fun and counts of a run that was never stopped
    (``resumed`` and ``candidates_before`` say so).  checkpoint_objective
    names fun in it, since a function has no file to be known by: a
    checkpoint of another problem, name or version raises ValueError.

    x is the program's answer, a float32 array; the bounds are taken as
    singles, so that x can lie outside bounds given in double by up to the
    rounding (1.5e-9 at 0.1): ``outside_bounds`` is by how much, 0.0 when x
    is within them (a warning names the variable).

    Ctrl-C stops the run at its next safe point and raises KeyboardInterrupt,
    whose attribute ``result`` holds the result until then.  A call of fun,
    terms or a callback still running 50 ms after the Ctrl-C gets the
    KeyboardInterrupt raised inside it (in C code: once that returns); an
    objective interrupted so ends the run as a Ctrl-C just before that call
    would, with the best point until then.  A
    second Ctrl-C ends the wait at once, ``result`` None; the run's thread
    ends when its call of fun returns, and the interpreter waits for it at
    exit.  An exception raised by fun or progress is raised again, the same
    object, once the run has ended (with ``result`` attached likewise).

    Raises ValueError for a problem the library rejects: lengths that differ,
    M not 1 to 20 (1 to 40 with exact=True, 1 to 32766 with terms), a k[i] of 0, xmin[i] above
    xmax[i], delta1 not above 0; for numbers out of range: beyond the single
    range, threads not 0 to 1024; and TypeError for text where numbers
    belong and for threads or max_evaluations that are not integers.
    """
    return _optimize(1, fun, xmin, xmax, k, a, bounds, constraints, args, delta1, delta_func, delta2, exact,
                     threads, time_limit, max_evaluations, callback, progress, vectorized, check_objective, terms,
                     plain_enumeration, checkpoint, checkpoint_objective)


def minimize(fun, xmin=None, xmax=None, k=None, a=None, *, bounds=None, constraints=None, args=(), delta1=0.01,
             delta_func=0.001, delta2=0.05, exact=False, threads=None, time_limit=None, max_evaluations=None,
             callback=None, progress=None, vectorized=False, check_objective=None, terms=None,
             plain_enumeration=False, checkpoint=None, checkpoint_objective=""):
    """Minimise fun: maximize of -fun, with the same arguments.

    The result's fun (and the callback's, and the convexity check's best
    sample) is fun itself, not its negative; progress's criterion is the
    best value of -fun.  Negation turns convex into concave: the best vertex
    is the minimum for a CONCAVE fun (the exact mode's guarantee, and what
    the convexity check tests), and terms must each be concave.  The
    objective linked into the library cannot be negated: fun must be given.
    """
    if fun is None:
        raise ValueError("minimize needs a Python objective: the linked one can only be maximised")
    return _optimize(-1, fun, xmin, xmax, k, a, bounds, constraints, args, delta1, delta_func, delta2, exact,
                     threads, time_limit, max_evaluations, callback, progress, vectorized, check_objective, terms,
                     plain_enumeration, checkpoint, checkpoint_objective)


def _optimize(sign, fun, xmin, xmax, k, a, bounds, constraints, args, delta1, delta_func, delta2, exact, threads,
              time_limit, max_evaluations, callback, progress, vectorized, check_objective, terms,
              plain_enumeration, checkpoint, checkpoint_objective):
    xmin, xmax, k, a = _problem(xmin, xmax, k, a, bounds, constraints)
    # Terms (given, or the linked objective's) take the exact mode past the
    # plain enumeration; the library then says whether they do.
    bounded = (terms is not None or fun is None) and not plain_enumeration
    most_exact = _cutbox.MOST_TERMS_VARIABLES if bounded else _cutbox.MOST_EXACT_VARIABLES
    most = most_exact if exact else _cutbox.MOST_VARIABLES
    if not 1 <= len(xmin) <= most:
        more = len(xmin) > most
        mode = ("" if not exact else " for the exact mode with terms" if bounded else
                " for the exact mode without terms")
        taker = ("terms take up to {}".format(_cutbox.MOST_TERMS_VARIABLES) if exact else
                 "exact=True takes up to {}".format(most_exact))
        raise ValueError("the problem must have 1 to {} variables{}, not {}{}".format(
            most, mode, len(xmin), "; " + taker if more and most < _cutbox.MOST_TERMS_VARIABLES else ""))
    if fun is not None and not callable(fun):
        raise TypeError("fun must be callable or None")
    for name, given in (("progress", progress), ("callback", callback)):
        if given is not None and not callable(given):
            raise TypeError("{} must be callable or None".format(name))
    if not isinstance(args, tuple):
        args = (args,)
    if vectorized and not exact:
        raise ValueError("vectorized=True needs exact=True: the search evaluates one point at a time")
    if vectorized and fun is None:
        raise ValueError("vectorized=True needs a Python objective")
    if checkpoint is not None and not exact:
        raise ValueError("checkpoint needs exact=True: it keeps the work of the vertices")
    if exact and callback is not None:
        raise ValueError("callback needs the search (exact=False): the enumeration has its best vertex only at "
                         "its end; use progress for its advance")
    if exact and max_evaluations is not None:
        raise ValueError("max_evaluations needs the search (exact=False): the exact mode evaluates every vertex; "
                         "use time_limit")
    if terms is not None:
        if not exact:
            raise ValueError("terms need exact=True: the search does not use them")
        if not callable(terms):
            terms = list(terms)
            if len(terms) != len(xmin) or not all(callable(t) for t in terms):
                raise TypeError("terms must be callable or a sequence of {} callables".format(len(xmin)))
    threads = _threads(threads)
    time_limit = _time_limit(time_limit)
    max_evaluations = _max_evaluations(max_evaluations)
    delta1, delta_func, delta2 = _tolerances(delta1, delta_func, delta2)
    problem = _Reduced(xmin, xmax, k, a, sign, args)
    # The sum of the free terms is not fun: the fixed ones add their values in index order.
    dropped = problem.folded and terms is not None
    if problem.folded:
        if fun is None:
            raise ValueError("fixed variables need a Python objective: the linked one takes every variable")
        terms = None
        if problem.free.size == 0:
            return problem.every_variable_fixed(fun, vectorized)
    threads = _default_threads(threads, not vectorized and (fun is not None or terms is not None), vectorized)
    if check_objective is None:
        check_objective = exact
    raw = _cutbox.solve(problem.objective(fun, vectorized), problem.xmin, problem.xmax, problem.k, problem.a,
                        delta1, delta_func, delta2, bool(exact), threads, time_limit, progress, bool(vectorized),
                        bool(check_objective), problem.terms(terms), bool(plain_enumeration),
                        "" if checkpoint is None else os.fspath(checkpoint), str(checkpoint_objective),
                        problem.callback(callback), max_evaluations)
    if raw.get("status") == _INVALID_PROBLEM:
        # Terms refused past the plain enumeration say why in a warning.
        raise ValueError("invalid problem: " + raw["message"] + "".join("; " + w for w in raw["warnings"]))
    try:
        res = _result(raw, exact)
    except BaseException as e:
        if getattr(e, "result", None) is not None:
            e.result = problem.restore(e.result)
        raise
    if dropped:
        res.warnings.append("terms not used: the fixed variables' terms are outside the search")
    return problem.restore(res)


def read_problem(path, *, lf_lines=False):
    """The Problem of a problem file, every number as the program reads it.

    Raises FileNotFoundError, PermissionError or OSError when the file cannot
    be read, ValueError when its contents cannot ("Input past end of file",
    "Overflow", a count below 1).  What the reading met that the file
    most likely did not mean (line feeds without carriage returns, a tab
    inside a number, more than the count on its line) is said in the error,
    or as a UserWarning when the file reads; the reading is the program's all
    the same.  lf_lines=True reads a file whose lines end in a line feed
    alone, as the program's --lf-lines.
    """
    path = os.fspath(path)
    raw = _cutbox.read_problem(path, bool(lf_lines))
    notes = raw.pop("notes")
    if "fault" in raw:
        message = raw["fault"]
        if raw["file_fault"]:
            error = {"File not found": FileNotFoundError, "Path not found": FileNotFoundError,
                     "Permission denied": PermissionError}.get(message, OSError)
            raise error("cannot read the problem file {!r}: {}".format(path, message))
        raise ValueError("problem file {!r}: {}".format(path, "; ".join([message] + notes)))
    for note in notes:
        warnings.warn(note, stacklevel=2)
    return Problem(**raw)


def solve_file(path, result_path, *, exact=False, threads=None, time_limit=None, lf_lines=False):
    """The program's run on the problem file `path`, writing its result file.

    The result file holds the program's report byte for byte (its clock
    readings aside); the objective is the one linked into the library.  Every
    way the run ends comes back in the result's status, as the program ends
    every run with its report.  Ctrl-C and time_limit as for maximize (the report then says the
    run was interrupted).  res.notes lists the lines the program writes on
    standard error (a file that failed, the reading's notes as read_problem
    gives them, the hints); lf_lines as for read_problem.
    """
    raw = _cutbox.solve_file(os.fspath(path), os.fspath(result_path), bool(exact),
                             _default_threads(_threads(threads), False), _time_limit(time_limit), bool(lf_lines))
    notes = raw.pop("notes")
    res = _result(raw, exact)
    res.notes = notes
    return res
