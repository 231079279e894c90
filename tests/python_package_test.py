"""The Python package as a user installs it: `pip install ./python` into a
fresh virtual environment, offline, and a wheel built from the folder into
another; the package's tests (python_test.py) then run in the first
against the program.

Run by CTest with /usr/bin/python3, TINKRA_BINARY naming the program and
TINKRA_SOURCE_DIR the source tree; in the sanitizers' build also
TINKRA_PACKAGE_FLAGS (the compiler's flags for the package's engine) and
TINKRA_PACKAGE_PRELOAD (the runtime that python3 must load first)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ["TINKRA_SOURCE_DIR"])
PROGRAM = os.environ["TINKRA_BINARY"]
FLAGS = os.environ.get("TINKRA_PACKAGE_FLAGS", "")
PRELOAD = os.environ.get("TINKRA_PACKAGE_PRELOAD", "")
# What the package is built from: the folder and the library's sources.
TREE = ["python", "include", "src", "cmake", "CMakeLists.txt"]


def run(*words, **kwargs):
    done = subprocess.run([str(w) for w in words], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, words))} failed:\n{done.stdout}{done.stderr}")
    return done


def build_env():
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONPATH")}
    env.setdefault("TINKRA_BUILD_JOBS", "2")
    if FLAGS:
        env["CFLAGS"] = FLAGS
        env["LDFLAGS"] = FLAGS
    return env


def run_env():
    env = build_env()
    if PRELOAD:
        # python3's own allocations are not this project's to check for leaks.
        env["LD_PRELOAD"] = PRELOAD
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def fresh_venv(where):
    run(sys.executable, "-m", "venv", "--system-site-packages", where)
    return Path(where, "bin", "python")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp())
        tree = cls.dir / "tree"
        for part in TREE:
            source, target = SOURCE / part, tree / part
            if source.is_dir():
                shutil.copytree(source, target, ignore=shutil.ignore_patterns(
                    "build", "*.egg-info", "__pycache__", "*.so"))
            else:
                shutil.copy(source, target)
        cls.folder = tree / "python"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_1_pip_install_of_the_folder_passes_the_packages_tests(self):
        python = fresh_venv(self.dir / "venv")
        run(python, "-m", "pip", "install", "--no-index", "--no-build-isolation", self.folder,
            env=build_env())
        # Run from a folder of its own, so that only the installed package
        # can be imported.
        work = self.dir / "work"
        work.mkdir()
        done = subprocess.run([python, SOURCE / "tests" / "python_test.py"], cwd=work,
                              capture_output=True, text=True, env=run_env())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_2_a_built_wheel_installs_and_gives_the_programs_bytes(self):
        dist = self.dir / "dist"
        run(sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist,
            self.folder, env=build_env())
        wheels = list(dist.glob("tinkra-*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        listed = run(sys.executable, "-m", "zipfile", "-l", wheels[0]).stdout
        for part in ("tinkra/__init__.py", "tinkra/py.typed", "tinkra/_native."):
            self.assertIn(part, listed)
        python = fresh_venv(self.dir / "wheel-venv")
        run(python, "-m", "pip", "install", "--no-index", wheels[0], env=build_env())
        (self.dir / "song.mml").write_bytes((SOURCE / "examples" / "demo.mml").read_bytes())
        run(PROGRAM, "-q", "song.mml", "expected.wav", cwd=self.dir)
        script = ("import sys, tinkra\n"
                  "assert tinkra.__file__.startswith(sys.prefix), tinkra.__file__\n"
                  "open('wheel.wav', 'wb').write(tinkra.render(open('song.mml').read()))\n")
        run(python, "-c", script, cwd=self.dir, env=run_env())
        self.assertEqual((self.dir / "wheel.wav").read_bytes(),
                         (self.dir / "expected.wav").read_bytes())


if __name__ == "__main__":
    unittest.main()
