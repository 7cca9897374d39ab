"""Host code that calls back into the analyzer without end: a RecursionError, never a crash.

Each host object below re-enters the analyzer from one of the methods the analyzer calls on
it. Plain Python ends such a recursion in RecursionError; so must the extension, on the main
thread whatever the recursion limit, and on threads with small stacks. Each run is a fresh
interpreter, so that a crash fails the test instead of the test run."""

import pytest

from support import REFERENCE, run_python

REENTRANT_HOSTS = """
import importlib.util, sys, threading

if {implementation!r} == "native":
    import storyboard as module
else:
    spec = importlib.util.spec_from_file_location("storyboard_reference", {reference!r})
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

board = module.Storyboard()

class RenderingRecord(dict):
    def get(self, *args):
        return board._convert_json_to_text_format([RenderingRecord()])

class ExtractingText(str):
    def lower(self):
        return board.extract_scene_metadata(ExtractingText("Location: here."))

class SplittingText(str):
    def split(self, separator):
        return [SplittingText(piece) for piece in str.split(self, separator)]

    def strip(self):
        return board._parse_text_scenes(SplittingText("a b"))

class Regrouping(module.Storyboard):
    def _scenes_are_similar(self, scene1, scene2):
        return self.analyze_scene_connections(["Night street.", "We stay in the same room.", "x"])

calls = {{
    "get": lambda: board._convert_json_to_text_format([RenderingRecord()]),
    "lower": lambda: board.extract_scene_metadata(ExtractingText("x")),
    "strip": lambda: board._parse_text_scenes(SplittingText("a b")),
    "similar": lambda: Regrouping().analyze_scene_connections(
        ["Night street.", "We stay in the same room.", "x"]
    ),
}}

def run_all():
    for name, call in calls.items():
        try:
            call()
            print(name, "returned")
        except RecursionError:
            print(name, "RecursionError")

stack_size = {stack_size}
if stack_size:
    threading.stack_size(stack_size)
    thread = threading.Thread(target=run_all)
    thread.start()
    thread.join()
else:
    sys.setrecursionlimit({recursion_limit})
    run_all()
"""

STACKS = {
    "main thread, default limit": (0, 1000),
    "main thread, limit 100000": (0, 100_000),
    "thread of 512 KiB": (512 * 1024, 1000),
    "thread of 1 MiB": (1024 * 1024, 1000),
}


@pytest.mark.parametrize("implementation", ["native", "reference"])
@pytest.mark.parametrize("stack", STACKS)
def test_endless_reentry_ends_in_recursion_error(implementation, stack):
    stack_size, recursion_limit = STACKS[stack]
    code = REENTRANT_HOSTS.format(
        implementation=implementation,
        reference=str(REFERENCE),
        stack_size=stack_size,
        recursion_limit=recursion_limit,
    )
    done = run_python(code, check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split("\n")[:-1] == [
        f"{name} RecursionError" for name in ("get", "lower", "strip", "similar")
    ]


TAKING_TURNS = """
ready, go = threading.Event(), threading.Event()

def call_then_wait():
    board.analyze_scene_connections([])
    ready.set()
    go.wait()
    run_all()

threading.stack_size(512 * 1024)
waiting = threading.Thread(target=call_then_wait)
waiting.start()
ready.wait()
run_all()
go.set()
waiting.join()
for size in (1024 * 1024, 512 * 1024):
    threading.stack_size(size)
    thread = threading.Thread(target=run_all)
    thread.start()
    thread.join()
run_all()
"""


def test_threads_taking_turns_each_keep_their_own_stack_limit():
    # The main thread recurses on its own, then while a thread of a small stack that called
    # last waits; then that thread, threads that end in turn (a later one may get the
    # pthread_t of an earlier one), and the main thread again.
    code = (
        REENTRANT_HOSTS.format(
            implementation="native",
            reference=str(REFERENCE),
            stack_size=0,
            recursion_limit=100_000,
        )
        + TAKING_TURNS
    )
    done = run_python(code, check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    expected = [f"{name} RecursionError" for name in ("get", "lower", "strip", "similar")]
    assert done.stdout.split("\n")[:-1] == expected * 6
