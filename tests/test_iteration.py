"""Lists and tuples of a subclass with its own `__iter__`, given as records, scenes or a keyword
list, or given back as the pieces of a split: a for loop goes through their `__iter__`, so the
methods do too, and only an exact list or tuple may be walked by index. Each subclass here
holds one set of items and iterates over another, so a walk by index shows in the result."""

import re
import types

import pytest

from support import GROUPED, record


class IteratingList(list):
    """A list that iterates over `iterated`, not over the items it holds."""

    def __init__(self, held, iterated):
        super().__init__(held)
        self.iterated = iterated

    def __iter__(self):
        return iter(self.iterated)


class IteratingTuple(tuple):
    """A tuple that iterates over `iterated`, not over the items it holds."""

    def __new__(cls, held, iterated):
        made = super().__new__(cls, held)
        made.iterated = iterated
        return made

    def __iter__(self):
        return iter(self.iterated)


SUBCLASSES = [IteratingList, IteratingTuple]


@pytest.fixture(params=SUBCLASSES, ids=lambda kind: kind.__name__)
def iterating(request):
    return request.param


def test_records(analyzer, iterating):
    held = [record(), record(lighting="Low sun")]
    iterated = [{"scene_number": 7, "video": {"description": "Rain."}}]
    expected = ["**SCENE 7**\n**VIDEO:**\n* **Description:** Rain.\n**AUDIO:**\n**CONTINUITY:**\n"]
    assert analyzer._convert_json_to_text_format(iterating(held, iterated)) == expected
    assert analyzer.parse_scenes({"scenes": iterating(held, iterated)}) == expected


def test_scenes(impl, analyzer, iterating):
    # The loop takes each scene from __iter__; the camera test and the similarity test take
    # the earlier scene by subscription, and len() counts what the list holds. Which scenes
    # the loop sees decides the groups: the held scenes alone group otherwise.
    iterated = GROUPED
    held = [*GROUPED[2:], *GROUPED[:2]]
    scenes = iterating(held, iterated)
    by_index = analyzer.analyze_scene_connections(held)
    result = analyzer.analyze_scene_connections(scenes)
    assert result != by_index
    assert result == [1, 1, 1, 0, 0]


@pytest.mark.parametrize("attribute", ["location_keywords", "camera_angle_keywords"])
def test_keyword_lists(analyzer, iterating, attribute):
    # A phrase that only __iter__ gives connects the scene; the phrases held connect nothing.
    scenes = ["one two three four five six seven", "one two three four five six seven ZOOM"]
    held = ["nothing of the scenes"] * 40
    setattr(analyzer, attribute, iterating(held, ["zoom"]))
    assert analyzer.analyze_scene_connections(scenes) == [1, 1]
    setattr(analyzer, attribute, iterating(["zoom"], held))
    assert analyzer.analyze_scene_connections(scenes) == [0, 0]


LONG = ("The hero walks into the harbor at dawn.", "Gulls circle over the quay at noon.")
HELD = ["Scene 9: a held piece, never iterated over by the loop."]


class SplittingText(str):
    """A str whose `split` gives the pieces as `make_pieces` makes them."""

    def __new__(cls, text, make_pieces):
        made = super().__new__(cls, text)
        made.make_pieces = make_pieces
        return made

    def split(self, *args):
        return self.make_pieces()


def test_pieces_of_the_separator_split(analyzer, iterating):
    text = SplittingText("Two scenes, cut by the text's own split.", lambda: iterating(HELD, LONG))
    assert analyzer._parse_text_scenes(text) == list(LONG)


def test_pieces_of_the_pattern_split(impl, analyzer, monkeypatch, iterating):
    pieces = [f"Scene {n}: {scene}" for n, scene in enumerate(LONG, 1)]
    split = lambda pattern, text: iterating(HELD, pieces)  # noqa: E731
    monkeypatch.setattr(
        impl, "re", types.SimpleNamespace(split=split, sub=re.sub, IGNORECASE=re.IGNORECASE)
    )
    assert analyzer._parse_text_scenes("No separator here, so the headings cut.") == list(LONG)
