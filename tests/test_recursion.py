"""Host code that calls back into the analyzer without end: a RecursionError, never a crash.

Each host object below re-enters the analyzer from one of the methods the analyzer calls on
it. Plain Python ends such a recursion in RecursionError; so must the extension, on the main
thread whatever the recursion limit, and on threads of every stack size the interpreter
allows. Each run is a fresh interpreter, so that a crash fails the test instead of the test
run."""

import functools
import os

import pytest

from support import GROUPED, REFERENCE, SCENE, TEXT, record, run_python

REENTRANT_HOSTS = """
import importlib.util, sys, threading

if {implementation!r} == "native":
    import storyboard as module
else:
    spec = importlib.util.spec_from_file_location("storyboard_reference", {reference!r})
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

board = module.Storyboard()

# How many host calls are under way, and the most there were since `deepest` was reset.
depth = deepest = 0

def counted(method):
    def hook(*args):
        global depth, deepest
        depth += 1
        deepest = max(deepest, depth)
        try:
            return method(*args)
        finally:
            depth -= 1
    return hook

class RenderingRecord(dict):
    @counted
    def get(self, *args):
        return board._convert_json_to_text_format([RenderingRecord()])

class ExtractingText(str):
    @counted
    def lower(self):
        return board.extract_scene_metadata(ExtractingText("Location: here."))

class SplittingText(str):
    def split(self, separator):
        return [SplittingText(piece) for piece in str.split(self, separator)]

    @counted
    def strip(self):
        return board._parse_text_scenes(SplittingText("a b"))

class Regrouping(module.Storyboard):
    @counted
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
    global deepest
    for name, call in calls.items():
        deepest = 0
        try:
            call()
            print(name, "returned", deepest)
        except RecursionError:
            print(name, "RecursionError", deepest)

def on_thread(stack_size, target):
    threading.stack_size(stack_size)
    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
"""

MAIN_THREAD = """
sys.setrecursionlimit({recursion_limit})
run_all()
"""

ON_A_THREAD = """
on_thread({stack_size}, run_all)
"""

HOOKS = ("get", "lower", "strip", "similar")

KIB = 1024

# Each case: the stack size of the thread (0 for the main thread), the recursion limit, and
# the least depth of host calls the extension must reach before its RecursionError.
STACKS = {
    "main thread, default limit": (0, 1000, 100),
    "main thread, limit 100000": (0, 100_000, 100),
    "thread of 32 KiB": (32 * KIB, 1000, 1),
    "thread of 48 KiB": (48 * KIB, 1000, 1),
    "thread of 64 KiB": (64 * KIB, 1000, 2),
    "thread of 128 KiB": (128 * KIB, 1000, 4),
    "thread of 256 KiB": (256 * KIB, 1000, 8),
    "thread of 512 KiB": (512 * KIB, 1000, 16),
    "thread of 1 MiB": (1024 * KIB, 1000, 32),
}


PLAIN_RECURSION = """
import threading

def recurse():
    return recurse()

def run():
    try:
        recurse()
    except RecursionError:
        pass

threading.stack_size({stack_size})
thread = threading.Thread(target=run)
thread.start()
thread.join()
"""


@functools.cache
def plain_python_survives(stack_size):
    """Whether plain Python ends its own endless recursion on a thread of `stack_size` bytes
    (CPython 3.13.0 crashes after the RecursionError on a thread of 32 KiB)."""
    done = run_python(PLAIN_RECURSION.format(stack_size=stack_size), check=False)
    return done.returncode == 0


def skip_where_plain_python_crashes(implementation, stack_size):
    # The twin is plain Python; the extension is held to the same outcome on every stack.
    if implementation == "reference" and stack_size and not plain_python_survives(stack_size):
        pytest.skip(f"plain Python crashes on a thread of {stack_size // KIB} KiB")


def reentrant_hosts(implementation, run):
    return REENTRANT_HOSTS.format(implementation=implementation, reference=str(REFERENCE)) + run


def outcomes(done):
    """(hook, outcome, depth) for each line the program printed."""
    return [
        (name, outcome, int(depth))
        for name, outcome, depth in map(str.split, done.stdout.splitlines())
    ]


@pytest.mark.parametrize("implementation", ["native", "reference"])
@pytest.mark.parametrize("stack", STACKS)
def test_endless_reentry_ends_in_recursion_error(implementation, stack):
    stack_size, recursion_limit, least_depth = STACKS[stack]
    skip_where_plain_python_crashes(implementation, stack_size)
    run = (
        ON_A_THREAD.format(stack_size=stack_size)
        if stack_size
        else MAIN_THREAD.format(recursion_limit=recursion_limit)
    )
    done = run_python(reentrant_hosts(implementation, run), check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    got = outcomes(done)
    assert [(name, outcome) for name, outcome, _ in got] == [
        (name, "RecursionError") for name in HOOKS
    ]
    # The extension re-enters through C frames, so a small stack holds fewer levels than the
    # twin's Python frames, which take none; but each stack holds some.
    assert all(depth >= least_depth for _, _, depth in got), got


LEAF_WORK = """
import re, types

class Text(str):
    def lower(self):
        return Text(str.lower(self))

# Every method, on its native and its general paths.
work = [
    lambda: board.parse_scenes({{"scenes": [{record!r}, {record!r}]}}),
    lambda: board.parse_scenes({text!r} + "---SCENE BREAK---" + {text!r}),
    lambda: board._convert_json_to_text_format([{record!r}, {{}}, {record!r}]),
    lambda: board._parse_text_scenes(Text("Scene 1:\\nVIDEO: " + {text!r} + "\\nAUDIO: x")),
    lambda: board.analyze_scene_connections({grouped!r}),
    lambda: board.analyze_scene_connections([Text(s) for s in {grouped!r}]),
    lambda: board._scenes_are_similar(Text("Red car"), Text("red bus")),
    lambda: board.extract_scene_metadata({scene!r}),
    lambda: board.extract_scene_metadata(Text({scene!r})),
    lambda: board.extract_scene_metadata(None),
]

class Working(dict):
    # At every depth, all the work first; whatever of it the stack still lets through must
    # find room for its leaf calls below the floor.
    @counted
    def get(self, *args):
        for call in work:
            try:
                call()
            except (RecursionError, AttributeError):
                pass
        return board._convert_json_to_text_format([Working()])

def recurse():
    global deepest
    general = types.SimpleNamespace(split=re.split, sub=re.sub, search=re.search, IGNORECASE=2)
    for regex in (re, general):
        module.re = regex
        deepest = 0
        try:
            board._convert_json_to_text_format([Working()])
        except RecursionError:
            print("work RecursionError", deepest)

on_thread({stack_size}, recurse)
"""


@pytest.mark.parametrize("implementation", ["native", "reference"])
@pytest.mark.parametrize("stack_size", [32 * KIB, 64 * KIB])
def test_leaf_work_at_the_deepest_level_finds_room(implementation, stack_size):
    skip_where_plain_python_crashes(implementation, stack_size)
    program = LEAF_WORK.format(
        stack_size=stack_size, record=record(), text=TEXT, grouped=GROUPED, scene=SCENE
    )
    done = run_python(reentrant_hosts(implementation, program), check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    assert [(name, outcome) for name, outcome, _ in outcomes(done)] == [
        ("work", "RecursionError")
    ] * 2


REFUSALS = """
def refused_over_and_over():
    # Recurses until the analyzer refuses a call, then has it refuse the same call many times
    # more, at the same depth.
    refusing = [True]

    class Refused(dict):
        def get(self, *args):
            try:
                return board._convert_json_to_text_format([Refused()])
            except RecursionError:
                while refusing:
                    refusing.pop()
                    for _ in range({refusals}):
                        try:
                            board._convert_json_to_text_format([Refused()])
                        except RecursionError:
                            pass
                raise
    try:
        board._convert_json_to_text_format([Refused()])
    except RecursionError:
        pass

def depth_reached():
    # Through a host method that takes less of the C stack than Refused.get: a budget that
    # the refusals used up would show here first.
    global deepest
    deepest = 0
    try:
        board.extract_scene_metadata(ExtractingText("x"))
    except RecursionError:
        return deepest

def work():
    before = depth_reached()
    refused_over_and_over()
    print(before, depth_reached())

on_thread(256 * 1024, work)
"""


@pytest.mark.parametrize("implementation", ["native", "reference"])
def test_refused_calls_leave_the_reachable_depth_unchanged(implementation):
    # Each refusal must leave the thread's recursion bookkeeping as it found it: more refusals
    # than the interpreter's whole budget of nested calls, and the same depth after them.
    done = run_python(reentrant_hosts(implementation, REFUSALS.format(refusals=20_000)))
    before, after = map(int, done.stdout.split())
    assert before > 0
    assert after == before


FORKED = """
import os

ready, go = threading.Event(), threading.Event()

def call_then_wait():
    board._scenes_are_similar("a", "b")
    ready.set()
    go.wait()

# A thread of a large stack calls the analyzer and waits while the main thread forks.
threading.stack_size(64 * 1024 * 1024)
waiting = threading.Thread(target=call_then_wait)
waiting.start()
ready.wait()
pid = os.fork()
if pid == 0:
    # In the child that thread is gone. A throwaway thread ends, which frees the dead
    # thread's stack; a thread of a small stack then gets its place (and its thread id).
    on_thread(0, lambda: None)
    on_thread(256 * 1024, run_all)
    sys.stdout.flush()
    os._exit(0)
_, status = os.waitpid(pid, 0)
go.set()
waiting.join()
if os.WIFSIGNALED(status):
    import signal
    print("child killed by", signal.Signals(os.WTERMSIG(status)).name)
else:
    print("child exited with", os.WEXITSTATUS(status))
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
@pytest.mark.parametrize("implementation", ["native", "reference"])
def test_thread_of_a_forked_child_finds_its_own_stack(implementation):
    done = run_python(
        "import warnings\nwarnings.simplefilter('ignore', DeprecationWarning)\n"
        + reentrant_hosts(implementation, FORKED),
        check=False,
    )
    assert done.returncode == 0, done.stderr[-2000:]
    *calls, ending = done.stdout.splitlines()
    assert ending == "child exited with 0"
    assert [line.split()[:2] for line in calls] == [[name, "RecursionError"] for name in HOOKS]


TAKING_TURNS = """
sys.setrecursionlimit(100_000)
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
for size in (1024 * 1024, 512 * 1024, 64 * 1024):
    on_thread(size, run_all)
run_all()
"""


def test_threads_taking_turns_each_keep_their_own_stack_limit():
    # The main thread recurses on its own, then while a thread of a small stack that called
    # last waits; then that thread, threads that end in turn (a later one may get the
    # pthread_t of an earlier one), and the main thread again.
    done = run_python(reentrant_hosts("native", TAKING_TURNS), check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    assert [(name, outcome) for name, outcome, _ in outcomes(done)] == [
        (name, "RecursionError") for name in HOOKS
    ] * 6
