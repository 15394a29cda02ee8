"""The examples of the Python page and of the package's README run as shown
and print what they quote (doctest), in a scratch directory holding a copy
of examples/."""

import doctest
import shutil

import pytest

from conftest import SOURCE_DIR, needs_test_objective

# The Python page quotes the built-in objective's answers.
PAGES = [pytest.param("docs/python.md", marks=needs_test_objective), "python/README.md"]


@pytest.mark.parametrize("page", PAGES)
def test_examples_print_what_the_page_quotes(tmp_path, monkeypatch, page):
    shutil.copytree(SOURCE_DIR / "examples", tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failed, attempted = doctest.testfile(str(SOURCE_DIR / page), module_relative=False, verbose=False,
                                         report=True)
    assert attempted > 0 and failed == 0
