"""The package as a SciPy user writes it: minimize, bounds as pairs or a
Bounds, the balance as a LinearConstraint, args, a callback with the best x,
an evaluation limit, fixed variables, and the arguments it refuses; every
form gives the plain form's answer to the last bit."""

import os
import re
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import cutbox
from conftest import SOURCE_DIR, Distance, bits, f32

# The library's example: x = (10, 0, 8, 2), fun 122.
EXAMPLE = dict(xmin=[0, 0, 0, 0], xmax=[10, 6, 8, 5], k=[1, 2, 1, 3], a=24)
DISTANCE = Distance([2, 3, 1, 2], [1, 1, 1, 1])
# Five variables of signed coefficients; the search recurses 30 times.
rng = np.random.default_rng(11)
FIVE = dict(xmin=f32(rng.uniform(-5, 0, 5)), xmax=f32(rng.uniform(1, 6, 5)),
            k=f32(rng.uniform(0.5, 2, 5) * rng.choice([-1, 1], 5)), a=1.75)
FIVE_DISTANCE = Distance(f32(rng.uniform(-2, 3, 5)), f32(rng.uniform(0.5, 2, 5)))


def plain(fun, problem=EXAMPLE, **options):
    return cutbox.maximize(fun, problem["xmin"], problem["xmax"], problem["k"], problem["a"], **options)


def same(res, ref):
    assert (res.status, bits(res.x), bits([res.fun]), res.nfev) == (ref.status, bits(ref.x), bits([ref.fun]),
                                                                     ref.nfev)


class StandInBounds:
    """What the package reads of a scipy.optimize.Bounds, for a machine without SciPy."""

    def __init__(self, lb, ub):
        self.lb, self.ub = lb, ub


class StandInConstraint:
    """The same of a scipy.optimize.LinearConstraint."""

    def __init__(self, A, lb, ub):
        self.A, self.lb, self.ub = A, lb, ub


def scipy_bounds(lb, ub):
    return pytest.importorskip("scipy.optimize").Bounds(lb, ub)


def scipy_constraint(A, lb, ub):
    return pytest.importorskip("scipy.optimize").LinearConstraint(A, lb, ub)


PAIRS = list(zip(EXAMPLE["xmin"], EXAMPLE["xmax"]))
FORMS = {
    "pairs": lambda: dict(bounds=PAIRS, k=EXAMPLE["k"], a=24),
    "pairs as an array": lambda: dict(bounds=np.array(PAIRS, dtype=np.float64), k=EXAMPLE["k"], a=24),
    "stand-in Bounds": lambda: dict(bounds=StandInBounds(EXAMPLE["xmin"], EXAMPLE["xmax"]), k=EXAMPLE["k"], a=24),
    "SciPy Bounds": lambda: dict(bounds=scipy_bounds(EXAMPLE["xmin"], EXAMPLE["xmax"]), k=EXAMPLE["k"], a=24),
    "stand-in LinearConstraint": lambda: dict(xmin=EXAMPLE["xmin"], xmax=EXAMPLE["xmax"],
                                              constraints=StandInConstraint([EXAMPLE["k"]], 24, 24)),
    "SciPy LinearConstraint": lambda: dict(xmin=EXAMPLE["xmin"], xmax=EXAMPLE["xmax"],
                                           constraints=scipy_constraint([EXAMPLE["k"]], 24, 24)),
    "LinearConstraint of a 1-D row in a list": lambda: dict(
        xmin=EXAMPLE["xmin"], xmax=EXAMPLE["xmax"], constraints=[StandInConstraint(EXAMPLE["k"], [24], [24])]),
    "SciPy both": lambda: dict(bounds=scipy_bounds(EXAMPLE["xmin"], EXAMPLE["xmax"]),
                               constraints=scipy_constraint([EXAMPLE["k"]], 24, 24)),
}


@pytest.mark.parametrize("form", FORMS)
def test_each_form_of_the_problem_gives_the_plain_answer(form):
    res = cutbox.maximize(DISTANCE, **FORMS[form]())
    same(res, plain(DISTANCE))
    assert res.x.tolist() == [10, 0, 8, 2] and res.fun == 122


def test_scalar_bounds_stand_for_every_variable():
    # 0 <= x <= 1 for all 20, the balance 1: the best unit vector.
    weights = np.arange(1, 21, dtype=np.float32)
    res = cutbox.maximize(lambda x: float(np.dot(weights, x)), bounds=StandInBounds(0, 1), k=np.ones(20), a=1)
    assert res.x.tolist() == [0.0] * 19 + [1.0]


@pytest.mark.parametrize("mode", [dict(), dict(exact=True, threads=2), dict(exact=True, vectorized=True)],
                         ids=["search", "exact", "vectorized"])
def test_minimize_is_maximize_of_the_negative(mode):
    if mode.get("vectorized"):
        fun, negative = FIVE_DISTANCE.rows, lambda X: -FIVE_DISTANCE.rows(X)
    else:
        fun, negative = FIVE_DISTANCE, lambda x: -FIVE_DISTANCE(x)
    low = cutbox.minimize(negative, **FIVE, **mode)
    high = cutbox.maximize(fun, **FIVE, **mode)
    assert (bits(low.x), low.fun, low.nfev) == (bits(high.x), -high.fun, high.nfev)


def test_minimize_checks_for_concavity_and_reports_in_its_own_sign():
    # The distance is convex: the best vertex is its maximum, not its minimum.
    res = cutbox.minimize(DISTANCE, **EXAMPLE, exact=True)
    c = res.convexity
    assert not c.convex and c.sample_better
    assert c.best_sample_value == DISTANCE(c.best_sample_x) < res.fun == DISTANCE(res.x)
    assert any("not concave" in w and "minimum" in w for w in res.warnings)
    # Concave: the minimum is a vertex, and the check passes.
    ok = cutbox.minimize(lambda x: -DISTANCE(x), **EXAMPLE, exact=True)
    assert ok.convexity.convex and ok.fun == -122 and not ok.warnings


def test_minimize_with_concave_terms_proves_the_best_vertex():
    c, w = DISTANCE.c, DISTANCE.w
    terms = [lambda v, i=i: -float(np.float32(v - c[i]) ** 2 * w[i]) for i in range(4)]
    res = cutbox.minimize(lambda x: -DISTANCE(x), **EXAMPLE, exact=True, terms=terms)
    assert res.bounded is not None and res.bounded.complete
    assert res.x.tolist() == [10, 0, 8, 2] and res.fun == -122


def test_exact_runs_the_convexity_check_as_the_command_line_does():
    assert plain(DISTANCE, exact=True).convexity.convex
    assert plain(DISTANCE, exact=True, check_objective=False).convexity is None
    assert plain(DISTANCE).convexity is None


def test_args_reach_the_objective_and_the_terms():
    seen = []

    def fun(x, c, w):
        seen.append(len(x))
        return Distance(c, w)(x)

    def rows(X, c, w):
        return Distance(c, w).rows(X)

    same(plain(fun, args=(DISTANCE.c, DISTANCE.w)), plain(DISTANCE))
    exact = plain(DISTANCE, exact=True)
    same(plain(rows, args=(DISTANCE.c, DISTANCE.w), exact=True, vectorized=True), exact)
    terms = [lambda v, c, w, i=i: float(np.float32(v - c[i]) ** 2 * w[i]) for i in range(4)]
    proved = plain(fun, args=(DISTANCE.c, DISTANCE.w), exact=True, terms=terms)
    assert proved.bounded is not None and bits(proved.x) == bits(exact.x)
    # A lone argument needs no tuple, as SciPy's args.
    assert plain(lambda x, s: s * float(x[0]), args=2.0).fun == 20
    assert set(seen) == {4}


def test_the_callback_gets_the_best_point_so_far():
    seen = []

    def callback(r):
        seen.append((r.x.copy(), r.fun, r.nfev))

    # A slow objective, so that the search outlasts several periods of the callback.
    def slow(x):
        time.sleep(0.0003)
        return FIVE_DISTANCE(x)

    res = cutbox.maximize(slow, **FIVE, callback=callback)
    ref = cutbox.maximize(FIVE_DISTANCE, **FIVE)
    same(res, ref)
    assert len(seen) >= 2
    values = [v for _, v, _ in seen]
    assert values == sorted(values) and len(set(values)) == len(values)
    for x, value, nfev in seen:
        assert x.dtype == np.float32 and x.shape == (5,) and value == FIVE_DISTANCE(x)
        assert 0 < nfev <= res.nfev


class Stop(Exception):
    pass


def returns_true(r):
    return True


def raises_stop_iteration(r):
    raise StopIteration


def raises_stop(r):
    raise Stop


@pytest.mark.parametrize("callback, raised", [(returns_true, None), (raises_stop_iteration, None),
                                              (raises_stop, Stop)], ids=["True", "StopIteration", "an exception"])
def test_the_callback_stops_the_run(callback, raised):
    if raised is None:
        res = cutbox.maximize(FIVE_DISTANCE, **FIVE, callback=callback)
        assert res.message == "stopped by the callback"
    else:
        with pytest.raises(raised) as info:
            cutbox.maximize(FIVE_DISTANCE, **FIVE, callback=callback)
        res = info.value.result
    whole = cutbox.maximize(FIVE_DISTANCE, **FIVE)
    assert res.status == cutbox.STOPPED and res.x.shape == (5,) and res.nfev < whole.nfev


def test_max_evaluations_stops_the_search_as_a_time_limit_does():
    whole = cutbox.maximize(FIVE_DISTANCE, **FIVE)
    limit = whole.nfev // 4
    res = cutbox.maximize(FIVE_DISTANCE, **FIVE, max_evaluations=limit)
    assert res.status == cutbox.STOPPED and res.stopped and res.evaluation_limit_reached
    assert res.message == "stopped at the evaluation limit"
    # The limit's evaluations and the final one.
    assert res.nfev == limit + 1 and res.x.shape == (5,) and res.fun <= whole.fun
    # On one thread the stop comes at the same point every time.
    same(cutbox.maximize(FIVE_DISTANCE, **FIVE, max_evaluations=limit), res)
    assert not cutbox.maximize(FIVE_DISTANCE, **FIVE, max_evaluations=whole.nfev * 2).evaluation_limit_reached


# The example with a variable fixed at 3 (k = 2) put in third place, and the
# same with k = 0 there: the example's answer around it.
FIXED = {
    "fixed with k": (dict(xmin=[0, 0, 3, 0, 0], xmax=[10, 6, 3, 8, 5], k=[1, 2, 2, 1, 3], a=30), 3.0),
    "fixed with k 0": (dict(xmin=[0, 0, 3, 0, 0], xmax=[10, 6, 3, 8, 5], k=[1, 2, 0, 1, 3], a=24), 3.0),
}


@pytest.mark.parametrize("name", FIXED)
@pytest.mark.parametrize("mode", [dict(), dict(exact=True), dict(exact=True, vectorized=True)],
                         ids=["search", "exact", "vectorized"])
def test_fixed_variables_are_folded_into_the_balance(name, mode):
    problem, value = FIXED[name]
    widths = []

    def fun(x):
        widths.append(len(x))
        return DISTANCE(np.delete(x, 2))

    def rows(X):
        widths.append(X.shape[1])
        return DISTANCE.rows(np.delete(X, 2, axis=1))

    res = plain(rows if mode.get("vectorized") else fun, problem, **mode)
    ref = plain(DISTANCE.rows if mode.get("vectorized") else DISTANCE, **mode)
    assert bits(np.delete(res.x, 2)) == bits(ref.x) and res.x[2] == value
    assert (res.fun, res.nfev) == (ref.fun, ref.nfev) and set(widths) == {5}


def test_terms_are_left_out_with_fixed_variables():
    problem, _ = FIXED["fixed with k"]
    terms = [lambda v: float(v)] * 5
    res = plain(lambda x: DISTANCE(np.delete(x, 2)), problem, exact=True, terms=terms)
    assert res.bounded is None and res.x.tolist() == [10, 0, 3, 8, 2]
    assert any(w.startswith("terms not used") for w in res.warnings)


def test_the_callback_and_minimize_see_the_whole_point_of_fixed_variables():
    problem, _ = FIXED["fixed with k"]
    seen = []
    res = cutbox.minimize(lambda x: -DISTANCE(np.delete(x, 2)), **problem, callback=lambda r: seen.append(r.x))
    assert res.x.tolist() == [10, 0, 3, 8, 2] and res.fun == -122
    assert seen and all(x.shape == (5,) and x[2] == 3 for x in seen)


@pytest.mark.parametrize("a, status, x, fun", [(11, cutbox.SOLVED, [1, 2, 3], 6.0), (12, cutbox.EMPTY_SET, [], None)],
                         ids=["on the balance", "off the balance"])
def test_every_variable_fixed(a, status, x, fun):
    res = cutbox.maximize(lambda x: float(x.sum()), bounds=[(1, 1), (2, 2), (3, 3)], k=[2, 3, 1], a=a)
    assert res.status == status and res.x.tolist() == x and res.success == (status == cutbox.SOLVED)
    assert res.nfev == (1 if fun is not None else 0)
    if fun is not None:
        assert res.fun == fun and "only point" in res.message
    else:
        assert "misses the balance, sum(k * x) - a = -1" in res.message


def test_x_within_the_callers_bounds_or_how_far_it_is_not():
    # x[0] ends on its upper bound: 0.1 as a single is 1.49e-9 above the double 0.1.
    res = cutbox.maximize(lambda x: float(x[0]), bounds=[(0, 0.1), (0, 1)], k=[1, 1], a=0.5)
    assert res.x[0] == np.float32(0.1)
    assert res.outside_bounds == pytest.approx(float(np.float32(0.1)) - 0.1, rel=1e-6)
    assert any(w.startswith("x[0] = ") and "outside its bounds" in w for w in res.warnings)
    # Bounds that are singles hold x exactly.
    within = cutbox.maximize(lambda x: float(x[0]), bounds=[(0, 0.125), (0, 1)], k=[1, 1], a=0.5)
    assert within.outside_bounds == 0.0 and not within.warnings


def test_a_wrong_vectorized_shape_is_named():
    with pytest.raises(ValueError, match=r"returned an array of shape \(\d+, 2\) for \d+ rows: it must return one "
                                         r"value per row, of shape \(\d+,\)"):
        plain(lambda X: np.zeros((X.shape[0], 2)), exact=True, vectorized=True)
    with pytest.raises(ValueError, match=r"returned an array of shape \(\) for"):
        plain(lambda X: 1.0, exact=True, vectorized=True)


@pytest.mark.skipif(os.cpu_count() == 1, reason="one core")
def test_threads_0_is_one_per_core_even_point_by_point():
    seen = set()

    def fun(x):
        seen.add(threading.get_ident())
        time.sleep(0.0001)
        return FIVE_DISTANCE(x)

    cutbox.maximize(fun, **FIVE, exact=True, threads=0)
    assert len(seen) > 1


BAD = [
    (dict(threads=2.0), TypeError, "threads must be an integer, not float"),
    (dict(threads="4"), TypeError, "threads must be an integer, not str"),
    (dict(threads=True), TypeError, "threads must be an integer, not bool"),
    (dict(max_evaluations=10.5), TypeError, "max_evaluations must be an integer"),
    (dict(max_evaluations=0), ValueError, "max_evaluations must be 1 or more"),
    (dict(max_evaluations=10, exact=True), ValueError, "max_evaluations needs the search"),
    (dict(callback=print, exact=True), ValueError, "callback needs the search"),
    (dict(callback=3), TypeError, "callback must be callable"),
    (dict(delta1=-0.01), ValueError, "delta1 must be above 0"),
    (dict(delta_func=-0.001), ValueError, "delta_func must be 0 or above"),
    (dict(delta2=-1), ValueError, "delta2 must be 0 or above"),
    (dict(delta1="0.01"), TypeError, "delta1 must be numbers, not text"),
    (dict(a="24"), TypeError, "a must be numbers, not text"),
    (dict(xmin="0000"), TypeError, "xmin must be numbers, not text"),
    (dict(time_limit="5"), TypeError, "time_limit must be numbers, not text"),
    (dict(k=[1, 0, 1, 3]), ValueError, r"k\[1\] is 0: .* fixed at each bound in turn, bounds\[1\] = \(lo, lo\)"),
    (dict(bounds=PAIRS), TypeError, "either xmin and xmax or bounds"),
    (dict(xmin=None), TypeError, "needs the bounds"),
    # Named by its place among all variables, not among the free ones.
    (dict(xmin=[0, 0, 3, 9], xmax=[10, 6, 3, 5]), ValueError, r"invalid problem: XMIN\(4\) IS ABOVE XMAX\(4\)"),
    (dict(constraints=StandInConstraint([1, 2, 1, 3], 24, 24)), TypeError, "either k and a or constraints"),
    (dict(k=None, a=None, constraints=StandInConstraint([1, 2, 1, 3], 0, 24)), ValueError,
     r"the balance must be an equality, lb == ub, not 0.0 <= k x <= 24.0: for an inequality add a slack variable"),
    (dict(k=None, a=None, constraints=StandInConstraint(np.ones((2, 4)), 24, 24)), ValueError,
     r"one row of coefficients, not A of shape \(2, 4\)"),
    (dict(k=None, a=None, constraints=[StandInConstraint([1, 2, 1, 3], 24, 24)] * 2), TypeError,
     "constraints must be one scipy.optimize.LinearConstraint"),
    (dict(k=None, a=None, constraints={"type": "eq", "fun": sum}), TypeError,
     "constraints must be one scipy.optimize.LinearConstraint"),
    (dict(xmin=None, xmax=None, bounds=[(0, None)] * 4), ValueError, "bounds must be finite"),
    (dict(xmin=None, xmax=None, bounds=[(0, 1)] * 3 + [(0,)]), ValueError, "pairs of finite numbers"),
    (dict(xmin=None, xmax=None, bounds=[0, 1, 2, 3]), ValueError, r"of shape \(M, 2\), not of shape \(4,\)"),
    (dict(xmin=None, xmax=None, bounds=StandInBounds([0] * 4, [np.inf] * 4)), ValueError, "bounds.ub must be finite"),
]


@pytest.mark.parametrize("change, error, message", BAD, ids=[b[2] for b in BAD])
def test_bad_arguments(change, error, message):
    args = dict(fun=DISTANCE, **EXAMPLE)
    args.update(change)
    fun = args.pop("fun")
    with pytest.raises(error, match=message):
        cutbox.maximize(fun, **args)


def test_minimize_needs_a_python_objective():
    with pytest.raises(ValueError, match="minimize needs a Python objective"):
        cutbox.minimize(None, **EXAMPLE)


def test_version_names_and_types():
    version = re.search(r"project\(cutbox VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text()).group(1)
    assert cutbox.__version__ == version
    assert all(hasattr(cutbox, name) for name in cutbox.__all__) and "minimize" in cutbox.__all__
    package = Path(cutbox.__file__).parent
    assert (package / "py.typed").is_file()
    stubs = (package / "__init__.pyi").read_text()
    compile(stubs, "__init__.pyi", "exec")
    for name in cutbox.__all__:
        assert re.search(r"^(def|class) {}\b|^{}:".format(name, name), stubs, re.M), name
