"""The package installed by pip, as the README says, from a copy of the
source tree into a fresh virtual environment, with no index and no build
isolation: it imports, gives the build tree's answer and has its types; a
Python without numpy or pybind11 is sent to Debian's."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import cutbox
from conftest import SOURCE_DIR, bits, needs_test_objective

CHECK = "import cutbox; r = cutbox.maximize(None, [0, 0, -5], [10, 10, 5], [1, 2, -1], 10); print(cutbox.__file__); " \
        "print(r.x.view('u4').tolist(), r.fun.hex(), r.nfev); print(cutbox.__version__)"


@needs_test_objective
def test_pip_installs_the_package_from_the_source_tree(tmp_path):
    tree = tmp_path / "cutbox"
    shutil.copytree(SOURCE_DIR, tree, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "./python"],
                   cwd=tree, check=True, capture_output=True)
    # Not the build tree's package, which the tests import.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    out = subprocess.run([str(venv / "bin" / "python"), "-c", CHECK], cwd=tmp_path, env=env, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out[0].startswith(str(venv))
    here = cutbox.maximize(None, [0, 0, -5], [10, 10, 5], [1, 2, -1], 10)
    assert out[1] == "{} {} {}".format(bits(here.x), here.fun.hex(), here.nfev)
    assert out[2] == cutbox.__version__
    installed = Path(out[0]).parent
    assert (installed / "py.typed").is_file()
    assert (installed / "__init__.pyi").read_text() == (SOURCE_DIR / "python/src/cutbox/__init__.pyi").read_text()


@pytest.mark.parametrize("module", ["numpy", "pybind11"])
def test_setup_without_numpy_or_pybind11_points_to_debians_python(module):
    # The module hidden from the interpreter, as in a Python of its own (pyenv, conda).
    run = "import runpy, sys; sys.modules[{!r}] = None; sys.argv = ['setup.py', '--version']; " \
          "runpy.run_path('setup.py', run_name='__main__')".format(module)
    out = subprocess.run([sys.executable, "-c", run], cwd=SOURCE_DIR / "python", capture_output=True, text=True)
    assert out.returncode != 0
    assert "has no {}".format(module) in out.stderr and "/usr/bin/python3 -m venv --system-site-packages" in out.stderr
