"""The installed type stubs: where a checker finds them and the docstrings they repeat.

Signatures and types are compared with the modules by `make typecheck` (stubtest); what that
does not look at is checked here."""

import ast
import importlib.util
from pathlib import Path

import pytest

import storyboard

MODULES = ["storyboard", "genres", "moodboard"]


def installed_stub(module: str) -> Path:
    """The stub-only package of `module`, which must sit beside the module itself."""
    origin = Path(importlib.util.find_spec(module).origin)
    return origin.parent / f"{module}-stubs" / "__init__.pyi"


@pytest.mark.parametrize("module", MODULES)
def test_stub_packages_are_installed_beside_the_modules(module):
    stub = installed_stub(module)
    assert stub.is_file()
    source = Path(__file__).parents[1] / "stubs" / f"{module}-stubs" / "__init__.pyi"
    assert stub.read_text() == source.read_text()  # the install is not stale


def test_docstrings_in_the_stub_are_those_of_the_class_and_its_methods():
    tree = ast.parse(installed_stub("storyboard").read_text())
    (stub_class,) = [
        node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Storyboard"
    ]
    assert ast.get_docstring(stub_class, clean=False) == storyboard.Storyboard.__doc__

    stub_docs: dict[str, list[str | None]] = {}
    for node in stub_class.body:
        if isinstance(node, ast.FunctionDef):
            stub_docs.setdefault(node.name, []).append(ast.get_docstring(node, clean=False))
    methods = {
        name: value for name, value in vars(storyboard.Storyboard).items() if callable(value)
    }
    assert list(stub_docs) == list(methods)  # every method, in the order of the class
    for name, docs in stub_docs.items():
        # Every overload repeats the docstring, so an editor shows it whichever one matches.
        assert docs == [methods[name].__doc__] * len(docs), name
