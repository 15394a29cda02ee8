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
