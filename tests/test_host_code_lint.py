"""The host-code lint (tools/host_code_lint.py): the tree passes, and a call that can run host
code planted outside the wrappers fails it."""

import importlib.util
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
LINT = ROOT / "tools" / "host_code_lint.py"

_spec = importlib.util.spec_from_file_location("host_code_lint", LINT)
lint = importlib.util.module_from_spec(_spec)
sys.modules[_spec.name] = lint  # dataclasses look the module up
_spec.loader.exec_module(lint)

# A source of the tree that is checked (not a wrapper).
PLANT_IN = "src/storyboard/parse_scenes.cpp"


def test_the_tree_passes():
    """The command itself, as make lint runs it, over the whole tree."""
    result = subprocess.run(
        [sys.executable, str(LINT), str(ROOT)], capture_output=True, text=True, check=False
    )
    assert result.returncode == 0, result.stderr


@dataclass
class LintRun:
    returncode: int
    stderr: str


@pytest.fixture
def run_lint(capsys):
    """The lint's main() over a tree, in this process, with what it printed."""

    def run(root):
        capsys.readouterr()
        returncode = lint.main([str(root)])
        return LintRun(returncode, capsys.readouterr().err)

    return run


@pytest.fixture
def tree(tmp_path):
    """A tree to plant calls in: the source that the calls go into and the wrappers' file,
    copied from src/ to the same places (the lint reads every source under src/, so the rest
    of the tree would only repeat test_the_tree_passes)."""
    for path in (PLANT_IN, *lint.WRAPPERS):
        target = tmp_path / path
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(ROOT / path, target)
    return tmp_path


def plant(tree, code, path=PLANT_IN):
    target = tree / path
    target.write_text(target.read_text() + "\n" + code + "\n")
    return target.read_text().count("\n")


@pytest.mark.parametrize(
    "code, name",
    [
        ("inline void f(PyObject* o) { Py_DECREF(o); }", "Py_DECREF"),
        ("inline void f(PyObject* o) { Py_XSETREF(o, nullptr); }", "Py_XSETREF"),
        (
            "inline auto f(PyObject* d, PyObject* k) { return PyDict_GetItemWithError (d, k); }",
            "PyDict_GetItemWithError",
        ),
        (
            "inline auto f(PyObject* l, PyObject* v) { return PyList_SetItem(l, 0, v); }",
            "PyList_SetItem",
        ),
        ("inline auto f(PyObject* o) { return ::PyObject_Str(o); }", "PyObject_Str"),
        ("inline auto f(PyObject* a) { return PyNumber_Add(a, a); }", "PyNumber_Add"),
        (
            'inline auto f(PyObject* o) { return PyObject_GetAttrString(o, "x"); }',
            "PyObject_GetAttrString",
        ),
        (
            'inline void f(PyObject* o) { PyErr_Format(PyExc_TypeError, "bad %R", o); }',
            "PyErr_Format",
        ),
    ],
)
def test_a_planted_call_fails(tree, run_lint, code, name):
    line = plant(tree, code)
    result = run_lint(tree)
    assert result.returncode == 1
    assert f"{PLANT_IN}:{line}: {name}:" in result.stderr


@pytest.mark.parametrize(
    "code",
    [
        "// Py_DECREF(o) is what the reference type does for us",
        "/* PyObject_GetAttr(o, n)\n   and PyObject_Call(f, a, k) */",
        'inline const char* f() { return "PyObject_Hash(x)"; }',
        'inline const char* f() { return R"(Py_CLEAR(x) "quoted" )"; }',
        "inline char f() { return '('; } // PyIter_Next(",
        'inline void f(PyObject* s) { PyErr_Format(PyExc_TypeError, "%U and 100%%S", s); }',
        "inline auto f(PyObject* o) { return PyObject_GC_UnTrack(o), PyList_GET_SIZE(o); }",
    ],
)
def test_comments_literals_and_safe_calls_pass(tree, run_lint, code):
    plant(tree, code)
    result = run_lint(tree)
    assert result.returncode == 0, result.stderr


def test_the_wrappers_may_call_them(tree, run_lint):
    plant(tree, "inline void f(PyObject* o) { Py_DECREF(o); }", "src/common/host_calls.hpp")
    assert run_lint(tree).returncode == 0


def test_strip_keeps_lines_and_code():
    source = 'a("x//y", \'"\'); // c\n/* d\n e */ b(R"z(q)")z");\n'
    stripped = lint.strip(source)
    assert stripped.count("\n") == source.count("\n")
    assert "a(" in stripped
    assert "b(" in stripped
    for gone in "cdq":
        assert gone not in stripped


def test_the_lists_name_files_of_the_tree():
    """A file exempt as a wrapper must exist, so that a moved file is noticed; every entry of
    the table has a reason."""
    for path in lint.WRAPPERS:
        assert (ROOT / path).is_file(), path
    for name, reason in lint.HOST_CODE_CALLS:
        assert name, reason
        assert reason, name
