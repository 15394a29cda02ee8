"""maximize with terms: the bounded search gives the answer of every vertex,
the published optima come out, and terms that break the rules are refused
with a warning, or raise."""

import numpy as np
import pytest

import cutbox
from conftest import bits, f32

# Floudas and Pardalos, problem 2.1: min 42 x1 + 44 x2 + 45 x3 + 47 x4 +
# 47.5 x5 - 50 sum x^2 under 20 x1 + 12 x2 + 11 x3 + 7 x4 + 4 x5 <= 40 on
# [0, 1]^5; maximised as its negative, the inequality closed by a slack s in
# [0, 40]: 17 at (1, 1, 0, 1, 0), s = 1.
FP_COST = [42, 44, 45, 47, 47.5]
FP = dict(xmin=[0, 0, 0, 0, 0, 0], xmax=[1, 1, 1, 1, 1, 40], k=[20, 12, 11, 7, 4, 1], a=40)


def fp_term(i):
    if i == 5:
        return lambda s: 0.0
    c = np.float32(FP_COST[i])
    return lambda v: float(np.float32(50) * np.float32(v) * np.float32(v) - c * np.float32(v))


def test_floudas_pardalos_2_1_with_its_slack():
    terms = [fp_term(i) for i in range(6)]
    res = cutbox.maximize(None, **FP, exact=True, threads=1, terms=terms)
    assert res.success and res.bounded is not None and res.bounded.complete
    assert res.fun == 17
    assert res.x.tolist() == [1, 1, 0, 1, 0, 1]
    assert res.bounded.gap == 0
    every = cutbox.maximize(None, **FP, exact=True, threads=1, terms=terms, plain_enumeration=True)
    assert every.bounded is None
    assert bits(every.x) == bits(res.x) and bits([every.fun]) == bits([res.fun])
    assert res.nfev < every.nfev + 20


def test_planted_subset_sum_as_one_vectorized_callable():
    # Every vertex ties at 0, so every one is evaluated: twelve variables keep
    # the Python calls few (the library's tests take twenty).
    rng = np.random.default_rng(20)
    w = rng.integers(1, 100, 12).astype(np.float32)
    planted = rng.random(12) < 0.5
    W = float(w[planted].sum())

    def terms(x):
        x = np.asarray(x, dtype=np.float32)
        return x * x - x

    res = cutbox.maximize(None, [0] * 12, [1] * 12, w, W, exact=True, terms=terms)
    assert res.success and res.bounded.complete
    assert res.fun == 0
    assert float(np.dot(w, res.x)) == W


def quadratic_problem(M):
    """A random box and balance with terms w x^2 - c x, as one callable of a
    whole point and as M callables of the same float32 arithmetic."""
    rng = np.random.default_rng(M)
    lo = rng.integers(-50, 0, M).astype(np.float32)
    hi = lo + rng.integers(2, 300, M).astype(np.float32)
    w = f32(rng.uniform(0.5, 2, M))
    c = f32(rng.uniform(-5, 5, M))
    problem = dict(xmin=lo, xmax=hi, k=np.ones(M), a=float(lo.sum() * 0.6 + hi.sum() * 0.4))

    def whole(x):
        x = f32(x)
        return w * x * x - c * x

    def term(i):
        return lambda v: float(w[i] * np.float32(v) * np.float32(v) - c[i] * np.float32(v))
    return problem, whole, [term(i) for i in range(M)]


@pytest.mark.parametrize("M", [5, 50, 300])
def test_one_callable_of_a_whole_point_runs_as_the_list_of_callables(M):
    problem, whole, listed = quadratic_problem(M)
    res = cutbox.maximize(None, **problem, exact=True, threads=1, terms=whole)
    ref = cutbox.maximize(None, **problem, exact=True, threads=1, terms=listed)
    assert res.success and res.bounded is not None and res.bounded.complete
    assert bits(res.x) == bits(ref.x) and bits([res.fun]) == bits([ref.fun])
    assert (res.nfev, res.bounded.nodes, res.bounded.gap) == (ref.nfev, ref.bounded.nodes, ref.bounded.gap)


def test_one_callable_of_a_whole_point_is_called_once_per_objective_evaluation():
    # A term is asked for at the lower bounds but for its own coordinate; every
    # other point is an evaluation of the objective (the run's or the
    # convexity check's after it), one call of terms each.
    M = 300
    problem, whole, _ = quadratic_problem(M)
    xmin = problem["xmin"]
    term_calls = objective_calls = 0

    def counted(x):
        nonlocal term_calls, objective_calls
        if np.count_nonzero(f32(x) != xmin) <= 1:
            term_calls += 1
        else:
            objective_calls += 1
        return whole(x)

    res = cutbox.maximize(None, **problem, exact=True, threads=1, terms=counted)
    assert res.success and res.bounded.complete
    assert objective_calls == res.nfev + res.convexity.nfev
    # 65 samples of each term and 16 points of the box before the search,
    # each term's two ends, then one term a vertex and at most one a node.
    assert term_calls <= (65 + 16 + 2) * M + res.nfev + res.bounded.nodes


def bowl(x):
    d = np.asarray(x, dtype=np.float32) - np.arange(1, len(x) + 1, dtype=np.float32)
    total = np.float32(0)
    for v in d * d:
        total = np.float32(total + v)
    return float(total)


def bowl_terms():
    return [lambda v, i=i: float((np.float32(v) - np.float32(i + 1)) ** 2) for i in range(4)]


PROBLEM = dict(xmin=[0, -2, 1, -3], xmax=[6, 5, 9, 2], k=[1, 2, -1, 0.5], a=3)


def test_the_same_answer_as_every_vertex_with_fun_given():
    every = cutbox.maximize(bowl, **PROBLEM, exact=True, threads=1)
    res = cutbox.maximize(bowl, **PROBLEM, exact=True, threads=1, terms=bowl_terms())
    assert res.bounded is not None and res.message == "the bounded search proved the best vertex"
    assert bits(res.x) == bits(every.x) and bits([res.fun]) == bits([every.fun])


@pytest.mark.parametrize("terms, warning", [
    ([lambda v: -float(np.float32(v) * np.float32(v))] * 4, "term 1 of the objective is not convex"),
    ([lambda v: float(np.float32(v))] * 4, "the terms do not sum to the objective"),
])
def test_terms_that_break_the_rules_leave_every_vertex_evaluated(terms, warning):
    every = cutbox.maximize(bowl, **PROBLEM, exact=True, threads=1)
    res = cutbox.maximize(bowl, **PROBLEM, exact=True, threads=1, terms=terms)
    assert res.bounded is None
    assert bits(res.x) == bits(every.x)
    assert any(w.startswith(warning) for w in res.warnings), res.warnings


def test_a_term_that_raises_ends_the_run_with_its_exception():
    def bad(v):
        raise KeyError("no term")
    with pytest.raises(KeyError):
        cutbox.maximize(bowl, **PROBLEM, exact=True, terms=[bad] * 4)


@pytest.mark.parametrize("short_at", ["every point", "the objective's points"])
def test_terms_of_the_wrong_shape_raise(short_at):
    xmin = f32(PROBLEM["xmin"])

    def terms(x):
        x = f32(x)
        values = (x - np.arange(1, 5, dtype=np.float32)) ** 2
        asked_for_a_term = np.count_nonzero(x != xmin) <= 1
        return values if asked_for_a_term and short_at != "every point" else values[:3]
    with pytest.raises(ValueError, match=r"terms\(x\) returned an array of shape \(3,\) for 4 variables"):
        cutbox.maximize(None, **PROBLEM, exact=True, threads=1, terms=terms)


def test_a_nan_term_is_the_overflow_of_the_module_func():
    res = cutbox.maximize(bowl, **PROBLEM, exact=True, terms=[lambda v: float("nan")] * 4)
    assert not res.success and res.message.startswith("Overflow in module FUNC")


def test_terms_are_refused_where_they_do_not_belong():
    with pytest.raises(ValueError, match="exact=True"):
        cutbox.maximize(bowl, **PROBLEM, terms=bowl_terms())
    with pytest.raises(TypeError, match="sequence of 4 callables"):
        cutbox.maximize(bowl, **PROBLEM, exact=True, terms=bowl_terms()[:3])


def test_terms_take_the_exact_mode_past_forty_variables():
    # max of sum i x(i)^2 on [0, 1]^M under sum x(i) = 10: the ten largest
    # weights, value 10 M - 45 (every sum exact in float32).
    M = 120
    weights = np.arange(1, M + 1, dtype=np.float32)
    terms = [lambda v, w=w: float(w * np.float32(v) * np.float32(v)) for w in weights]
    res = cutbox.maximize(None, [0] * M, [1] * M, [1] * M, 10, exact=True, threads=1, terms=terms)
    assert res.success and res.bounded is not None and res.bounded.complete
    assert res.x.tolist() == [0.0] * (M - 10) + [1.0] * 10
    assert res.fun == 10 * M - 45
    assert res.bounded.gap == 0
    # Without terms, or with the plain enumeration, the count is refused
    # with the mode that takes more; terms refused there say why.
    with pytest.raises(ValueError, match="1 to 40 variables for the exact mode without terms, not 120; terms take up to 32766"):
        cutbox.maximize(lambda x: 0.0, [0] * M, [1] * M, [1] * M, 10, exact=True)
    with pytest.raises(ValueError, match=r"1 to 40 variables for the exact mode without terms"):
        cutbox.maximize(None, [0] * M, [1] * M, [1] * M, 10, exact=True, terms=terms, plain_enumeration=True)
    def fun(x):
        total = np.float32(0)
        for t, v in zip(terms, x):
            total = np.float32(total + np.float32(t(v)))
        return float(total)

    off = [lambda v, t=t: t(v) + 1 for t in terms]
    with pytest.raises(ValueError, match=r"IS NOT 1 TO 40: AN OBJECTIVE WITH TERMS TAKES MORE; the terms do not sum"):
        cutbox.maximize(fun, [0] * M, [1] * M, [1] * M, 10, exact=True, threads=1, terms=off)
