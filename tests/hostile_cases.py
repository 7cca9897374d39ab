"""Host objects that fight back: the cases test_hostile.py runs over the extension and its
twin, and test_leaks.py repeats over the extension.

Each case hands the analyzer objects whose methods raise, return the wrong type, return a
subclass, or change the container being walked, or rebinds the module globals the methods
use. A case is a function of a support.Host that returns the call to make."""

import builtins
import re
import sys
import types

from support import GROUPED, SCENE, TEXT, record

CASES = {}


def case(*, message=True):
    """Registers a case: a function of a Host that returns the call to make. With
    `message=False` only the type of a raised exception is compared (messages that name the
    implementation, such as that of the recursion limit)."""

    def register(function):
        CASES[function.__name__] = (function, message)
        return function

    return register


# --- parse_scenes ---------------------------------------------------------------------------


class ScenesDict(dict):
    """A dict subclass whose containment test and item lookup are the given functions."""

    def __init__(self, contains, getitem=dict.__getitem__):
        super().__init__(scenes=[record()])
        self.contains, self.getitem = contains, getitem

    def __contains__(self, key):
        return self.contains(self, key)

    def __getitem__(self, key):
        return self.getitem(self, key)


class Untrue:
    """An answer whose truth test raises."""

    def __init__(self, host):
        self.host = host

    def __bool__(self):
        self.host.fail()


@case()
def parse_contains_raises(host):
    return lambda: host.Storyboard().parse_scenes(ScenesDict(lambda d, k: host.fail()))


@case()
def parse_contains_answers_without_truth(host):
    return lambda: host.Storyboard().parse_scenes(ScenesDict(lambda d, k: Untrue(host)))


@case()
def parse_getitem_raises(host):
    data = ScenesDict(lambda d, k: True, lambda d, k: host.fail())
    return lambda: host.Storyboard().parse_scenes(data)


@case()
def parse_getitem_returns_a_str(host):
    # The value is handed on unlooked at; iterating a str yields characters without `get`.
    data = ScenesDict(lambda d, k: True, lambda d, k: "xy")
    return lambda: host.Storyboard().parse_scenes(data)


class CollidingKey:
    """A key with the hash of "scenes" whose comparison empties the dict holding it."""

    def __init__(self, target):
        self.target = target

    def __hash__(self):
        return hash("scenes")

    def __eq__(self, other):
        self.target.clear()
        return False


@case()
def parse_dict_emptied_by_a_colliding_key(host):
    data = {}
    data[CollidingKey(data)] = 1
    return lambda: host.Storyboard().parse_scenes(data)


@case()
def parse_renderer_rebound_by_the_subscription(host):
    # The value under "scenes" is read before the renderer is looked up on the object.
    analyzer = host.Storyboard()

    def rebind(data, key):
        analyzer._convert_json_to_text_format = lambda scenes: "rebound"
        return []

    return lambda: analyzer.parse_scenes(ScenesDict(lambda d, k: True, rebind))


@case()
def parse_renderer_returns_no_list(host):
    analyzer = host.Storyboard()
    analyzer._parse_text_scenes = lambda text: 42
    return lambda: analyzer.parse_scenes("some text")


@case()
def parse_renderer_is_no_callable(host):
    analyzer = host.Storyboard()
    analyzer._convert_json_to_text_format = None
    return lambda: analyzer.parse_scenes({"scenes": []})


@case()
def parse_self_without_attributes(host):
    class Refusing:
        def __getattribute__(self, name):
            host.fail()

    return lambda: host.Storyboard.parse_scenes(Refusing(), "text")


# --- recursion through attributes ----------------------------------------------------------


@case(message=False)
def recursion_through_an_instance_attribute(host):
    analyzer = host.Storyboard()
    analyzer._parse_text_scenes = analyzer.parse_scenes
    return lambda: analyzer.parse_scenes("text")


@case(message=False)
def recursion_through_a_subclass_method(host):
    class Nested(host.Storyboard):
        _convert_json_to_text_format = host.Storyboard.parse_scenes

    nested = {}
    nested["scenes"] = nested
    return lambda: Nested().parse_scenes(nested)


@case(message=False)
def recursion_through_python_code(host):
    analyzer = host.Storyboard()
    analyzer._scenes_are_similar = lambda s1, s2: analyzer.analyze_scene_connections(GROUPED)
    return lambda: analyzer.analyze_scene_connections(GROUPED)


# --- _convert_json_to_text_format ---------------------------------------------------------


class Mapping:
    """A look-alike mapping whose `get` and subscription are the given functions."""

    def __init__(self, get, getitem=None):
        self._get, self._getitem = get, getitem

    def get(self, *args):
        return self._get(*args)

    def __getitem__(self, key):
        return self._getitem(key)


class Value:
    """A field value whose truth test and formatting are the given functions."""

    def __init__(self, truth=lambda: True, format=lambda spec: "value"):
        self.truth, self.format = truth, format

    def __bool__(self):
        return self.truth()

    def __format__(self, spec):
        return self.format(spec)


class Wide(str):
    """A str subclass, here of characters wider than one byte."""


@case()
def render_record_get_raises(host):
    return lambda: host.Storyboard()._convert_json_to_text_format([Mapping(host.fail)])


@case()
def render_record_get_gives_a_number_for_a_section(host):
    scene = Mapping(lambda key, default: 7 if key == "audio" else default)
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_get_raises(host):
    scene = {"video": Mapping(host.fail)}
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_subscription_raises(host):
    scene = {"continuity": Mapping(lambda key: key == "group_id", lambda key: host.fail())}
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_get_and_subscription_disagree(host):
    scene = {"audio": Mapping(lambda key: True, {}.__getitem__)}
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_without_subscription(host):
    scene = {"video": Mapping(lambda key: "yes", None)}
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_value_truth_raises(host):
    scene = record(lighting=Value(truth=host.fail))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_value_truth_is_no_bool(host):
    scene = record(lighting=Value(truth=lambda: 2))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_value_format_raises(host):
    scene = record(lighting=Value(format=host.fail))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_value_format_gives_no_str(host):
    scene = record(lighting=Value(format=lambda spec: b"bytes"))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_value_format_gives_wide_str_subclasses(host):
    scene = record(
        lighting=Value(format=lambda spec: Wide("\u263c sun")),
        composition=Value(format=lambda spec: Wide("\U0001f98a fox")),
    )
    scene["scene_number"] = Value(format=lambda spec: Wide("\u0663"))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene, record()])


@case()
def render_scene_number_format_raises(host):
    scene = {"scene_number": Value(format=host.fail)}
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_emptied_by_a_truth_test(host):
    # The value's truth test empties its own section: the second read finds nothing.
    scene = record()
    scene["video"]["lighting"] = Value(truth=lambda: scene["video"].clear() or True)
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_record_changed_by_a_formatting(host):
    # Formatting the scene number drops the record's sections and adds a new one.
    scene = record()

    def rewrite(spec):
        scene.clear()
        scene["continuity"] = {"motion_continuity": "keeps moving", "group_id": 9}
        return "4"

    scene["scene_number"] = Value(format=rewrite)
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_value_replaced_by_a_formatting(host):
    # Formatting one field removes the fields after it from the same section.
    scene = record()
    video = scene["video"]
    video.update(lighting=Value(format=lambda spec: video.clear() or "lit"), composition="x")
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


def records_changed_by_formatting(host, change):
    scenes = [record(), record(), record()]
    scenes[0]["scene_number"] = Value(format=lambda spec: change(scenes) or "1")
    return lambda: host.Storyboard()._convert_json_to_text_format(scenes)


@case()
def render_records_cleared_during_the_loop(host):
    return records_changed_by_formatting(host, list.clear)


@case()
def render_records_shrunk_during_the_loop(host):
    return records_changed_by_formatting(host, lambda scenes: scenes.__delitem__(-1))


@case()
def render_records_grown_during_the_loop(host):
    return records_changed_by_formatting(host, lambda scenes: scenes.append({"scene_number": 8}))


@case()
def render_records_iterator_raises_midway(host):
    def records():
        yield record()
        host.fail()

    return lambda: host.Storyboard()._convert_json_to_text_format(records())


class MeddlingKey(str):
    """A str key equal to a layout key whose comparison runs `meddle` first."""

    def __new__(cls, text, meddle):
        key = super().__new__(cls, text)
        key.meddle = meddle
        return key

    __hash__ = str.__hash__

    def __eq__(self, other):
        self.meddle()
        return str.__eq__(self, other)


class CollidingMeddler:
    """A key that is no str, with the hash of a layout key, whose comparison runs `meddle`."""

    def __init__(self, text, meddle):
        self.text, self.meddle = text, meddle

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        self.meddle()
        return False


def record_meddled_by_a_video_key(make_key, meddle):
    scene = record()
    scene["audio"]["dialogue"] = "Hello there. " * 4
    scene["video"] = {make_key("visual_style", lambda: meddle(scene)): "Ink"}
    return scene


@case()
def render_later_section_dropped_by_a_key_comparison(host):
    # Looking up "visual_style" compares the key, which drops the record's audio section: the
    # section must then be absent, not the freed dict rendered.
    scene = record_meddled_by_a_video_key(MeddlingKey, lambda scene: scene.pop("audio", None))
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_later_section_replaced_by_a_colliding_key(host):
    def replace(scene):
        scene["audio"] = {"ambiance": "Rain on tin", "music_state": "Low drums"}

    scene = record_meddled_by_a_video_key(CollidingMeddler, replace)
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_section_values_replaced_by_a_key_comparison(host):
    # A key of the audio section itself rewrites the section's other values.
    scene = record()
    audio = scene["audio"]
    audio[MeddlingKey("dialogue", lambda: audio.update(ambiance="Wind", music_state="Brass"))] = (
        "Hi"
    )
    audio["ambiance"] = "Gulls"
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


@case()
def render_later_section_replaced_by_a_finaliser(host):
    # A value freed after its truth test replaces the continuity section from its finaliser.
    scene = record()

    class Passing:
        def __bool__(self):
            return True

        def __del__(self):
            scene["continuity"] = {"group_id": "from a finaliser"}

    class Section(dict):
        def get(self, key, default=None):
            return Passing() if key == "lighting" else super().get(key, default)

    scene["video"] = Section(description="A fox.", lighting="Dusk")
    return lambda: host.Storyboard()._convert_json_to_text_format([scene])


# --- _parse_text_scenes ----------------------------------------------------------------------


class Text(str):
    """A str subclass whose `split`, `strip` and `lower` can be replaced per class."""


def text_with(**methods):
    return type("HostText", (Text,), methods)


@case()
def split_raises(host):
    text = text_with(split=lambda self, sep: host.fail())(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def split_gives_no_list(host):
    text = text_with(split=lambda self, sep: 42)(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def split_gives_non_str_pieces(host):
    text = text_with(split=lambda self, sep: [1, 2])(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def split_pieces_strip_raises(host):
    piece = text_with(strip=lambda self: host.fail())("a piece")
    text = text_with(split=lambda self, sep: [piece])(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def split_pieces_strip_gives_odd_objects(host):
    # Stripped pieces that are a truthy list, then a number without a length.
    pieces = [text_with(strip=lambda self, v=v: v)("piece") for v in ([1] * 40, 7)]
    text = text_with(split=lambda self, sep: pieces)(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def split_pieces_change_the_piece_list(host):
    # Stripping the first piece drops the others from the list being walked.
    pieces = []
    first = text_with(strip=lambda self: pieces.clear() or str.strip(self))(TEXT)
    pieces += [first, "x" * 40, "y" * 40]
    text = text_with(split=lambda self, sep: pieces)(TEXT + " ---SCENE BREAK--- more")
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def strip_gives_a_str_subclass(host):
    stripped = text_with(strip=lambda self: Wide(str.strip(self) + " \u263c"))
    text = text_with(split=lambda self, sep: [stripped(p) for p in str.split(self, sep)])(TEXT)
    return lambda: host.Storyboard()._parse_text_scenes(text)


@case()
def separator_rebound_to_a_number(host):
    host.setattr(host.module, "SCENE_SEPARATOR", 42)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_rebound_to_bytes(host):
    host.setattr(host.module, "SCENE_SEPARATOR", b"---")
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_rebound_to_none(host):
    # str.split(None) splits at whitespace: a valid call with another meaning.
    host.setattr(host.module, "SCENE_SEPARATOR", None)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_rebound_to_the_empty_str(host):
    host.setattr(host.module, "SCENE_SEPARATOR", "")
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_rebound_to_a_str_subclass(host):
    host.setattr(host.module, "SCENE_SEPARATOR", Wide("\n"))
    return lambda: host.Storyboard()._parse_text_scenes(
        TEXT + "\nA third line long enough to stay."
    )


@case()
def separator_removed(host):
    host.delattr(host.module, "SCENE_SEPARATOR")
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_found_in_the_builtins(host):
    host.delattr(host.module, "SCENE_SEPARATOR")
    host.setattr(builtins, "SCENE_SEPARATOR", "\n", raising=False)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def separator_rebound_between_its_two_uses(host):
    # The split rebinds the global: the containment test reads the new value.
    def split(self, sep):
        host.setattr(host.module, "SCENE_SEPARATOR", 42)
        return str.split(self, sep)

    return lambda: host.Storyboard()._parse_text_scenes(text_with(split=split)(TEXT))


@case()
def separator_removed_and_no_text(host):
    # result_text.split is looked up before SCENE_SEPARATOR is read.
    host.delattr(host.module, "SCENE_SEPARATOR")
    return lambda: host.Storyboard()._parse_text_scenes(None)


@case()
def separator_rebound_by_the_split_lookup(host):
    class Rebinding(str):
        def __getattribute__(self, name):
            if name == "split":
                host.setattr(host.module, "SCENE_SEPARATOR", "\n")
            return super().__getattribute__(name)

    return lambda: host.Storyboard()._parse_text_scenes(
        Rebinding(TEXT + "\nA third line, long enough.")
    )


class FakeRe:
    """Stands in for the module `re`, with the given functions and the real IGNORECASE."""

    IGNORECASE = re.IGNORECASE

    def __init__(self, **functions):
        self.split, self.sub, self.search = re.split, re.sub, re.search
        vars(self).update(functions)


def with_re(host, **functions):
    host.setattr(host.module, "re", FakeRe(**functions))


class Pieces(list):
    """A list subclass, as a `split` might return."""


class Lowering(str):
    """A piece whose `lower` is the given function."""

    def __new__(cls, text, lower):
        self = super().__new__(cls, text)
        self._lower = lower
        return self

    def lower(self):
        return self._lower(self)


RE_SPLITS = {
    "raises": lambda host: lambda pattern, text: host.fail(),
    "gives-none": lambda host: lambda pattern, text: None,
    "gives-numbers": lambda host: lambda pattern, text: [1, 2, 3],
    "gives-a-list-subclass": lambda host: lambda pattern, text: Pieces(re.split(pattern, text)),
    "gives-a-generator": lambda host: lambda pattern, text: iter(re.split(pattern, text)),
    "gives-pieces-whose-lower-raises": lambda host: (
        lambda pattern, text: [Lowering(TEXT, lambda self: host.fail())]
    ),
    "gives-pieces-lowered-to-numbers": lambda host: (
        lambda pattern, text: [Lowering(TEXT, lambda self: 5)]
    ),
    "gives-pieces-lowered-to-a-list": lambda host: (
        lambda pattern, text: [Lowering(TEXT, lambda self: ["scene"])]
    ),
}


def _re_split_case(name, make):
    def re_split(host):
        with_re(host, split=make(host))
        return lambda: host.Storyboard()._parse_text_scenes(TEXT)

    re_split.__name__ = f"re_split_{name.replace('-', '_')}"
    case()(re_split)


for _name, _make in RE_SPLITS.items():
    _re_split_case(_name, _make)


@case()
def re_split_pieces_empty_the_list_being_walked(host):
    def split(pattern, text):
        pieces = []
        pieces += [Lowering(TEXT, lambda self: pieces.clear() or "scene"), TEXT, TEXT]
        return pieces

    with_re(host, split=split)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_sub_raises(host):
    with_re(host, sub=lambda *args, **kwargs: host.fail())
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_sub_gives_a_number(host):
    with_re(host, sub=lambda *args, **kwargs: 5)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_sub_gives_a_str_whose_strip_has_no_length(host):
    with_re(host, sub=lambda *args, **kwargs: text_with(strip=lambda self: 7)("x"))
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_sub_gives_a_wide_str_subclass(host):
    with_re(host, sub=lambda p, r, s, flags: Wide(" \u263c " + s + " "))
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_without_ignorecase(host):
    no_flags = {"split": staticmethod(re.split), "sub": staticmethod(re.sub)}
    host.setattr(host.module, "re", type("NoFlags", (), no_flags)())
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_rebound_to_none(host):
    host.setattr(host.module, "re", None)
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def re_removed(host):
    host.delattr(host.module, "re")
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def real_re_split_replaced(host):
    # The module is the real one, but one of its functions is the host's.
    host.setattr(re, "split", lambda pattern, text, *rest: host.fail())
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def real_re_compile_replaced(host):
    # The functions are the module's own, but what they call is the host's.
    host.setattr(re, "_compile", lambda *args: host.fail())
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


@case()
def real_re_ignorecase_replaced(host):
    host.setattr(re, "IGNORECASE", "not a flag")
    return lambda: host.Storyboard()._parse_text_scenes(TEXT)


def compiler_that_misreads(compile_):
    """A pattern compiler that compiles other patterns than it is given."""

    def compile(pattern, flags=0):
        return compile_(pattern.replace("location", "camera").replace("Scene", "Gulls"), flags)

    return compile


def metadata_and_scenes(host):
    analyzer = host.Storyboard()
    return lambda: (analyzer.extract_scene_metadata(SCENE), analyzer._parse_text_scenes(TEXT))


@case()
def re_compile_code_replaced(host):
    # The function keeps its name and object; only its code is the host's.
    compile_ = re._compile
    original = types.FunctionType(
        compile_.__code__, compile_.__globals__, "_compile", compile_.__defaults__
    )
    host.setattr(re, "_host_misreading_compile", compiler_that_misreads(original), raising=False)

    def _compile(pattern, flags):
        return _host_misreading_compile(pattern, flags)  # noqa: F821 - found in re's globals

    host.setattr(compile_, "__code__", _compile.__code__)
    return metadata_and_scenes(host)


# --- _scenes_are_similar -----------------------------------------------------------------------


class Word:
    """A word whose hash and comparison are the given functions."""

    def __init__(self, hash=lambda: 1, eq=lambda other: False):
        self._hash, self._eq = hash, eq

    def __hash__(self):
        return self._hash()

    def __eq__(self, other):
        return self._eq(other)


def similar(host, scene1, scene2="red car"):
    return lambda: host.Storyboard()._scenes_are_similar(scene1, scene2)


def scene_with(host, lower=None, split=None):
    """A str subclass scene whose `lower` gives an object with the given `split`."""

    class Lowered:
        def split(self):
            return split(host)

    return text_with(lower=lower or (lambda self: Lowered()))("Red Car")


SIMILAR_SCENES = {
    "lower-raises": lambda host: text_with(lower=lambda self: host.fail())("x"),
    "lower-gives-a-number": lambda host: text_with(lower=lambda self: 5)("x"),
    "lower-gives-a-str-subclass": lambda host: text_with(lower=lambda self: Wide("red \u263c"))(
        "x"
    ),
    "split-raises": lambda host: scene_with(host, split=lambda host: host.fail()),
    "split-gives-a-number": lambda host: scene_with(host, split=lambda host: 5),
    "split-gives-unhashable-words": lambda host: scene_with(host, split=lambda host: [["red"]]),
    "split-gives-a-word-whose-hash-raises": lambda host: scene_with(
        host, split=lambda host: [Word(hash=host.fail)]
    ),
    "split-gives-a-hash-that-is-no-int": lambda host: scene_with(
        host, split=lambda host: [Word(hash=lambda: "h")]
    ),
    "split-gives-words-whose-comparison-raises": lambda host: scene_with(
        host, split=lambda host: [Word(eq=lambda other: host.fail()), Word()]
    ),
    "split-gives-words-equal-to-everything": lambda host: scene_with(
        host, split=lambda host: [Word(hash=lambda: hash("red"), eq=lambda other: True)]
    ),
    "split-gives-a-generator": lambda host: scene_with(host, split=lambda host: iter(["red"])),
}


def _similar_case(name, make):
    def similarity(host):
        return similar(host, make(host))

    def similarity_second(host):
        return similar(host, "red car", make(host))

    for function, suffix in ((similarity, "first"), (similarity_second, "second")):
        function.__name__ = f"similar_{name.replace('-', '_')}_{suffix}"
        case()(function)


for _name, _make in SIMILAR_SCENES.items():
    _similar_case(_name, _make)


# --- analyze_scene_connections -----------------------------------------------------------------


class Scenes:
    """A sequence that is not a list, with the given truth test, length and iteration."""

    def __init__(self, items=GROUPED, truth=lambda: True, length=None, iterate=None):
        self.items = items
        self._truth, self._length, self._iterate = truth, length, iterate

    def __bool__(self):
        return self._truth()

    def __len__(self):
        return self._length() if self._length else len(self.items)

    def __iter__(self):
        return self._iterate() if self._iterate else iter(self.items)

    def __getitem__(self, index):
        return self.items[index]


def group(host, scenes, analyzer=None):
    analyzer = analyzer or host.Storyboard()
    return lambda: analyzer.analyze_scene_connections(scenes)


def _midway(host):
    yield GROUPED[0]
    host.fail()


SCENE_LISTS = {
    "truth-raises": lambda host: Scenes(truth=host.fail),
    "truth-is-no-bool": lambda host: Scenes(truth=lambda: "yes"),
    "length-raises": lambda host: Scenes(length=host.fail),
    "length-is-a-str": lambda host: Scenes(length=lambda: "4"),
    "length-is-negative": lambda host: Scenes(length=lambda: -1),
    "length-is-huge": lambda host: Scenes(length=lambda: 1 << 70),
    "length-is-the-largest-index": lambda host: Scenes(length=lambda: sys.maxsize),
    "length-is-an-int-subclass": lambda host: Scenes(length=lambda: type("N", (int,), {})(5)),
    "length-is-too-short": lambda host: Scenes(length=lambda: 2),
    "length-is-too-long": lambda host: Scenes(length=lambda: 9),
    "iteration-raises": lambda host: Scenes(iterate=host.fail),
    "iterator-is-no-iterator": lambda host: Scenes(iterate=lambda: [1]),
    "iterator-raises-midway": lambda host: Scenes(iterate=lambda: _midway(host)),
    "subscription-gives-a-number": lambda host: type(
        "Odd", (list,), {"__getitem__": lambda self, i: 5}
    )(GROUPED),
    "subscription-raises": lambda host: type(
        "Odd", (list,), {"__getitem__": lambda self, i: host.fail()}
    )(GROUPED),
}


def _scene_list_case(name, make):
    def grouping(host):
        return group(host, make(host))

    grouping.__name__ = f"group_scenes_{name.replace('-', '_')}"
    case()(grouping)


for _name, _make in SCENE_LISTS.items():
    _scene_list_case(_name, _make)


def scenes_changed_by_similarity(host, change):
    scenes = list(GROUPED) + ["Gulls over the quay."] * 3

    class Changing(host.Storyboard):
        def _scenes_are_similar(self, scene1, scene2):
            change(scenes)
            return True

    return group(host, scenes, Changing())


SCENE_CHANGES = {
    "cleared": list.clear,
    "shrunk": lambda scenes: scenes.pop(),
    "grown": lambda scenes: scenes.append("Nothing at all."),
    "grown-and-shrunk": lambda scenes: scenes.insert(0, scenes.pop()),
    "replaced-by-non-str": lambda scenes: scenes.__setitem__(slice(None), [None] * len(scenes)),
}


def _scene_change_case(name, change):
    def changed(host):
        return scenes_changed_by_similarity(host, change)

    changed.__name__ = f"group_scenes_{name.replace('-', '_')}_by_similarity"
    case()(changed)


for _name, _change in SCENE_CHANGES.items():
    _scene_change_case(_name, _change)


def scenes_changed_by_lower(host, change, at):
    """GROUPED with the scene at `at` a str subclass whose `lower` changes the list."""
    scenes = list(GROUPED)
    scenes[at] = text_with(lower=lambda self: change(scenes) or str.lower(self))(scenes[at])
    return group(host, scenes)


@case()
def group_scenes_cleared_by_lower(host):
    # The camera scene empties the list before its previous scene is read.
    return scenes_changed_by_lower(host, list.clear, 3)


@case()
def group_scenes_shrunk_by_lower(host):
    return scenes_changed_by_lower(host, lambda scenes: scenes.pop(0), 1)


@case()
def group_scenes_grown_by_lower(host):
    return scenes_changed_by_lower(host, lambda scenes: scenes.append("Same room."), 2)


@case()
def group_previous_scene_replaced_by_lower(host):
    return scenes_changed_by_lower(host, lambda scenes: scenes.__setitem__(2, None), 3)


@case()
def group_scenes_shrunk_by_finalizers(host):
    # Each lowered scene, once dropped, drops a scene from the end of the list.
    scenes = []

    class Lowered(str):
        def __del__(self):
            if scenes:
                scenes.pop()

    lowering = text_with(lower=lambda self: Lowered(str.lower(self)))
    scenes += [lowering(s) for s in GROUPED] * 2
    return group(host, scenes)


class Keyword(str):
    """A phrase whose comparison is the given function: it is used when a scene lowers to a
    list of words, whose containment test compares each word with the phrase."""

    def __new__(cls, text, eq):
        self = super().__new__(cls, text)
        self._eq = eq
        return self

    def __eq__(self, other):
        return self._eq(self, other)

    __hash__ = str.__hash__


class WordsScene(str):
    """A scene that lowers to the list of its words."""

    def lower(self):
        return str.lower(self).split()


def keyword_case(host, eq, scenes=None):
    analyzer = host.Storyboard()
    scenes = scenes if scenes is not None else [WordsScene(s) for s in ("a b", "b c", "c d")]
    analyzer.location_keywords = [Keyword("b", lambda self, other: eq(scenes, analyzer, other))]
    return group(host, scenes, analyzer)


@case()
def group_keyword_comparison_raises(host):
    return keyword_case(host, lambda scenes, analyzer, other: host.fail())


@case()
def group_keyword_comparison_is_no_bool(host):
    return keyword_case(host, lambda scenes, analyzer, other: Untrue(host))


@case()
def group_scenes_cleared_by_a_keyword(host):
    return keyword_case(host, lambda scenes, analyzer, other: scenes.clear() or other == "b")


@case()
def group_scenes_grown_by_a_keyword(host):
    def eq(scenes, analyzer, other):
        if len(scenes) < 6:
            scenes.append(WordsScene("b e"))
        return other == "b"

    return keyword_case(host, eq)


@case()
def group_keyword_list_emptied_by_a_keyword(host):
    def eq(scenes, analyzer, other):
        analyzer.location_keywords.clear()
        return False

    return keyword_case(host, eq)


@case()
def group_keyword_list_grown_by_a_keyword(host):
    def eq(scenes, analyzer, other):
        if len(analyzer.location_keywords) < 50:
            analyzer.location_keywords.append(Keyword("c", lambda self, o: o == "c"))
        return False

    return keyword_case(host, eq)


@case()
def group_keyword_list_replaced_by_a_keyword(host):
    def eq(scenes, analyzer, other):
        analyzer.location_keywords = None
        return False

    return keyword_case(host, eq)


KEYWORD_LISTS = {
    "none": lambda host: None,
    "a-number": lambda host: 5,
    "holding-a-number": lambda host: ["zebra", 5],
    "holding-bytes": lambda host: ["zebra", b"same"],
    "holding-a-str-subclass": lambda host: [Wide("ay")],
    "a-generator-that-raises": lambda host: (host.fail() for _ in [1]),
    "a-dict": lambda host: {"stay": 1},
}


def _keyword_list_case(name, make):
    def location(host):
        analyzer = host.Storyboard()
        analyzer.location_keywords = make(host)
        return group(host, GROUPED, analyzer)

    def camera(host):
        analyzer = host.Storyboard()
        analyzer.location_keywords = []
        analyzer.camera_angle_keywords = make(host)
        return group(host, GROUPED, analyzer)

    for function, which in ((location, "location"), (camera, "camera")):
        function.__name__ = f"group_{which}_keywords_{name.replace('-', '_')}"
        case()(function)


for _name, _make in KEYWORD_LISTS.items():
    _keyword_list_case(_name, _make)


@case()
def group_keyword_lists_as_raising_properties(host):
    class Guarded(host.Storyboard):
        @property
        def camera_angle_keywords(self):
            host.fail()

        @camera_angle_keywords.setter
        def camera_angle_keywords(self, value):
            pass

    return group(host, GROUPED, Guarded())


@case()
def group_lowered_scene_with_containment_that_raises(host):
    class Lowered:
        def __contains__(self, keyword):
            host.fail()

    return group(host, ["a", text_with(lower=lambda self: Lowered())("b")])


@case()
def group_lowered_scenes_whose_split_misbehaves(host):
    # A camera scene: the shared words are counted through the lowered objects' `split`.
    class Lowered(str):
        def split(self):
            return [["unhashable"]]

    scenes = [text_with(lower=lambda self: Lowered(str.lower(self)))(s) for s in GROUPED]
    return group(host, scenes)


@case()
def group_similarity_answers_without_truth(host):
    analyzer = host.Storyboard()
    analyzer._scenes_are_similar = lambda s1, s2: Untrue(host)
    return group(host, GROUPED, analyzer)


@case()
def group_similarity_is_no_callable(host):
    analyzer = host.Storyboard()
    analyzer._scenes_are_similar = "no"
    return group(host, GROUPED, analyzer)


class Guarded(list):
    """A scene list whose subscription runs `on_getitem` first."""

    def __init__(self, items, on_getitem):
        super().__init__(items)
        self.on_getitem = on_getitem

    def __getitem__(self, index):
        self.on_getitem()
        return super().__getitem__(index)


@case()
def group_similarity_looked_up_before_the_previous_scene(host):
    # self._scenes_are_similar is looked up before scenes[i - 1] is read.
    class Refusing(host.Storyboard):
        @property
        def _scenes_are_similar(self):
            raise LookupError("no similarity here")

    return group(host, Guarded(GROUPED, host.fail), Refusing())


@case()
def group_similarity_rebound_by_the_subscription(host):
    analyzer = host.Storyboard()

    def rebind():
        analyzer._scenes_are_similar = lambda s1, s2: False

    return group(host, Guarded(GROUPED, rebind), analyzer)


# --- extract_scene_metadata ------------------------------------------------------------------


class Match:
    """A match object whose `group` is the given function."""

    def __init__(self, group, truth=lambda: True):
        self._group, self._truth = group, truth

    def group(self, index):
        return self._group(index)

    def __bool__(self):
        return self._truth()


def metadata_with_search(host, search):
    with_re(host, search=search)
    return lambda: host.Storyboard().extract_scene_metadata(SCENE)


class Stripped:
    def __init__(self, value):
        self.value = value

    def strip(self):
        return self.value


SEARCHES = {
    "raises": lambda host: lambda pattern, text: host.fail(),
    "gives-a-number": lambda host: lambda pattern, text: 1,
    "gives-a-list": lambda host: lambda pattern, text: [text],
    "gives-a-match-whose-truth-raises": lambda host: lambda p, t: Match(None, truth=host.fail),
    "gives-a-match-whose-group-raises": lambda host: lambda p, t: Match(lambda i: host.fail()),
    "gives-a-group-that-is-a-number": lambda host: lambda p, t: Match(lambda i: 5),
    "gives-a-group-whose-strip-raises": lambda host: (
        lambda p, t: Match(lambda i: text_with(strip=lambda self: host.fail())("x"))
    ),
    "gives-a-group-stripped-to-a-list": lambda host: (
        lambda p, t: Match(lambda i: Stripped(["listed", i]))
    ),
    "gives-a-wide-str-subclass": lambda host: lambda p, t: Match(lambda i: Wide(" \u263c ")),
    "is-no-callable": lambda host: "search",
}


def _search_case(name, make):
    def metadata(host):
        return metadata_with_search(host, make(host))

    metadata.__name__ = f"metadata_re_search_{name.replace('-', '_')}"
    case()(metadata)


for _name, _make in SEARCHES.items():
    _search_case(_name, _make)


@case()
def metadata_lower_gives_bytes(host):
    # The real `re` refuses a str pattern on bytes.
    return lambda: host.Storyboard().extract_scene_metadata(text_with(lower=lambda s: b"loc")("x"))


@case()
def metadata_lower_gives_a_str_subclass(host):
    scene = text_with(lower=lambda self: Wide(str.lower(self) + " \u263c"))(SCENE)
    return lambda: host.Storyboard().extract_scene_metadata(scene)


@case()
def metadata_lower_raises(host):
    return lambda: host.Storyboard().extract_scene_metadata(text_with(lower=host.fail)(SCENE))


@case()
def metadata_re_rebound_by_a_search(host):
    # The first search rebinds the global `re`; the later searches use the new object.
    def search(pattern, text):
        host.setattr(host.module, "re", None)
        return None

    return metadata_with_search(host, search)


@case()
def metadata_re_removed(host):
    host.delattr(host.module, "re")
    return lambda: host.Storyboard().extract_scene_metadata(SCENE)


@case()
def metadata_re_found_in_the_builtins(host):
    host.delattr(host.module, "re")
    host.setattr(builtins, "re", FakeRe(search=lambda p, t: Match(lambda i: p)), raising=False)
    return lambda: host.Storyboard().extract_scene_metadata(SCENE)


@case()
def metadata_real_re_search_replaced(host):
    host.setattr(re, "search", lambda pattern, text: Match(lambda i: Wide(pattern)))
    return lambda: host.Storyboard().extract_scene_metadata(SCENE)


# --- __init__ ------------------------------------------------------------------------------------


@case()
def init_assignment_refused(host):
    class Refusing(host.Storyboard):
        def __setattr__(self, name, value):
            host.fail()

    return lambda: vars(Refusing())


@case()
def init_second_assignment_refused(host):
    made = []

    class Refusing(host.Storyboard):
        def __setattr__(self, name, value):
            made.append(name)
            if len(made) > 1:
                host.fail()
            super().__setattr__(name, value)

    return lambda: (Refusing(), made)


@case()
def init_assignment_keeps_the_list_and_changes_it(host):
    kept = []

    class Keeping(host.Storyboard):
        def __setattr__(self, name, value):
            kept.append(value)
            value.clear()
            super().__setattr__(name, value)

    return lambda: (vars(Keeping()), kept)


@case()
def init_on_an_object_without_attributes(host):
    return lambda: host.Storyboard.__init__(42)
