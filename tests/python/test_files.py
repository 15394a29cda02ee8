"""read_problem and solve_file: the program's reading and its whole run, to
the last bit and byte for byte, and their faults."""

import re
import subprocess

import numpy as np
import pytest

import cutbox
from conftest import CORPUS, EXAMPLE, LONG_PROBLEM, PROGRAM, SOURCE_DIR, bits, needs_test_objective

CLOCK = re.compile(rb"\d\d:\d\d:\d\d  \d\d-\d\d-\d\d\d\d")


def report_lines(path):
    """The result file's lines, the clock readings blanked."""
    return CLOCK.sub(b"<clock>", path.read_bytes()).split(b"\r\n")


def program_run(problem, result, *options):
    subprocess.run([PROGRAM, "-q", *options, str(problem), str(result)], check=True, capture_output=True)
    return report_lines(result)


def test_read_problem_gives_the_file_as_the_program_reads_it():
    p = cutbox.read_problem(EXAMPLE)
    assert p.xmin.tolist() == [0, 0, -5] and p.xmax.tolist() == [10, 10, 5] and p.k.tolist() == [1, 2, -1]
    assert p.xmin.dtype == np.float32
    assert (p.a, p.delta1, p.delta_func, p.delta2) == (10.0, float(np.float32(0.01)), float(np.float32(0.001)),
                                                       float(np.float32(0.05)))


@needs_test_objective
@pytest.mark.parametrize("mode, options", [("search", []), ("exact", ["--exact"])])
def test_solve_file_writes_the_programs_result_file(tmp_path, mode, options):
    exact = mode == "exact"
    res = cutbox.solve_file(EXAMPLE, tmp_path / "RESULT.QPL", exact=exact)
    lines = report_lines(tmp_path / "RESULT.QPL")
    assert lines == program_run(EXAMPLE, tmp_path / "program.QPL", *options)
    assert sum(b"<clock>" in line for line in lines) == 2
    assert res.success and res.x.tolist() == [10, 2.5, 5]
    # The library on the problem as read: the same answer to the last bit.
    same = cutbox.read_problem(EXAMPLE).maximize(exact=exact, check_objective=exact)
    assert bits(same.x) == bits(res.x) and bits([same.fun]) == bits([res.fun]) and same.nfev == res.nfev
    # The exact mode runs the program's convexity check; the test objective passes it.
    assert (res.convexity is None) == (not exact)
    if exact:
        assert res.convexity.convex and res.convexity.best_sample_x.tolist() == same.convexity.best_sample_x.tolist()


CASES = sorted(d for d in CORPUS.iterdir() if d.name.endswith(("_n001", "_s002", "_c001", "_c003")))


@needs_test_objective
@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_corpus_problems_give_their_recorded_result(tmp_path, case):
    res = cutbox.solve_file(case / "SYSIN.QPL", tmp_path / "RESULT.QPL")
    assert report_lines(tmp_path / "RESULT.QPL") == report_lines(case / "RESULT.QPL")
    if res.status in (cutbox.SOLVED, cutbox.EMPTY_SET):
        # The recorded count is the search's; nfev adds the final evaluation at the answer.
        assert res.nfev == int((case / "EVALUATIONS").read_text()) + (res.status == cutbox.SOLVED)
        same = cutbox.read_problem(case / "SYSIN.QPL").maximize()
        assert (same.status, bits(same.x), bits([same.fun]), same.nfev) == \
            (res.status, bits(res.x), bits([res.fun]), res.nfev)


def test_solve_file_ends_every_run_with_a_status(tmp_path):
    text = EXAMPLE.read_bytes()
    (tmp_path / "zero.QPL").write_bytes(text.replace(b"2     2", b"2     0"))
    res = cutbox.solve_file(tmp_path / "zero.QPL", tmp_path / "RESULT.QPL")
    assert (res.status, res.message, res.success) == (cutbox.INVALID, "COEFFICIENT K(2) IS 0", False)
    res = cutbox.solve_file(tmp_path / "missing.QPL", tmp_path / "RESULT.QPL")
    assert res.status == cutbox.FATAL_STOP and res.message.startswith("File not found in module CUTBOX")
    assert res.x.size == 0


@pytest.mark.parametrize("options, message", [
    (dict(threads=2 ** 64), r"threads must be 0 \(one per core\) to 1024, not 18446744073709551616"),
    (dict(time_limit=10 ** 400), "time_limit is beyond the double range")])
def test_solve_file_refuses_numbers_out_of_range(tmp_path, options, message):
    with pytest.raises(ValueError, match=message):
        cutbox.solve_file(EXAMPLE, tmp_path / "RESULT.QPL", **options)
    assert not (tmp_path / "RESULT.QPL").exists()


def test_solve_file_time_limit_is_reported_as_the_programs(tmp_path):
    (tmp_path / "SYSIN.QPL").write_text(LONG_PROBLEM, newline="")
    res = cutbox.solve_file(tmp_path / "SYSIN.QPL", tmp_path / "RESULT.QPL", time_limit=0.2)
    assert (res.status, res.message, res.x.size) == (cutbox.STOPPED, "stopped at the time limit", 20)
    assert "TIME LIMIT REACHED" in (tmp_path / "RESULT.QPL").read_text()


def test_read_problem_faults(tmp_path):
    text = EXAMPLE.read_bytes()
    (tmp_path / "short.QPL").write_bytes(text[:text.index(b"BALANCE")])
    (tmp_path / "none.QPL").write_bytes(b"T\r\n0\r\n")
    cases = [(tmp_path / "missing.QPL", FileNotFoundError, "File not found"),
             (tmp_path, OSError, "Path/File access error"),
             (tmp_path / "short.QPL", ValueError, "Input past end of file"),
             (tmp_path / "none.QPL", ValueError,
              "NUMBER OF VARIABLES M = 0 IS NOT 1 TO 32766 FOR THE EXACT MODE WITH TERMS")]
    for path, error, message in cases:
        with pytest.raises(error, match=re.escape(message)) as info:
            cutbox.read_problem(path)
        assert str(path) in str(info.value)


def test_read_problem_notes_the_reading_and_reads_lone_line_feeds_on_request(tmp_path):
    lone_lf = tmp_path / "lf.QPL"
    lone_lf.write_bytes(EXAMPLE.read_bytes().replace(b"\r\n", b"\n"))
    with pytest.raises(ValueError, match="Input past end of file; the problem file .* has line feeds but no "
                                         "carriage return: .*read it as it is with the option lf_lines"):
        cutbox.read_problem(lone_lf)
    read = cutbox.read_problem(lone_lf, lf_lines=True)
    twin = cutbox.read_problem(EXAMPLE)
    assert read.xmax.tolist() == twin.xmax.tolist() and read.k.tolist() == twin.k.tolist() and read.a == twin.a
    # A tab that joins a number: a warning, and the value the program reads.
    tabbed = tmp_path / "tab.QPL"
    tabbed.write_bytes(EXAMPLE.read_bytes().replace(b"2     0       10\r\n", b"2     0       1\t0\r\n"))
    with pytest.warns(UserWarning, match="has a tab inside a number on line 5"):
        assert cutbox.read_problem(tabbed).xmax.tolist() == [10, 10, 5]


@needs_test_objective
def test_solve_file_reads_lone_line_feeds_on_request(tmp_path):
    lone_lf = tmp_path / "lf.QPL"
    lone_lf.write_bytes(EXAMPLE.read_bytes().replace(b"\r\n", b"\n"))
    plain = cutbox.solve_file(lone_lf, tmp_path / "plain.QPL")
    assert plain.status == cutbox.FATAL_STOP and "the option lf_lines" in plain.notes[0]
    res = cutbox.solve_file(lone_lf, tmp_path / "RESULT.QPL", lf_lines=True)
    assert res.success and res.notes == []
    assert report_lines(tmp_path / "RESULT.QPL") == program_run(EXAMPLE, tmp_path / "program.QPL")


@needs_test_objective
@pytest.mark.parametrize("fixture, residual, bound_index, bound, excess", [
    ("off_balance.QPL", -0.25, None, None, None),
    ("outside_bound.QPL", -0.019173518, 4, 0.0, 0.019173518),
])
def test_solve_file_says_when_the_answer_may_be_off(tmp_path, fixture, residual, bound_index, bound, excess):
    path = SOURCE_DIR / "tests" / "fixtures" / fixture
    p = cutbox.read_problem(path)
    searched = cutbox.maximize(None, p.xmin, p.xmax, p.k, p.a, delta1=p.delta1, delta_func=p.delta_func,
                               delta2=p.delta2)
    res = cutbox.solve_file(path, tmp_path / "RESULT.QPL")
    # The library's search and the program's run tell the same.
    for key in ("off_balance", "balance_residual", "bound_index", "violated_bound", "bound_excess"):
        assert searched[key] == res[key], key
    assert res.off_balance is True
    assert res.balance_residual == float(np.float32(residual))
    assert res.bound_index == bound_index
    if bound_index is None:
        assert res.violated_bound is None and res.bound_excess is None
    else:
        assert (res.violated_bound, res.bound_excess) == (bound, float(np.float32(excess)))
    # The exact mode's vertex meets its balance and bounds.
    exact = cutbox.solve_file(SOURCE_DIR / "tests" / "fixtures" / fixture, tmp_path / "EXACT.QPL", exact=True)
    assert (exact.off_balance, exact.bound_index) == (False, None)
