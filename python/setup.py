"""Builds tinkra._native: the C library's sources (its entries, the engine
and the texts of messages), as the build of the source tree lists them,
compiled into the extension with the pybind11 layer, so that the package
carries its own engine. Build from a checkout of the source tree:

    pip install ./python
    python3 -m build --no-isolation --wheel python

The compile runs on as many processors as the machine has, or on
TINKRA_BUILD_JOBS of them; CFLAGS and LDFLAGS are added as usual.
"""

import os
import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def listed_sources(cmake_file, target):
    """The .cpp files of `add_library(target ...)` in one of the tree's
    CMake files: the one list of what the library is made of."""
    text = (ROOT / cmake_file).read_text()
    found = re.search(r"add_library\(" + re.escape(target) + r"\b([^)]*)\)", text)
    if found is None:
        raise SystemExit(f"{cmake_file} has no add_library({target} ...)")
    return [word for word in found.group(1).split() if word.endswith(".cpp")]


if not (ROOT / "include" / "tinkra.h").exists():
    raise SystemExit(f"{ROOT} is not the Tinkra source tree: build the package from a checkout "
                     "(pip install ./python)")

# The engine's list names every file of src/formats by a glob.
sources = (listed_sources("cmake/library.cmake", "tinkra_library_objects")
           + sorted(path.relative_to(ROOT).as_posix()
                    for path in (ROOT / "src" / "formats").glob("*.cpp"))
           + listed_sources("CMakeLists.txt", "tinkra_engine")
           + listed_sources("CMakeLists.txt", "tinkra_report"))

# The package's version, stated once in its code.
version = re.search(r'^__version__ = "([^"]+)"', (HERE / "tinkra" / "__init__.py").read_text(),
                    re.MULTILINE).group(1)
# setuptools takes the sources by paths relative to this folder.
relative_root = os.path.relpath(ROOT, HERE)

ParallelCompile("TINKRA_BUILD_JOBS", default=0).install()

setup(
    version=version,
    packages=["tinkra"],
    package_data={"tinkra": ["py.typed"]},
    ext_modules=[Pybind11Extension(
        "tinkra._native",
        ["native/module.cpp"] + [f"{relative_root}/{source}" for source in dict.fromkeys(sources)],
        include_dirs=[f"{relative_root}/include", f"{relative_root}/src"],
        cxx_std=20,
        # No debugging information: the package is for use, and it is
        # many times the size with it.
        extra_compile_args=["-g0"],
    )],
    cmdclass={"build_ext": build_ext},
)
