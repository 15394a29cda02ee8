"""maximize: the C++ library's answers to the last bit, the exact mode point
by point and vectorized, the statuses, the callbacks, the exceptions and the
arguments it refuses."""

import math
import threading
import time

import numpy as np
import pytest

import cutbox
from conftest import Distance, bits, f32, needs_test_objective, reference_solve


def random_problem(seed, m):
    rng = np.random.default_rng(seed)
    return (dict(xmin=f32(rng.uniform(-5, 0, m)), xmax=f32(rng.uniform(1, 6, m)),
                 k=f32(rng.uniform(0.5, 2, m) * rng.choice([-1, 1], m)), a=1.75),
            Distance(f32(rng.uniform(-2, 3, m)), f32(rng.uniform(0.5, 2, m))))


PROBLEMS = {
    "library example": (dict(xmin=[0, 0, 0, 0], xmax=[10, 6, 8, 5], k=[1, 2, 1, 3], a=24),
                        Distance([2, 3, 1, 2], [1, 1, 1, 1])),
    # Signed coefficients; the search recurses 30 times, 6 levels deep.
    "five variables": random_problem(11, 5),
    # The search would take 161 million evaluations: the exact mode only.
    "ten variables": random_problem(7, 10),
}
MODES = {"search": dict(exact=False), "exact, 1 thread": dict(exact=True, threads=1),
         "exact, 4 threads": dict(exact=True, threads=4)}
CASES = [(name, mode) for name in PROBLEMS for mode in MODES if not (name == "ten variables" and mode == "search")]


def call(problem, fun, **options):
    p = dict(problem)
    return cutbox.maximize(fun, p.pop("xmin"), p.pop("xmax"), p.pop("k"), p.pop("a"), **p, **options)


@pytest.mark.parametrize("name, mode", CASES)
def test_same_answer_as_the_library_to_the_last_bit(name, mode):
    problem, distance = PROBLEMS[name]
    options = MODES[mode]
    res = call(problem, distance, **options)
    ref = reference_solve("exact" if options["exact"] else "search", options.get("threads", 0), problem,
                          distance.c, distance.w)
    assert res.status == cutbox.SOLVED and ref["status"] == 0
    assert res.success and res.x.dtype == np.float32 and res.x.shape == (len(problem["xmin"]),)
    assert bits(res.x) == bits(ref["x"])
    assert bits([res.fun]) == bits([ref["fun"]])
    assert (res.nfev, res.recursions, res.depth, res.support_failures) == \
        (ref["nfev"], ref["recursions"], ref["depth"], ref["support_failures"])


# Twenty variables of 0..1 with the balance 1: 400 vertices, 20 of each point.
TWENTY_OF_ONE = dict(xmin=np.zeros(20), xmax=np.ones(20), k=np.ones(20), a=1)
TIES = {
    "one variable": (dict(xmin=[-2], xmax=[4], k=[2], a=3), lambda x: 1.0),
    "library example, ties": (PROBLEMS["library example"][0], lambda x: 1.0),
    "twenty variables": (TWENTY_OF_ONE, lambda x: 1.0),
    "twenty variables, two values": (TWENTY_OF_ONE, lambda x: float(x[3] + x[17] > 0)),
}


@pytest.mark.parametrize("threads", [1, 2, 0])
@pytest.mark.parametrize("name", list(PROBLEMS) + list(TIES))
def test_vectorized_gives_the_point_by_point_answer(name, threads):
    problem, fun = PROBLEMS[name] if name in PROBLEMS else TIES[name]
    shapes = []

    def rows(X):
        shapes.append(X.shape)
        assert X.dtype == np.float32 and not X.flags.writeable
        return np.array([fun(x) for x in X])

    # Without the convexity check, whose samples are calls of one row.
    one = call(problem, fun, exact=True, threads=threads, check_objective=False)
    many = call(problem, rows, exact=True, threads=threads, vectorized=True, check_objective=False)
    assert bits(many.x) == bits(one.x) and bits([many.fun]) == bits([one.fun])
    assert (many.status, many.nfev) == (one.status, one.nfev)
    # Each vertex in one row, the final point in a call of its own.
    assert sum(s[0] for s in shapes) == one.nfev and shapes[-1][0] == 1
    assert all(len(s) == 2 and 1 <= s[0] <= 4096 and s[1] == len(problem["xmin"]) for s in shapes)
    if threads == 1:
        assert len(shapes) == 2  # fewer vertices than a batch holds


def test_vectorized_batches_of_many_vertices():
    # 20 variables of 0..1 with the balance 10: every point of ten ones is a
    # vertex of each of its 20 closing coordinates, and is valued once.
    distance = Distance(np.full(20, 0.25), np.linspace(0.5, 2, 20))
    problem = dict(xmin=np.zeros(20), xmax=np.ones(20), k=np.ones(20), a=10)
    calls, callers = [], set()

    def rows(X):
        calls.append(X.shape[0])
        callers.add(threading.get_ident())
        return distance.rows(X)

    ref = reference_solve("exact", 0, problem, distance.c, distance.w)
    assert ref["nfev"] == 2 * 20 * math.comb(19, 9) + 1
    for threads in (1, 0, None):
        calls.clear()
        callers.clear()
        many = call(problem, rows, exact=True, vectorized=True, threads=threads, check_objective=False)
        assert sum(calls) == many.nfev == ref["nfev"] and max(calls) == 4096
        assert bits(many.x) == bits(ref["x"]) and bits([many.fun]) == bits([ref["fun"]])
        # The default is three threads vectorized, however many cores: more only queue for the lock.
        if threads != 0:
            assert len(callers) <= (1 if threads == 1 else 3)
        # The check (on the run's threads) the same on any number.
        calls.clear()
        c = call(problem, rows, exact=True, vectorized=True, threads=threads).convexity
        assert sum(calls) == ref["nfev"] + c.nfev
        check = (c.convex, c.failed_pairs, c.worst_violation, c.best_sample_value, bits(c.best_sample_x), c.nfev)
        if threads == 1:
            alone = check
        else:
            assert check == alone


@pytest.mark.parametrize("m", [10, 22])
def test_arrays_a_vectorized_objective_keeps_stay_valid(m):
    # At 22 variables the library's buffer is freed to the system at the end.
    calls = []

    def rows(X):
        # One append per call: the two threads call at once.
        calls.append(([X, X[:, 0], X[1:]], [X.copy(), X[:, 0].copy(), X[1:].copy()]))
        return X.sum(axis=1)

    # Every row a vertex: without the convexity check's samples.
    res = call(dict(xmin=np.zeros(m), xmax=np.ones(m), k=np.ones(m), a=2), rows, exact=True, vectorized=True,
               threads=2, check_objective=False)
    assert res.success and res.nfev > 1
    # The memory the library freed, taken again and written over.
    reused = [np.full(4096 * m, 7, dtype=np.float32) for _ in range(8)]
    for kept, seen in calls:
        # Bytes: their copy reads the kept memory where a sanitizer sees it.
        assert [a.tobytes() for a in kept] == [c.tobytes() for c in seen]
        # Every row is a vertex: two ones, the others 0.
        assert set(kept[0].ravel().tolist()) <= {0.0, 1.0} and (kept[0].sum(axis=1) == 2).all()
    del reused


def test_an_exception_of_a_later_batch_ends_the_run_without_another_call():
    calls = []
    error = ArithmeticError("third batch")

    def rows(X):
        calls.append(len(X))
        if len(calls) == 3:
            raise error
        return X.sum(axis=1)

    # One thread: on several, another may enter rows between the third
    # call's count and its raise, on a loaded machine.
    with pytest.raises(ArithmeticError) as info:
        call(dict(xmin=np.zeros(20), xmax=np.ones(20), k=np.ones(20), a=10), rows, exact=True,
             vectorized=True, threads=1)
    assert info.value is error and len(calls) == 3


def test_result_reads_as_attributes_and_as_keys(distance_problem):
    problem, distance = distance_problem
    res = call(problem, distance)
    assert res["x"] is res.x and res["fun"] == res.fun == 122.0
    assert res.x.tolist() == [10, 0, 8, 2]
    assert set(res) >= {"x", "fun", "success", "status", "message", "nfev", "recursions", "depth",
                        "support_failures", "warnings", "stopped", "empty_set"}
    assert "fun: 122.0" in repr(res)
    with pytest.raises(AttributeError):
        res.jac


def test_objective_gets_one_float32_point_and_its_value_is_taken_as_a_single(distance_problem):
    problem, _ = distance_problem
    seen = []

    def fun(x):
        seen.append((x.dtype, x.shape))
        return 0.1 + float(x[0])  # a double: taken as the single nearest to it

    res = call(problem, fun)
    assert set(seen) == {(np.dtype(np.float32), (4,))}
    assert res.fun == float(np.float32(0.1 + 10.0))


def test_the_statuses_keep_their_documented_names_and_numbers():
    assert [(s.name, int(s)) for s in cutbox.Status] == \
        [("SOLVED", 0), ("STOPPED", 1), ("EMPTY_SET", 2), ("FATAL_STOP", 3), ("INVALID", 4)]
    assert (cutbox.SOLVED, cutbox.STOPPED, cutbox.EMPTY_SET, cutbox.FATAL_STOP, cutbox.INVALID) == (0, 1, 2, 3, 4)
    assert repr(cutbox.FATAL_STOP) == "3"


def test_statuses_of_runs_that_do_not_solve(distance_problem):
    problem, distance = distance_problem
    empty = call(dict(problem, a=1000), distance)
    assert (empty.status, empty.success, empty.empty_set, empty.message) == \
        (cutbox.EMPTY_SET, False, True, "PERMITABLE SET IS EMPTY")
    assert empty.x.size == 0 and math.isnan(empty.fun)
    for fun, options in ((lambda x: math.nan, dict()), (lambda x: math.nan, dict(exact=True)),
                         (lambda X: np.where(X[:, 0] > 5, math.inf, 1.0), dict(exact=True, vectorized=True)),
                         (lambda X: np.where(X[:, 1] > 0, math.nan, 1.0), dict(exact=True, vectorized=True))):
        overflow = call(problem, fun, **options)
        assert overflow.status == cutbox.FATAL_STOP and not overflow.success
        assert overflow.message.startswith("Overflow in module FUNC")


# A value that is no number names the point it came from, last of the
# warnings: the search's first, and on one thread the enumeration's first
# vertex past x(1) = 5, point by point and in rows alike.
@pytest.mark.parametrize("options, point", [
    (dict(), "(10, 0, -0)"),
    (dict(exact=True, threads=1), "(10, 2.5, 5)"),
    (dict(exact=True, threads=1, vectorized=True), "(10, 2.5, 5)"),
])
def test_a_nan_of_the_objective_is_a_warning_that_names_its_point(options, point):
    if options.get("vectorized"):
        def fun(X):
            return np.where(X[:, 0] > 5, math.nan, X.sum(axis=1))
    else:
        def fun(x):
            return math.nan if x[0] > 5 else float(x.sum())
    res = cutbox.maximize(fun, [0, 0, -5], [10, 10, 5], [1, 2, -1], 10, **options)
    assert res.status == cutbox.FATAL_STOP
    assert res.message == "Overflow in module FUNC     at address 0002:0006"
    assert res.warnings[-1] == "the objective returned nan at x = " + point


@needs_test_objective
def test_the_built_in_objective_and_warnings():
    # The test objective on the example problem, and a tolerance lost in CRITERION.
    res = cutbox.maximize(None, [0, 0, -5], [10, 10, 5], [1, 2, -1], 10)
    assert res.success and res.x.tolist() == [10, 2.5, 5]
    lost = cutbox.maximize(None, [0, 0, 0], [1e6, 1e6, 1e6], [1, 1, 1], 1.5e6, delta_func=1e-3)
    assert any("DELTA_FUNC IS LOST" in w for w in lost.warnings)


def test_progress_sees_the_run_and_stops_it_when_it_returns_true():
    seen = []
    res = cutbox.maximize(None, np.zeros(20), np.full(20, 10), np.ones(20), 100,
                          progress=lambda p: seen.append(p) or len(seen) >= 5)
    assert len(seen) == 5 and isinstance(seen[0], cutbox.Progress)
    assert res.status == cutbox.STOPPED and res.stopped and not res.success
    assert res.message == "stopped by the progress callback" and res.x.shape == (20,)
    assert max(p.level for p in seen) >= 1
    assert all(math.isnan(p.seconds_left) for p in seen), "the search has no estimate of the time left"


def test_time_limit_stops_at_the_next_safe_point():
    res = cutbox.maximize(None, np.zeros(20), np.full(20, 10), np.ones(20), 100, time_limit=0.3)
    assert res.status == cutbox.STOPPED and res.message == "stopped at the time limit"
    assert res.x.shape == (20,) and math.isclose(float(res.x.sum()), 100, rel_tol=1e-5)


class Refused(Exception):
    pass


@pytest.mark.parametrize("options", [dict(), dict(exact=True, threads=4), dict(exact=True, vectorized=True)],
                         ids=["search", "exact", "vectorized"])
def test_an_exception_of_the_objective_comes_back_as_that_object(distance_problem, options):
    problem, _ = distance_problem
    raised = []

    def fun(x):
        e = Refused("no")
        raised.append(e)
        raise e

    with pytest.raises(Refused) as info:
        call(problem, fun, **options)
    assert info.value is raised[0]
    assert info.traceback[-1].name == "fun"


def test_an_exception_of_progress_comes_back_after_the_run_stops():
    error = KeyError("progress")

    def progress(p):
        raise error

    with pytest.raises(KeyError) as info:
        cutbox.maximize(None, np.zeros(20), np.full(20, 10), np.ones(20), 100, progress=progress)
    assert info.value is error
    assert info.value.result.status == cutbox.STOPPED and info.value.result.x.shape == (20,)


def test_an_interrupt_while_the_run_thread_starts_raises_before_the_run_begins(distance_problem, monkeypatch):
    # Thread.start waits for the new thread, where a Ctrl-C may land.
    problem, distance = distance_problem
    start = threading.Thread.start
    started = []

    def interrupted_start(thread):
        start(thread)
        started.append(thread)
        raise KeyboardInterrupt

    calls = []
    monkeypatch.setattr(threading.Thread, "start", interrupted_start)
    with pytest.raises(KeyboardInterrupt) as info:
        call(problem, lambda x: calls.append(x) or distance(x))
    monkeypatch.undo()
    assert info.value.result is None
    started[0].join(timeout=10)
    assert not started[0].is_alive() and calls == []


@pytest.mark.parametrize("exact", [False, True], ids=["search", "exact"])
def test_a_point_by_point_objective_runs_on_one_thread_unless_more_are_asked_for(exact):
    # Point by point the threads would only queue for the interpreter lock;
    # threads given on purpose reach the exact mode's enumeration and the
    # search's support steps and climbs alike, with the same answer.
    problem, distance = PROBLEMS["five variables"]
    seen = set()

    def fun(x):
        seen.add(threading.get_ident())
        # Slow enough (the lock released meanwhile) for the search to use threads.
        time.sleep(0.0001)
        return distance(x)

    one = call(problem, fun, exact=exact)
    assert len(seen) == 1
    seen.clear()
    many = call(problem, fun, exact=exact, threads=4)
    assert len(seen) > 1, "threads given on purpose are taken as given"
    assert bits(many.x) == bits(one.x) and many.fun == one.fun and many.nfev == one.nfev


def test_the_exact_mode_takes_more_than_twenty_variables():
    # x[0] + ... + x[20] = 1 on 0..1: the vertices are the 21 unit vectors, the
    # best the one whose weight is largest.
    weights = np.arange(1, 22, dtype=np.float32)
    result = cutbox.maximize(lambda x: float(np.dot(weights, x)), np.zeros(21), np.ones(21), np.ones(21), 1,
                             exact=True)
    assert result.success
    assert list(result.x) == [0.0] * 20 + [1.0]
    assert result.fun == 21.0


def test_a_vectorized_objective_that_gives_the_wrong_number_of_values(distance_problem):
    problem, _ = distance_problem
    with pytest.raises(ValueError, match="one value per row"):
        call(problem, lambda X: np.zeros(3), exact=True, vectorized=True)


BAD = [
    (dict(xmin=[0, 0], xmax=[1, 1, 1], k=[1, 1, 1]), ValueError, "xmin, xmax and k must have the same length"),
    (dict(k=[1, 0, 1]), ValueError, r"k\[1\] is 0: every variable that is not fixed must be in the balance"),
    (dict(xmin=[0, 2, 0], xmax=[1, 1, 1]), ValueError, r"XMIN\(2\) IS ABOVE XMAX\(2\)"),
    (dict(xmin=[], xmax=[], k=[]), ValueError, "1 to 20 variables"),
    (dict(xmin=np.zeros(21), xmax=np.ones(21), k=np.ones(21)), ValueError,
     "1 to 20 variables, not 21; exact=True takes up to 40"),
    (dict(xmin=np.zeros(41), xmax=np.ones(41), k=np.ones(41), exact=True), ValueError,
     "1 to 40 variables for the exact mode without terms, not 41; terms take up to 32766"),
    (dict(xmin=[[0, 0, 0]]), ValueError, "one-dimensional"),
    (dict(xmax=[1, "x", 1]), TypeError, "xmax must be numbers, not text"),
    (dict(a=math.inf), ValueError, "a must be finite"),
    (dict(a=1e39), ValueError, "beyond the single"),
    (dict(delta1=0), ValueError, "delta1 must be above 0"),
    (dict(vectorized=True), ValueError, "needs exact=True"),
    (dict(exact=True, vectorized=True, fun=None), ValueError, "needs a Python objective"),
    (dict(time_limit=0), ValueError, "time_limit must be above 0"),
    (dict(threads=-1), ValueError, r"threads must be 0 \(one per core\) to 1024, not -1"),
    (dict(threads=1025), ValueError, r"threads must be 0 \(one per core\) to 1024, not 1025"),
    (dict(threads=2 ** 64), ValueError, r"threads must be 0 \(one per core\) to 1024, not 18446744073709551616"),
    (dict(a=10 ** 400), ValueError, r"a is beyond the single \(float32\) range"),
    (dict(xmin=[-10 ** 400, 0, 0]), ValueError, r"xmin is beyond the single \(float32\) range"),
    (dict(delta1=10 ** 400), ValueError, r"delta1 is beyond the single \(float32\) range"),
    (dict(time_limit=10 ** 400), ValueError, "time_limit is beyond the double range"),
    (dict(fun=3), TypeError, "fun must be callable"),
]


@pytest.mark.parametrize("change, error, message", BAD, ids=[b[2] for b in BAD])
def test_bad_arguments(change, error, message):
    args = dict(fun=lambda x: 0.0, xmin=[0, 0, 0], xmax=[1, 1, 1], k=[1, 1, 1], a=1.5)
    args.update(change)
    with pytest.raises(error, match=message):
        cutbox.maximize(args.pop("fun"), args.pop("xmin"), args.pop("xmax"), args.pop("k"), args.pop("a"), **args)


def bowl(x):
    """A concave bowl, its maximum 0 at (5, 2.5, 0) inside the worked example's polytope."""
    d = x.astype(np.float64) - [5, 2.5, 0]
    return float(-np.dot(d, d))


WORKED_EXAMPLE = dict(xmin=[0, 0, -5], xmax=[10, 10, 5], k=[1, 2, -1], a=10)


@pytest.mark.parametrize("options", [dict(), dict(exact=True, threads=2)], ids=["search", "exact"])
def test_the_convexity_check_catches_the_concave_bowl(options):
    res = call(WORKED_EXAMPLE, bowl, check_objective=True, **options)
    c = res.convexity
    assert res.fun == -31.25  # the best vertex
    assert not c.convex and c.failed_pairs > 0 and c.worst_violation > 0
    assert c.sample_better and res.fun < c.best_sample_value <= 0
    assert c.best_sample_x.dtype == np.float32 and c.best_sample_value == np.float32(bowl(c.best_sample_x))
    assert c.nfev == 96  # 32 pairs at M = 3
    assert res.nfev == call(WORKED_EXAMPLE, bowl, **options).nfev


def test_the_convexity_check_passes_a_convex_objective_and_is_off_by_default(distance_problem):
    problem, distance = distance_problem
    assert call(problem, distance).convexity is None
    c = call(problem, distance, check_objective=True).convexity
    assert c.convex and c.failed_pairs == 0 and not c.sample_better
    vectorized = call(problem, lambda rows: np.array([distance(r) for r in rows]), exact=True,
                      vectorized=True, check_objective=True).convexity
    assert vectorized.best_sample_x.tolist() == c.best_sample_x.tolist()
    assert vectorized.worst_violation == c.worst_violation
