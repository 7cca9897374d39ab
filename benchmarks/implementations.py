"""The implementations the benchmark compares, each as a module with a `Storyboard` class.

- native: the extension module `storyboard`, as installed.
- reference: tests/reference.py, the same logic in plain Python (the test suite's twin).
- cython: tests/reference.py compiled by Cython, unchanged (what a host developer gets
  from `cythonize` on their Python code). It is built into build/bench-cython/ as the module
  `storyboard_cython`; the generated C and the shared library stay there, out of git.
"""

import importlib.util
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
REFERENCE = ROOT / "tests" / "reference.py"
HOST = ROOT / "tests" / "host"  # provides config.constants with SCENE_SEPARATOR
CYTHON_DIR = ROOT / "build" / "bench-cython"
CYTHON_NAME = "storyboard_cython"

if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))


def native():
    import storyboard

    return storyboard


def reference():
    return _load("storyboard_reference", REFERENCE)


def cython_version():
    try:
        import Cython
    except ImportError:
        return None
    return Cython.__version__


def build_cython(quiet=True):
    """Compiles a copy of reference.py with Cython (again only when the source changed) and
    returns the path of the extension, or None when Cython is not installed."""
    if cython_version() is None:
        return None
    CYTHON_DIR.mkdir(parents=True, exist_ok=True)
    source = CYTHON_DIR / f"{CYTHON_NAME}.py"
    built = sorted(CYTHON_DIR.glob(f"{CYTHON_NAME}.*.so"))
    if not (
        source.exists()
        and source.read_bytes() == REFERENCE.read_bytes()
        and built
        and built[0].stat().st_mtime >= source.stat().st_mtime
    ):
        for old in built:
            old.unlink()
        shutil.copyfile(REFERENCE, source)
        # cythonize -i: translate to C and build in place, with the interpreter's own compiler
        # flags (sysconfig's CFLAGS, -O3 for this Python) and language level 3.
        subprocess.run(
            [sys.executable, "-m", "Cython.Build.Cythonize", "-i", "-3", "-q", source.name],
            cwd=CYTHON_DIR,
            check=True,
            stdout=subprocess.DEVNULL if quiet else None,
        )
        built = sorted(CYTHON_DIR.glob(f"{CYTHON_NAME}.*.so"))
    return built[0] if built else None


def cython():
    """The Cython-compiled reference, which build_cython() must have built."""
    built = sorted(CYTHON_DIR.glob(f"{CYTHON_NAME}.*.so"))
    if not built:
        raise RuntimeError("the Cython build is missing: run build_cython() first")
    module = _load(CYTHON_NAME, built[0])
    if not getattr(module, "__file__", "").endswith(".so"):
        raise RuntimeError("storyboard_cython is not the compiled module")
    return module


def _load(name, path):
    if name in sys.modules:
        return sys.modules[name]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


LOADERS = {"native": native, "reference": reference, "cython": cython}
