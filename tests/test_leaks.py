"""Nothing a call leaves behind: every method, on its native and general paths and on its error
paths, called many times over, must not make the interpreter hold more memory blocks, and must
leave the reference counts of its arguments as they were."""

import gc
import re
import sys
import types

import pytest

import storyboard
from hostile_cases import CASES
from storyboard import Storyboard
from support import GROUPED, METHODS, SCENE, TEXT, Host, LoggingMapping, record

# A leak of one reference per call to an object made by the call shows as at least one block
# per call; the interpreter's own caches settle during the warm-up, after which a loop that
# leaks nothing changes the count by a handful of blocks at most (a few either way over a
# thousand calls). A tenth of a block per call is allowed.
#
# Two things besides the calls change the count, and growth() keeps both out:
# * The interpreter's type attribute cache keeps each attribute name it has looked up until
#   another lookup takes its slot. A name made afresh for a lookup, as PyObject_GetAttrString
#   makes one each time (the import system does, for a module's spec), stays alive there, and
#   as slots are chosen by the name object's address, how many such names a loop leaves behind
#   varies from run to run: tens of blocks, more than a hundred at times. The caches are
#   cleared before each count.
# * Another thread of the process may hold blocks at the moment of a count (a pytest-xdist
#   worker receives its next tests on one). That comes and goes, whereas a leak grows the count
#   in every measurement; so a measurement over the bound is taken again, TRIES times at most,
#   and the least one counts.
WARMUP = 200
LOOPS = 1000
TRIES = 3


def allowed(loops):
    return loops // 10


# Loops of calls, every one of them: make test-quick leaves them out.
pytestmark = pytest.mark.slow


@pytest.fixture(autouse=True)
def _frozen_heap():
    """Moves what the run made before the test out of the garbage collector's sight, as
    tests/conftest.py does after collection: the full collections of the counts then walk only
    what the test itself makes (earlier tests leave tens of thousands of objects behind, in
    Hypothesis's caches and the like, and walking them took most of these tests' time)."""
    gc.collect()
    gc.freeze()


counts_blocks = sys.getallocatedblocks() > 0
needs_block_count = pytest.mark.skipif(
    not counts_blocks, reason="the interpreter's allocator does not count its blocks here"
)


class Text(str):
    """A str subclass that changes nothing: the analyzer takes its general path."""


def general_re():
    return types.SimpleNamespace(
        split=re.split, sub=re.sub, search=re.search, IGNORECASE=re.IGNORECASE
    )


WIDE = "Scene 1: \u263c The hero walks into the harbor at dawn.\nScene 2: \U0001f98a Gulls circle."

# Each success path: a function of an analyzer that makes one call, and the module globals the
# path needs replaced (for the general path through `re`).
PATHS = {
    "init": (lambda a: Storyboard(), {}),
    "init-again": (lambda a: a.__init__(), {}),
    "parse-dict": (lambda a: a.parse_scenes({"scenes": [record()]}), {}),
    "parse-text": (lambda a: a.parse_scenes(TEXT), {}),
    "parse-list": (lambda a: a.parse_scenes(GROUPED), {}),
    "parse-other": (lambda a: a.parse_scenes(42), {}),
    "parse-dict-without-scenes": (lambda a: a.parse_scenes({"other": 1}), {}),
    "render-dicts": (lambda a: a._convert_json_to_text_format([record(), {}, record()]), {}),
    "render-mappings": (
        lambda a: a._convert_json_to_text_format(
            [LoggingMapping([], "scene", {"video": LoggingMapping([], "video", record()["video"])})]
        ),
        {},
    ),
    "render-wide-values": (
        lambda a: a._convert_json_to_text_format([record(lighting="\u263c", composition=[1.5])]),
        {},
    ),
    "split-by-separator": (lambda a: a._parse_text_scenes(TEXT + "---SCENE BREAK---" + TEXT), {}),
    "split-by-headings": (lambda a: a._parse_text_scenes(TEXT), {}),
    "split-by-sections": (
        lambda a: a._parse_text_scenes(f"Scene 1:\nVIDEO: {TEXT}\nAUDIO: {TEXT}"),
        {},
    ),
    "split-wide": (lambda a: a._parse_text_scenes(WIDE), {}),
    "split-str-subclass": (lambda a: a._parse_text_scenes(Text(TEXT)), {}),
    "split-general-re": (lambda a: a._parse_text_scenes(TEXT), {"re": general_re}),
    "group": (lambda a: a.analyze_scene_connections(GROUPED), {}),
    "group-wide": (lambda a: a.analyze_scene_connections([s + "\u263c" for s in GROUPED]), {}),
    "group-tuple": (lambda a: a.analyze_scene_connections(tuple(GROUPED)), {}),
    "group-iterator-sequence": (
        lambda a: a.analyze_scene_connections(_Sequence(GROUPED)),
        {},
    ),
    "group-str-subclass": (lambda a: a.analyze_scene_connections([Text(s) for s in GROUPED]), {}),
    "group-empty": (lambda a: a.analyze_scene_connections([]), {}),
    "similar": (lambda a: a._scenes_are_similar("red car", "red bus"), {}),
    "similar-wide": (lambda a: a._scenes_are_similar("red \u263c car", "RED bus \U0001f98a"), {}),
    "similar-str-subclass": (lambda a: a._scenes_are_similar(Text("red car"), "red bus"), {}),
    "metadata": (lambda a: a.extract_scene_metadata(SCENE), {}),
    "metadata-wide": (lambda a: a.extract_scene_metadata(SCENE + " \u263c"), {}),
    "metadata-str-subclass": (lambda a: a.extract_scene_metadata(Text(SCENE)), {}),
    "metadata-general-re": (lambda a: a.extract_scene_metadata(SCENE), {"re": general_re}),
}


class _Sequence:
    """A sequence that is neither list nor tuple: iterated through the iterator protocol."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, index):
        return self.items[index]


# Each argument error of the binder, once per method (called through the class, with `n` the
# number of its parameters).
ARGUMENT_ERRORS = {
    "too-few": lambda method, n: method(),
    "too-many": lambda method, n: method(*[1] * (n + 1)),
    "unfilled": lambda method, n: method(1, nothing=1) if n > 1 else method(nothing=1),
    "multiple-values": lambda method, n: method(1, self=1),
    "unexpected-keyword": lambda method, n: method(*[1] * n, unexpected=1),
    "keyword-no-str": lambda method, n: method(*[1] * n, **{1: 1}),
}
METHOD_NAMES = ["__init__", *METHODS]


def quietly(call):
    """Makes the call, discarding its result or exception."""
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the outcome does not matter here
        # A host object may raise the same exception object every time, and each raise
        # would lengthen its traceback.
        error.__traceback__ = None


# sys._clear_type_cache() is deprecated from 3.13 on, for the function that clears it among
# the interpreter's other caches.
clear_internal_caches = getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache


def settled_blocks():
    """The interpreter's block count once garbage and the interpreter's caches are cleared."""
    gc.collect()
    clear_internal_caches()
    return sys.getallocatedblocks()


def growth(call, loops=LOOPS, warmup=WARMUP, expected=0):
    """How many blocks the interpreter holds more after `loops` calls than before them: the
    least of up to TRIES measurements, each one over `expected + allowed(loops)` being taken
    again."""
    for _ in range(warmup):
        quietly(call)
    least = None
    for _ in range(TRIES):
        before = settled_blocks()
        for _ in range(loops):
            quietly(call)
        grown = settled_blocks() - before
        least = grown if least is None else min(least, grown)
        if least <= expected + allowed(loops):
            break
    return least


@pytest.fixture
def patched(monkeypatch):
    def patch(globals_):
        for name, make in globals_.items():
            monkeypatch.setattr(storyboard, name, make())

    return patch


@needs_block_count
@pytest.mark.parametrize("name", PATHS)
def test_success_paths_leak_nothing(name, patched):
    body, globals_ = PATHS[name]
    patched(globals_)
    analyzer = Storyboard()
    assert growth(lambda: body(analyzer)) <= allowed(LOOPS)


def argument_error_call(method_name, error):
    method = getattr(Storyboard, method_name)
    n = len(method.__code__.co_varnames)
    return lambda: ARGUMENT_ERRORS[error](method, n)


@needs_block_count
@pytest.mark.parametrize("error", ARGUMENT_ERRORS)
@pytest.mark.parametrize("method_name", METHOD_NAMES)
def test_argument_errors_leak_nothing(method_name, error):
    call = argument_error_call(method_name, error)
    with pytest.raises(TypeError):
        call()
    assert growth(call) <= allowed(LOOPS)


@needs_block_count
@pytest.mark.parametrize("name", CASES)
def test_hostile_cases_leak_nothing(name):
    # The cases of hostile_cases.py over the extension: host objects that raise, misbehave or
    # change what the method walks. Each call sets its case up afresh, since many cases change
    # their own objects.
    function, _ = CASES[name]

    def call():
        with pytest.MonkeyPatch.context() as monkeypatch:
            host = Host(storyboard, monkeypatch)
            try:
                function(host)()
            finally:
                host.clean_up()

    # Fewer loops for these, as every call makes its objects (classes among them) anew, and
    # far fewer for the recursion cases, whose every call nests a thousand deep.
    loops = LOOPS // 4 if not name.startswith("recursion") else LOOPS // 20
    assert growth(call, loops, WARMUP // 4) <= allowed(loops)


def references_of(objects):
    return [sys.getrefcount(o) for o in objects]


@pytest.mark.parametrize("name", PATHS)
def test_arguments_keep_their_reference_counts(name, patched):
    # A reference to an argument kept by mistake makes no new block, but shows in its count.
    body, globals_ = PATHS[name]
    patched(globals_)
    analyzer = Storyboard()
    inputs = [analyzer, *vars(analyzer).values(), storyboard.re, storyboard.SCENE_SEPARATOR]
    inputs += [GROUPED, *GROUPED, TEXT, SCENE]
    quietly(lambda: body(analyzer))
    gc.collect()
    before = references_of(inputs)
    for _ in range(200):
        quietly(lambda: body(analyzer))
    gc.collect()
    assert references_of(inputs) == before


def fresh(text):
    """A new str of the characters of `text` (two or more), made at run time: never interned,
    so never immortal, and its reference count shows a reference kept by mistake on every
    version (on 3.12 the interned strs of literals and keyword phrases are immortal, and
    their counts never change)."""
    made = (text + "_")[:-1]
    assert made is not text
    assert sys.getrefcount(made) < 100
    return made


class Phrases(list):
    """A list subclass: the keyword scan takes its general path over it."""


class Records(list):
    """A list subclass of records."""


def fresh_record(section_type=dict):
    """support.record() with every key and str value made afresh, and a str subclass among
    the values."""
    return {
        fresh("scene_number"): 3,
        fresh("video"): section_type(
            {fresh("description"): fresh("A fox."), fresh("lighting"): Text("Low sun")}
        ),
        fresh("audio"): section_type(
            {fresh("music_state"): fresh("Soft"), fresh("music_transition"): fresh("Swells")}
        ),
        fresh("continuity"): section_type({fresh("group_id"): fresh("g2")}),
    }


class Section(dict):
    """A dict subclass: its `get` and subscription are called as methods."""


def everything_in(value):
    """`value` and every object in it, keys included (lists, tuples and dicts opened)."""
    found = [value]
    if isinstance(value, dict):
        for key, item in value.items():
            found += [*everything_in(key), *everything_in(item)]
    elif isinstance(value, (list, tuple)):
        for item in value:
            found += everything_in(item)
    return found


def keywords_case(list_type, scene_type=str):
    def make(analyzer, monkeypatch):
        location = list_type(fresh(phrase) for phrase in analyzer.location_keywords)
        camera = list_type(fresh(phrase) for phrase in analyzer.camera_angle_keywords)
        analyzer.location_keywords = location
        analyzer.camera_angle_keywords = camera
        scenes = [scene_type(fresh(scene)) for scene in GROUPED]
        return lambda: analyzer.analyze_scene_connections(scenes), [location, camera, scenes]

    return make


def scenes_case(sequence_type):
    def make(analyzer, monkeypatch):
        scenes = sequence_type(fresh(scene) for scene in GROUPED)
        return lambda: analyzer.analyze_scene_connections(scenes), [scenes]

    return make


def records_case(list_type, section_type=dict):
    def make(analyzer, monkeypatch):
        records = list_type([fresh_record(section_type), {}, fresh_record(section_type)])
        result = {fresh("scenes"): records}
        return lambda: analyzer.parse_scenes(result), [result]

    return make


def text_case(text, *, separator=True):
    def make(analyzer, monkeypatch):
        made = fresh(text)
        watched = [made]
        if separator:
            monkeypatch.setattr(storyboard, "SCENE_SEPARATOR", fresh(storyboard.SCENE_SEPARATOR))
            watched.append(storyboard.SCENE_SEPARATOR)
        return lambda: analyzer._parse_text_scenes(made), watched

    return make


def metadata_case(scene_type):
    def make(analyzer, monkeypatch):
        scene = scene_type(fresh(SCENE))
        return lambda: analyzer.extract_scene_metadata(scene), [scene]

    return make


def similarity_case(scene_type):
    def make(analyzer, monkeypatch):
        scenes = [scene_type(fresh(GROUPED[2])), scene_type(fresh(GROUPED[3]))]
        return lambda: analyzer._scenes_are_similar(*scenes), [scenes]

    return make


# Calls over objects that are not immortal, in each role: keyword lists (exact lists, scanned
# natively, and a subclass), scenes, records (keys and values made afresh), the separator and
# the texts, exact and of a subclass.
MORTAL_CASES = {
    "keywords-exact-lists": keywords_case(list),
    "keywords-list-subclass": keywords_case(Phrases),
    "keywords-str-subclass-scenes": keywords_case(list, Text),
    "scenes-list": scenes_case(list),
    "scenes-tuple": scenes_case(tuple),
    "scenes-list-subclass": scenes_case(Phrases),
    "records-dicts": records_case(list),
    "records-list-subclass": records_case(Records),
    "records-dict-subclass-sections": records_case(list, Section),
    "text-separator": text_case(TEXT + "---SCENE BREAK---" + TEXT),
    "text-headings": text_case(TEXT),
    "text-sections": text_case(f"Scene 1:\nVIDEO: {TEXT}\nAUDIO: {TEXT}"),
    "text-general-re": text_case(TEXT, separator=False),
    "metadata": metadata_case(str),
    "metadata-str-subclass": metadata_case(Text),
    "similarity": similarity_case(str),
    "similarity-str-subclass": similarity_case(Text),
}


@pytest.mark.parametrize("name", MORTAL_CASES)
def test_objects_that_are_not_immortal_keep_their_reference_counts(name, monkeypatch):
    analyzer = Storyboard()
    if name == "text-general-re":
        monkeypatch.setattr(storyboard, "re", general_re())
    call, watched = MORTAL_CASES[name](analyzer, monkeypatch)
    inputs = [obj for value in watched for obj in everything_in(value)]
    call()
    gc.collect()
    before = references_of(inputs)
    for _ in range(100):
        call()
    gc.collect()
    assert references_of(inputs) == before


@pytest.mark.parametrize("method_name", METHOD_NAMES)
def test_arguments_of_failing_calls_keep_their_reference_counts(method_name):
    analyzer = Storyboard()
    arguments = [object(), object()]
    method = getattr(analyzer, method_name)
    gc.collect()
    before = references_of([analyzer, *arguments])
    for _ in range(200):
        quietly(lambda: method(*arguments[: 2 if method_name == "_scenes_are_similar" else 1]))
        quietly(lambda: method(*arguments, *arguments))
        quietly(lambda: method(unexpected=arguments[0]))
    gc.collect()
    assert references_of([analyzer, *arguments]) == before


def allocation_failures(call, expected):
    """Makes each allocation of `call` fail in turn, until fifty calls in a row need no failing
    allocation; every call must end in MemoryError or in the expected result."""
    import _testcapi

    in_a_row = failures = 0
    number = 0
    while in_a_row < 50:
        _testcapi.set_nomemory(number, number + 1)
        try:
            result = call()
        except MemoryError:
            failures += 1
            in_a_row = 0
        else:
            in_a_row += 1
            assert result == expected
        finally:
            _testcapi.remove_mem_hooks()
        number += 1
    return failures


# The paths whose calls take no memory from the interpreter's allocators (the result comes
# from a free list, or the work is done in the extension's own buffers).
ALLOCATION_FREE = {
    "parse-list",
    "parse-other",
    "parse-dict-without-scenes",
    "group-empty",
    "similar",
}


@pytest.mark.parametrize(
    "name", [name for name in PATHS if not name.startswith("init") and name not in ALLOCATION_FREE]
)
def test_every_allocation_failing_in_turn(name, patched):
    body, globals_ = PATHS[name]
    patched(globals_)
    analyzer = Storyboard()
    expected = body(analyzer)
    call = lambda: body(analyzer)  # noqa: E731
    allocation_failures(call, expected)  # warm-up: caches fill under the failures too
    before = settled_blocks()
    for _ in range(5):
        failures = allocation_failures(call, expected)
    if counts_blocks:
        assert settled_blocks() - before <= allowed(LOOPS)
    assert failures > 0  # the call allocates, so failures were exercised


def test_reimporting_adds_at_most_one_block_each_time():
    # Deleting the module from sys.modules and importing it again yields the same module. Each
    # such import costs the interpreter one block of its own: when the create step hands back
    # the loaded module, the import system drops the module's state marker without freeing it,
    # and the exec step allocates a new one (of size 0, as the modules keep no per-module
    # state). Measured, 500 imports add 500 blocks and 1 to 5 more; without the clearing of the
    # caches in growth() the type attribute cache added up to a hundred more, at random.
    import importlib

    def reimport():
        del sys.modules["storyboard"]
        assert importlib.import_module("storyboard") is storyboard

    if not counts_blocks:
        pytest.skip("the interpreter's allocator does not count its blocks here")
    loops = 500
    assert growth(reimport, loops, expected=loops) <= loops + allowed(loops)
