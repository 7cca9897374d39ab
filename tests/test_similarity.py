"""`_scenes_are_similar`: the share of distinct lower-cased words two scenes have in common."""

import pytest


class Text(str):
    """A str subclass that changes nothing."""


def _words(n, start=0):
    return " ".join(f"w{i}" for i in range(start, start + n))


CASES = {
    "one-of-three": ("red car", "red bus", True),
    "exactly-0.3": ("one two three four five", "one two three six seven eight nine ten", False),
    "0.4": ("one two three four five", "one two three four six seven eight nine ten", True),
    "30-of-100": (_words(65), _words(65, start=35), False),
    "31-of-100": (_words(65), _words(66, start=34), True),
    "case": ("A Dark Room", "a dark room", True),
    "non-ascii-case": ("ÉTÉ À PARIS", "été à paris", True),
    "repeated-words": ("go go go", "go", True),
    "punctuation-stays": ("room.", "room", False),
    "any-whitespace": ("red\tcar\n", "  red   car", True),
    "separators-are-whitespace": ("a\x1cb\x1dc\x1ed\x1fe", "a b c d e", True),
    "control-characters-are-not": ("a\x01b", "a b", False),
    "zero-bytes-stay-in-words": ("ab\x00 x", "ab y", False),
    "long-words-differ-after-16": ("sixteen-letters-aaaa", "SIXTEEN-LETTERS-AAAB", False),
    "empty": ("", "", False),
    "whitespace-only": ("   ", "\n", False),
    "empty-and-word": ("", "rain", False),
    "disjoint": ("sun moon", "rain snow", False),
}


@pytest.mark.parametrize("text_type", [str, Text])
@pytest.mark.parametrize("scene1, scene2, expected", CASES.values(), ids=CASES.keys())
def test_similarity(analyzer, text_type, scene1, scene2, expected):
    first, second = text_type(scene1), text_type(scene2)
    assert analyzer._scenes_are_similar(first, second) is expected
    assert analyzer._scenes_are_similar(second, first) is expected


def test_neither_self_nor_its_keyword_lists_are_used(impl):
    assert impl.Storyboard._scenes_are_similar(None, "red car", "red bus") is True


class Logged:
    """A scene whose `lower` hands back a words object; both log their calls."""

    def __init__(self, log, name, words):
        self.log, self.name, self.words = log, name, words

    def lower(self):
        self.log.append((self.name, "lower"))
        return self

    def split(self):
        self.log.append((self.name, "split"))
        return list(self.words)


def test_each_scene_is_lowered_then_split_by_its_own_methods(analyzer):
    log = []
    first = Logged(log, "scene1", ["a", "b", "c"])
    second = Logged(log, "scene2", ["c", "d"])
    assert analyzer._scenes_are_similar(first, second) is False  # 1 of 4
    assert log == [
        ("scene1", "lower"),
        ("scene1", "split"),
        ("scene2", "lower"),
        ("scene2", "split"),
    ]


class Upper(str):
    def lower(self):
        return str.upper(self)


class Words(str):
    def split(self, *args):
        return ["same"]


class Lowered(str):
    def lower(self):
        return Words(self)


@pytest.mark.parametrize(
    "scene1, scene2, expected",
    [
        (Upper("Red car"), "red car", False),
        (Lowered("one two"), Lowered("three four"), True),
        # The split is that of the lowered text, not of the scene.
        (Words("one two"), Words("three four"), False),
    ],
    ids=["own-lower", "split-of-the-lowered-text", "split-of-the-text"],
)
def test_a_str_subclasses_own_methods_take_part(analyzer, scene1, scene2, expected):
    assert analyzer._scenes_are_similar(scene1, scene2) is expected


def test_a_scene_without_lower_raises_attribute_error(analyzer):
    log = []
    untouched = Logged(log, "scene2", ["a"])
    with pytest.raises(AttributeError, match=r"^'NoneType' object has no attribute 'lower'$"):
        analyzer._scenes_are_similar(None, untouched)
    assert log == []

    first = Logged(log, "scene1", ["a"])
    with pytest.raises(AttributeError, match=r"^'int' object has no attribute 'lower'$"):
        analyzer._scenes_are_similar(first, 5)
    assert log == [("scene1", "lower"), ("scene1", "split")]


def test_a_lowered_text_without_split_raises_attribute_error(analyzer):
    class NoSplit(str):
        def lower(self):
            return 3

    with pytest.raises(AttributeError, match=r"^'int' object has no attribute 'split'$"):
        analyzer._scenes_are_similar(NoSplit("a"), "a")
