"""An embedding host that finalises the interpreter and initialises it again.

tests/embedding/reinit.c is built against the libpython of the interpreter running the tests.
Each time the interpreter is started again, the modules load afresh: nothing of the finalised
interpreter is handed to the new one. Within one interpreter the loading conventions hold as
ever: a second import yields the same module, and a sub-interpreter is refused."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import storyboard
from support import GROUPED, HOST, SCENE, TEXT, run_python
from test_loading import INTERPRETER_CHANGE

SOURCE = Path(__file__).parent / "embedding" / "reinit.c"

# What each round runs: the three modules imported and used, imported again, and refused to
# a sub-interpreter.
ROUND = f"""
import importlib, os, sys
import genres, moodboard, storyboard
board = storyboard.Storyboard()
print(board._parse_text_scenes({TEXT!r}))
print(board.analyze_scene_connections({GROUPED!r}))
print(board.extract_scene_metadata({SCENE!r}))
print(genres.MOVIE_GENRES[:3], genres.ANIMATION_GENRES[-1], list(moodboard.OUTPUT_TYPES)[:2])
for module in (storyboard, genres, moodboard):
    del sys.modules[module.__name__]
    print(module.__name__, importlib.import_module(module.__name__) is module)

import _testcapi
read, write = os.pipe()
code = f'''
import os
for name in ("storyboard", "genres", "moodboard"):
    try:
        __import__(name)
        os.write({{write}}, b"loaded\\\\n")
    except ImportError as error:
        os.write({{write}}, str(error).encode() + b"\\\\n")
'''
assert _testcapi.run_in_subinterp(code) == 0
os.close(write)
print(os.read(read, 10_000).decode(), end="")
print(storyboard.Storyboard().analyze_scene_connections(["a", "b"]))
"""

ROUNDS = 3


def libpython():
    """The compile and link flags of an embedding host, or None where libpython is missing."""
    variables = sysconfig.get_config_vars()
    libdir, library = variables.get("LIBDIR"), variables.get("LDLIBRARY")
    if not variables.get("Py_ENABLE_SHARED") or not libdir or not library:
        return None
    if not (Path(libdir) / library).exists():
        return None
    version = variables.get("LDVERSION") or variables["VERSION"]
    return [
        f"-I{sysconfig.get_path('include')}",
        f"-L{libdir}",
        f"-Wl,-rpath,{libdir}",
        f"-lpython{version}",
        *variables.get("LIBS", "").split(),
        *variables.get("SYSLIBS", "").split(),
    ]


@pytest.fixture(scope="module")
def embedding_host(tmp_path_factory):
    compiler = next(
        (found for name in ("cc", "gcc", "clang") if (found := shutil.which(name))), None
    )
    if compiler is None:
        pytest.skip("no C compiler to build the embedding host")
    flags = libpython()
    if flags is None:
        pytest.skip("this interpreter has no shared libpython to embed")
    program = tmp_path_factory.mktemp("embedding") / "reinit"
    # The compiler runs without the sanitizer runtime that `make asan` preloads for the tests.
    env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    built = subprocess.run(
        [compiler, str(SOURCE), "-o", str(program), *flags],
        env=env,
        capture_output=True,
        text=True,
    )
    if built.returncode != 0:
        pytest.fail(f"the embedding host failed to build:\n{built.stderr}")
    return program


def test_each_new_interpreter_loads_the_modules_afresh(embedding_host):
    expected = run_python(ROUND).stdout
    assert expected.splitlines()[4:7] == [
        f"{name} True" for name in ("storyboard", "genres", "moodboard")
    ]
    assert expected.splitlines()[7:10] == [INTERPRETER_CHANGE] * 3

    # The host's interpreter knows nothing of the venv: it is told where the modules are, for
    # itself and its sub-interpreters alike.
    modules = Path(storyboard.__file__).parent
    env = dict(
        os.environ,
        PYTHONHOME=sys.base_prefix,
        PYTHONPATH=os.pathsep.join(map(str, (modules, HOST))),
    )
    done = subprocess.run(
        [str(embedding_host), str(ROUNDS), ROUND],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout == "".join(f"round {n}\n{expected}" for n in range(1, ROUNDS + 1))
