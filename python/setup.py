"""Builds the extension sharedpursuit._sharedpursuit with CMake from the
repository's sources (the module's host/ and pursuit/ with the Python host of
python/src), for the interpreter that runs this build. Metadata is in
pyproject.toml; docs/python.md says how to install."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                        "-DSHAREDPURSUIT_OCTAVE=OFF", "-DSHAREDPURSUIT_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", build, "--target", ext.name.split(".")[-1], "-j", jobs], check=True)
        built = os.path.join(build, "python", "sharedpursuit", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


class WithBackground(build_py):
    """The package with the toolkit's background folder in it, as
    sharedpursuit/background: the stored table (table.txt) and the bundled
    photographs, the one copy both front ends read (toolkit/private/background);
    and, when make build has fetched it, the background set that templates
    are fitted against (build/backgroundImages: its photographs and
    SOURCES.tsv, about 15 MB), as sharedpursuit/backgroundImages."""

    def run(self):
        super().run()
        source = os.path.join(ROOT, "toolkit", "private", "background")
        target = os.path.join(self.build_lib, "sharedpursuit", "background")
        shutil.copytree(source, target, dirs_exist_ok=True)
        fetched = os.path.join(ROOT, "build", "backgroundImages")
        if os.path.isfile(os.path.join(fetched, "SOURCES.tsv")):
            shutil.copytree(fetched, os.path.join(self.build_lib, "sharedpursuit", "backgroundImages"),
                            ignore=shutil.ignore_patterns("packages"), dirs_exist_ok=True)


setup(ext_modules=[Extension("sharedpursuit._sharedpursuit", sources=[]),
                   Extension("sharedpursuit._templatecore", sources=[])],
      cmdclass={"build_ext": CMakeBuild, "build_py": WithBackground})
