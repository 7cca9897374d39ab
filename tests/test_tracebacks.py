"""Exceptions leave every method as the original object, with one traceback entry added."""

import traceback
from pathlib import Path

import pytest

from storyboard import Storyboard
from support import HOST, UNDER_SANITIZER, run_python

TESTS = Path(__file__).parent


class HostError(Exception):
    pass


class Raising:
    """A host object whose every use raises the same exception object."""

    error = HostError("from the host")

    def __getattr__(self, name):
        raise self.error

    def __bool__(self):
        raise self.error

    def __iter__(self):
        raise self.error


def storyboard_entries(error):
    return [
        (frame.filename, frame.name)
        for frame in traceback.extract_tb(error.__traceback__)
        if frame.filename == "storyboard"
    ]


CALLS = {
    "parse_scenes": lambda a: a.parse_scenes({"scenes": Raising()}),
    "_convert_json_to_text_format": lambda a: a._convert_json_to_text_format(Raising()),
    "_parse_text_scenes": lambda a: a._parse_text_scenes(Raising()),
    "analyze_scene_connections": lambda a: a.analyze_scene_connections(Raising()),
    "_scenes_are_similar": lambda a: a._scenes_are_similar(Raising(), "b"),
    "extract_scene_metadata": lambda a: a.extract_scene_metadata(Raising()),
}


@pytest.mark.parametrize("name", [n for n in CALLS if n != "parse_scenes"])
def test_the_original_exception_gets_the_methods_entry(name):
    Raising.error = HostError(name)
    with pytest.raises(HostError) as raised:
        CALLS[name](Storyboard())
    assert raised.value is Raising.error
    assert raised.value.__context__ is None
    assert raised.value.__cause__ is None
    assert storyboard_entries(raised.value) == [("storyboard", f"storyboard.Storyboard.{name}")]
    # The entry sits between the caller's frame and the frame that raised.
    names = [frame.name for frame in traceback.extract_tb(raised.value.__traceback__)]
    assert names.index(f"storyboard.Storyboard.{name}") == len(names) - 2


def test_nested_methods_each_add_their_entry_outermost_first():
    Raising.error = HostError("nested")
    with pytest.raises(HostError) as raised:
        CALLS["parse_scenes"](Storyboard())
    assert raised.value is Raising.error
    assert storyboard_entries(raised.value) == [
        ("storyboard", "storyboard.Storyboard.parse_scenes"),
        ("storyboard", "storyboard.Storyboard._convert_json_to_text_format"),
    ]


def test_an_argument_error_has_the_entry_of_its_method():
    with pytest.raises(TypeError) as raised:
        Storyboard().analyze_scene_connections()
    assert storyboard_entries(raised.value) == [
        ("storyboard", "storyboard.Storyboard.analyze_scene_connections")
    ]


def test_the_constructors_entry():
    class Refusing(Storyboard):
        def __setattr__(self, name, value):
            raise HostError(name)

    with pytest.raises(HostError) as raised:
        Refusing()
    assert storyboard_entries(raised.value) == [("storyboard", "storyboard.Storyboard.__init__")]


def test_interpreter_errors_keep_their_type_and_message():
    with pytest.raises(AttributeError) as raised:
        Storyboard().extract_scene_metadata(None)
    assert str(raised.value) == "'NoneType' object has no attribute 'lower'"
    assert storyboard_entries(raised.value) == [
        ("storyboard", "storyboard.Storyboard.extract_scene_metadata")
    ]


@pytest.mark.skipif(
    UNDER_SANITIZER,
    reason="AddressSanitizer maps its shadow memory beyond any address-space limit",
)
@pytest.mark.parametrize(
    "call, entries",
    [
        ("analyzer._scenes_are_similar(huge, 'a')", ["_scenes_are_similar"]),
        # The third scene is compared with the grouped one before it by the native stand-in
        # for `_scenes_are_similar`, which fails as that method's own call would.
        (
            "analyzer.analyze_scene_connections([GROUPED[0], GROUPED[1], huge])",
            ["analyze_scene_connections", "_scenes_are_similar"],
        ),
    ],
)
def test_a_native_allocation_failure_is_a_memory_error_with_the_entries(call, entries):
    # Under an address-space limit that leaves room for the text and its lower case but not
    # for a word table of its words, the C++ allocation fails (std::bad_alloc).
    done = run_python(
        f"""
        import resource, traceback
        from storyboard import Storyboard
        from support import GROUPED

        # 10 MB of 1.5 million distinct words: a word table for them takes more than the 64 MiB
        # left.
        huge = " ".join(map(str, range(1_500_000)))
        analyzer = Storyboard()
        with open("/proc/self/statm") as statm:
            in_use = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 64 * 2**20,) * 2)
        try:
            {call}
        except MemoryError as error:
            frames = traceback.extract_tb(error.__traceback__)
            print([f.name for f in frames if f.filename == "storyboard"])
        """,
        pythonpath=[HOST, TESTS],
    )
    assert done.stdout.strip() == str([f"storyboard.Storyboard.{name}" for name in entries])
