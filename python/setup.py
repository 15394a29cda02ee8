# The package's build for pip: the extension module is the CMake target
# _cutbox of the whole source tree (python/ is its subfolder), built with the
# project's own compiler flags, so the numbers are the program's.  Nothing
# is fetched: CMake, the compiler and pybind11 come from the system.
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
TOP = HERE.parent


def missing_modules():
    """What the build needs from the Python that runs it and it lacks."""
    missing = []
    for name in ("numpy", "pybind11"):
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    return missing


# The build finds pybind11 (and the tests numpy) in the Python that runs it:
# an interpreter of its own (pyenv, conda, a plain venv) lacks Debian's.
MISSING = missing_modules()
if MISSING:
    sys.exit("cutbox: {} has no {}, which the package's build needs. Build with Debian's /usr/bin/python3 "
             "(apt install python3-numpy python3-pybind11), in a virtual environment that sees its packages:\n"
             "  /usr/bin/python3 -m venv --system-site-packages venv\n"
             "  venv/bin/pip install --no-build-isolation --no-index ./python"
             .format(sys.executable, " or ".join(MISSING)))


def project_version():
    text = (TOP / "CMakeLists.txt").read_text()
    return re.search(r"project\(cutbox VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.check_call(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                               "-DCUTBOX_BUILD_TESTS=OFF", "-DCUTBOX_BUILD_PYTHON=ON",
                               "-DPython_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "_cutbox",
                               "-j", str(os.cpu_count() or 1)])
        built = next((build / "python" / "cutbox").glob("_cutbox*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("cutbox._cutbox", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
