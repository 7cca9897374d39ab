"""Calls from several threads, and sub-interpreters that try to load the modules."""

import re
import sys
import threading
import types

import pytest

import storyboard
from storyboard import Storyboard
from support import GROUPED, SCENE, SUBINTERPRETERS, TEXT, record, run_python


class Text(str):
    """A str subclass whose `lower` is Python code, so threads switch inside the calls."""

    def lower(self):
        return Text(str.lower(self))


# Every method, on its native and its general paths, with the arguments the threads share.
CALLS = {
    "init": lambda a: vars(Storyboard()),
    "parse-dict": lambda a: a.parse_scenes({"scenes": [record(), record(lighting="\u263c")]}),
    "parse-text": lambda a: a.parse_scenes(TEXT + "---SCENE BREAK---" + TEXT),
    "render": lambda a: a._convert_json_to_text_format([record(), {}, record(composition=[1])]),
    "split": lambda a: a._parse_text_scenes(TEXT),
    "split-general": lambda a: a._parse_text_scenes(Text(f"Scene 1:\nVIDEO: {TEXT}\nAUDIO: x")),
    "group": lambda a: a.analyze_scene_connections(GROUPED),
    "group-general": lambda a: a.analyze_scene_connections([Text(s) for s in GROUPED]),
    "similar": lambda a: a._scenes_are_similar("red car", "red bus"),
    "similar-general": lambda a: a._scenes_are_similar(Text("Red car"), Text("red bus")),
    "metadata": lambda a: a.extract_scene_metadata(SCENE),
    "metadata-general": lambda a: a.extract_scene_metadata(Text(SCENE)),
    "error": lambda a: a.extract_scene_metadata(None),
}


def outcome(call, analyzer):
    try:
        return call(analyzer)
    except Exception as error:  # noqa: BLE001 - the outcome is compared
        return type(error), str(error)


@pytest.fixture
def switching_often():
    # Hand the interpreter lock over as often as the interpreter allows.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


@pytest.mark.parametrize("regex", ["real re", "general re"])
def test_threads_get_what_serial_calls_get(regex, switching_often, monkeypatch):
    if regex == "general re":
        monkeypatch.setattr(
            storyboard,
            "re",
            types.SimpleNamespace(split=re.split, sub=re.sub, search=re.search, IGNORECASE=2),
        )
    shared = Storyboard()
    expected = {name: outcome(call, shared) for name, call in CALLS.items()}
    assert expected["error"][0] is AttributeError

    threads_count, rounds = 8, 40
    start = threading.Barrier(threads_count)
    results = [[] for _ in range(threads_count)]

    def work(k):
        own = Storyboard()
        start.wait()
        for r in range(rounds):
            # Half the calls on the analyzer all threads share, half on one of its own, in an
            # order of the thread's own.
            names = list(CALLS)[k % len(CALLS) :] + list(CALLS)[: k % len(CALLS)]
            for name in names:
                analyzer = shared if (r + k) % 2 else own
                results[k].append((name, outcome(CALLS[name], analyzer)))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(threads_count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for per_thread in results:
        assert len(per_thread) == rounds * len(CALLS)
        for name, got in per_thread:
            assert got == expected[name], name


INTERPRETER_CHANGE = (
    "Interpreter change detected - this module can only be loaded into one interpreter per process."
)


# What each sub-interpreter runs: it tries to import the three modules and writes down how
# each try ended.
SUB_INTERPRETER_IMPORTS = """
import os
for name in ("storyboard", "genres", "moodboard"):
    try:
        __import__(name)
        message = "loaded"
    except ImportError as error:
        message = str(error)
    os.write({fd}, (message + "\\n").encode())
"""


def test_refused_sub_interpreters_leave_the_first_one_working():
    # Sub-interpreters with their own lock try the import over and over on another thread
    # while this interpreter keeps calling; then one that shares the lock tries. Every try is
    # refused, and the first interpreter's module, class and objects work on unchanged.
    done = run_python(
        f"""
        import os, threading
        import _testcapi, {SUBINTERPRETERS} as interpreters
        import genres, moodboard, storyboard
        from storyboard import Storyboard

        calls = {{
            "parse": lambda a: a.parse_scenes({{"scenes": [{{"scene_number": 2}}]}}),
            "split": lambda a: a._parse_text_scenes({TEXT!r}),
            "group": lambda a: a.analyze_scene_connections({GROUPED!r}),
            "similar": lambda a: a._scenes_are_similar("red car", "red bus"),
            "metadata": lambda a: a.extract_scene_metadata({SCENE!r}),
            "catalogues": lambda a: (genres.MOVIE_GENRES[:2], moodboard.OUTPUT_TYPES["3D"]),
        }}
        analyzer = Storyboard()
        expected = {{name: call(analyzer) for name, call in calls.items()}}
        globals_before = dict(vars(storyboard))

        read, write = os.pipe()
        code = {SUB_INTERPRETER_IMPORTS!r}.format(fd=write)

        def attempts():
            for _ in range(5):
                interpreter = interpreters.create()
                assert interpreters.run_string(interpreter, code) is None
                interpreters.destroy(interpreter)

        thread = threading.Thread(target=attempts)
        thread.start()
        calls_made = 0
        while thread.is_alive() or calls_made == 0:
            assert {{name: call(Storyboard()) for name, call in calls.items()}} == expected
            calls_made += 1
        thread.join()
        assert _testcapi.run_in_subinterp(code) == 0

        assert {{name: call(analyzer) for name, call in calls.items()}} == expected
        assert all(vars(storyboard)[key] is value for key, value in globals_before.items())
        import importlib
        assert importlib.import_module("storyboard") is storyboard
        os.close(write)
        print(os.read(read, 100_000).decode(), end="")
        """
    )
    messages = done.stdout.splitlines()
    assert messages == [INTERPRETER_CHANGE] * (6 * 3)
