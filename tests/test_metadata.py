"""`extract_scene_metadata`: the location and camera description of one scene text."""

import builtins
import gc
import sys

import pytest

from support import CAMERA_PATTERNS, LOCATION_PATTERNS, RecordingRe, assert_well_formed


def _record(location=None, camera_movement=None):
    return {
        "location": location,
        "characters": [],
        "camera_movement": camera_movement,
        "lighting": None,
        "audio_elements": [],
    }


class Text(str):
    """A str subclass that changes nothing."""


CASES = {
    "empty": ("", None, None),
    "no-keywords": ("A long quiet walk by the sea.", None, None),
    "both-labels": (
        "Location: Old Harbor at dawn. Camera: slow dolly in.",
        "old harbor at dawn",
        "slow dolly in",
    ),
    "in-as-and-shot": (
        "The hero waits in the rain as the train leaves. Wide shot of the platform.",
        "rain",
        "of the platform",
    ),
    "pattern-order-beats-position": (
        "Setting: forest clearing. Location: cave mouth.",
        "cave mouth",
        None,
    ),
    "camera-pattern-order": ("Angle: low. Shot: wide. Camera: fixed.", None, "fixed"),
    "leftmost-match-of-a-pattern": ("Camera: first. Camera: second.", None, "first"),
    "capture-crosses-lines": (
        "Setting: a quiet kitchen\nCamera pans left. Dialogue follows.",
        "a quiet kitchen\ncamera pans left",
        "pans left",
    ),
    "comma-after-word-stays": ("A walk in the park, where birds sing.", "park,", None),
    "comma-after-space": ("A walk in the park , where birds sing.", "park", None),
    "in-ends-a-word": ("We begin the day where it ended.", "day", None),
    "keyword-ends-a-word": (
        "A triangle of light falls in the hall as the door opens.",
        "hall",
        "of light falls in the hall as the door opens",
    ),
    "relocation-and-screenshot": (
        "Relocation: The Pier. Screenshot:\t\tgrainy",
        "the pier",
        "grainy",
    ),
    "colons-and-spaces-stripped": ("LOCATION:::   The Pier   ", "the pier", None),
    "empty-capture": ("location: . camera: x", "", "x"),
    "keyword-without-colon-or-space": ("location.", None, None),
    "rendered-label": (
        "**SCENE 1**\n**VIDEO:**\n* **Camera Motion:** Slow pan\n**AUDIO:**\n**CONTINUITY:**\n",
        None,
        "motion:** slow pan\n**audio:**\n**continuity:**",
    ),
}


@pytest.mark.parametrize("text_type", [str, Text])
@pytest.mark.parametrize("text, location, camera", CASES.values(), ids=CASES.keys())
def test_metadata(analyzer, text_type, text, location, camera):
    metadata = analyzer.extract_scene_metadata(text_type(text))
    assert metadata == _record(location, camera)
    assert list(metadata) == list(_record())
    assert type(metadata) is dict
    for key in ("location", "camera_movement"):
        assert metadata[key] is None or type(metadata[key]) is str
    assert_well_formed(metadata)


def test_every_record_and_its_lists_are_new(analyzer):
    first = analyzer.extract_scene_metadata("Location: pier.")
    second = analyzer.extract_scene_metadata("Location: pier.")
    assert first is not second
    assert first["characters"] is not second["characters"]
    assert first["audio_elements"] is not second["audio_elements"]
    assert first["characters"] is not first["audio_elements"]
    first["characters"].append("Ann")
    assert analyzer.extract_scene_metadata("Location: pier.") == _record("pier")


@pytest.mark.parametrize("text", ["", "Location: pier. Camera: pan.", "Shot: wide."])
def test_a_record_is_a_dict_as_python_builds_it(analyzer, text):
    # Tracked by the collector for its lists, of the size of the dict display, and a dict like
    # any other once changed: keys added, removed and set again keep their usual order.
    metadata = analyzer.extract_scene_metadata(text)
    built = _record(metadata["location"], metadata["camera_movement"])
    assert gc.is_tracked(metadata)
    assert sys.getsizeof(metadata) == sys.getsizeof(built)
    for record in (metadata, built):
        record["extra"] = 1
        del record["location"]
        record["location"] = "again"
        record["characters"].append("Ann")
    assert list(metadata.items()) == list(built.items())
    assert gc.get_referents(metadata) == gc.get_referents(built)


def test_self_is_not_used(impl):
    metadata = impl.Storyboard.extract_scene_metadata(None, "Camera: pan")
    assert metadata == _record(camera_movement="pan")


@pytest.mark.parametrize(
    "text, matched",
    [
        ("Setting: x. Angle: y.", (2, 3)),
        ("Nothing to find", (None, None)),
        ("location: here, shot: there", (1, 2)),
    ],
)
def test_patterns_are_searched_in_order_until_one_matches(
    impl, analyzer, monkeypatch, text, matched
):
    recording = RecordingRe()
    monkeypatch.setattr(impl, "re", recording)
    analyzer.extract_scene_metadata(text)
    location_tried = LOCATION_PATTERNS[: matched[0] or 3]
    camera_tried = CAMERA_PATTERNS[: matched[1] or 3]
    assert recording.calls == [
        ("search", (pattern, text.lower()), {}) for pattern in location_tried + camera_tried
    ]


class FakeMatch:
    def __init__(self, log, truth, value=None):
        self.log, self.truth, self.value = log, truth, value

    def __bool__(self):
        self.log.append("bool")
        return self.truth

    def group(self, *args):
        self.log.append(("group", args))
        return self.value


class Captured:
    def __init__(self, log):
        self.log = log

    def strip(self):
        self.log.append("strip")
        return "stripped"


def test_the_match_is_tested_grouped_and_stripped_by_its_own_methods(impl, analyzer, monkeypatch):
    log = []
    answers = iter(
        [FakeMatch(log, False), FakeMatch(log, True, Captured(log))] + [FakeMatch(log, False)] * 3
    )

    class FakeRe:
        def search(self, pattern, text):
            log.append(("search", pattern))
            return next(answers)

    monkeypatch.setattr(impl, "re", FakeRe())
    assert analyzer.extract_scene_metadata("anything") == _record(location="stripped")
    assert log == [
        ("search", LOCATION_PATTERNS[0]),
        "bool",
        ("search", LOCATION_PATTERNS[1]),
        "bool",
        ("group", (1,)),
        "strip",
        ("search", CAMERA_PATTERNS[0]),
        "bool",
        ("search", CAMERA_PATTERNS[1]),
        "bool",
        ("search", CAMERA_PATTERNS[2]),
        "bool",
    ]


def test_a_deleted_re_raises_name_error(impl, analyzer, monkeypatch):
    monkeypatch.delattr(impl, "re")
    with pytest.raises(NameError, match=r"^name 're' is not defined$"):
        analyzer.extract_scene_metadata("Location: pier.")


def test_a_deleted_re_is_found_among_the_builtins(impl, analyzer, monkeypatch):
    recording = RecordingRe()
    monkeypatch.delattr(impl, "re")
    monkeypatch.setattr(builtins, "re", recording, raising=False)
    assert analyzer.extract_scene_metadata("Location: pier. Camera: pan") == _record("pier", "pan")
    assert len(recording.calls) == 2


class Upper(str):
    def lower(self):
        return str.upper(self)


class Counted(str):
    calls = 0

    def lower(self):
        type(self).calls += 1
        return Text(str.lower(self))


def test_the_scenes_own_lower_is_used_once(analyzer):
    assert analyzer.extract_scene_metadata(Upper("location: pier")) == _record()
    counted = type("CountedHere", (Counted,), {})("Location: Pier. Camera: pan")
    assert analyzer.extract_scene_metadata(counted) == _record("pier", "pan")
    assert type(counted).calls == 1


@pytest.mark.parametrize(
    "scene, error, message",
    [
        (None, AttributeError, "'NoneType' object has no attribute 'lower'"),
        (5, AttributeError, "'int' object has no attribute 'lower'"),
        (["Location: pier"], AttributeError, "'list' object has no attribute 'lower'"),
        (b"Location: pier", TypeError, "cannot use a string pattern on a bytes-like object"),
    ],
    ids=["none", "int", "list", "bytes"],
)
def test_a_scene_that_is_no_text(analyzer, scene, error, message):
    with pytest.raises(error) as caught:
        analyzer.extract_scene_metadata(scene)
    assert str(caught.value) == message
