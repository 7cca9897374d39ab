"""The loading conventions every module follows, each case in a fresh interpreter process."""

import sys

import pytest

from support import SUBINTERPRETERS, run_python

MODULES = ["storyboard", "genres", "moodboard"]

INTERPRETER_CHANGE = (
    "Interpreter change detected - this module can only be loaded into one interpreter per process."
)


@pytest.mark.parametrize("name", MODULES)
def test_later_imports_yield_the_loaded_module(name):
    run_python(
        f"""
        import importlib, sys
        import {name} as first
        objects = dict(vars(first))
        assert importlib.import_module("{name}") is first
        for _ in range(3):
            del sys.modules["{name}"]
            again = importlib.import_module("{name}")
            assert again is first and sys.modules["{name}"] is first
        # The load did not run again: every global is still the object it was.
        assert all(vars(first)[key] is value for key, value in objects.items() if key != "__spec__")
        """
    )


@pytest.mark.parametrize("name", MODULES)
@pytest.mark.parametrize(
    "failing",
    ["one allocation", "one allocation after the imports", "every allocation after the imports"],
)
def test_failed_load_leaves_nothing_behind(name, failing):
    # Makes each allocation of the load step fail in turn (alone, or with all after it); every
    # failure must be a MemoryError that leaves no module behind, and the import after it must
    # start afresh, until one finally succeeds. The sweep ends at the first load that
    # succeeds, which a failure the interpreter forgives inside an import the load makes can
    # bring early: with the imports made first, it covers every step of the load's own.
    if (
        name == "storyboard"
        and failing != "every allocation after the imports"
        and sys.version_info[:3] == (3, 13, 0)
    ):
        # One failed allocation inside PyType_FromSpec, as it adds the method type's
        # attributes, leaves that type's dict broken on 3.13.0, and its next insertion
        # crashes the interpreter itself (on 3.12 the same sweep runs in full).
        pytest.skip("CPython 3.13.0 crashes in PyType_FromSpec after a failed allocation")
    stop = "0" if failing.startswith("every") else "self.failing + 1"
    imported_first = "import re, json, config.constants" if "imports" in failing else ""
    done = run_python(
        f"""
        import importlib.machinery, importlib.util, sys, _testcapi
        {imported_first}

        origin = importlib.util.find_spec("{name}").origin

        class FailingLoader(importlib.machinery.ExtensionFileLoader):
            failing = 0
            def exec_module(self, module):
                _testcapi.set_nomemory(self.failing, {stop})
                try:
                    super().exec_module(module)
                finally:
                    _testcapi.remove_mem_hooks()

        class FailingFinder:
            @staticmethod
            def find_spec(fullname, path=None, target=None):
                if fullname == "{name}":
                    loader = FailingLoader(fullname, origin)
                    return importlib.util.spec_from_file_location(fullname, origin, loader=loader)
                return None

        modules = []
        sys.meta_path.insert(0, FailingFinder)
        for failing in range(10_000):
            FailingLoader.failing = failing
            try:
                modules.append(importlib.import_module("{name}"))
            except MemoryError:
                assert "{name}" not in sys.modules
                continue
            break
        sys.meta_path.remove(FailingFinder)
        print(failing)
        loaded = modules[-1]
        del sys.modules["{name}"]
        assert importlib.import_module("{name}") is loaded
        assert all(not key.startswith("__") or key in vars(loaded) for key in dir(loaded))
        """
    )
    assert int(done.stdout) > 0  # the load step did allocate, so failures were exercised


SUBINTERPRETER_IMPORT = """
import os, sys
try:
    import {name}
    message = "loaded"
except ImportError as error:
    message = str(error)
os.write({fd}, message.encode())
"""


@pytest.mark.parametrize("name", MODULES)
@pytest.mark.parametrize("kind", ["shared GIL", "own GIL"])
def test_second_interpreter_is_refused(name, kind):
    done = run_python(
        f"""
        import os
        import {name}
        read, write = os.pipe()
        code = {SUBINTERPRETER_IMPORT!r}.format(name="{name}", fd=write)
        if "{kind}" == "shared GIL":
            import _testcapi
            assert _testcapi.run_in_subinterp(code) == 0
        else:
            import {SUBINTERPRETERS} as interpreters
            interpreter = interpreters.create()
            assert interpreters.run_string(interpreter, code) is None
            interpreters.destroy(interpreter)
        print(os.read(read, 1000).decode())
        # The first interpreter keeps its module.
        import importlib
        assert importlib.import_module("{name}") is {name}
        """
    )
    assert done.stdout.strip() == INTERPRETER_CHANGE


@pytest.mark.parametrize("name", MODULES)
def test_first_interpreter_to_load_owns_the_module(name):
    done = run_python(
        f"""
        import os, _testcapi
        read, write = os.pipe()
        code = {SUBINTERPRETER_IMPORT!r}.format(name="{name}", fd=write)
        assert _testcapi.run_in_subinterp(code) == 0
        print(os.read(read, 1000).decode())
        try:
            import {name}
        except ImportError as error:
            print(error)
        """
    )
    assert done.stdout.splitlines() == ["loaded", INTERPRETER_CHANGE]
