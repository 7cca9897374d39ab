"""`analyze_scene_connections`: numbering the continuity groups of a list of scene texts."""

import types

import pytest

from support import CAMERA_ANGLE_KEYWORDS, LOCATION_KEYWORDS


class Text(str):
    """A str subclass that changes nothing."""


CASES = {
    "single-scene": (["We stay in the same room."], [0]),
    "location-opens-a-group": (["Night street.", "We stay in the same room."], [1, 1]),
    "phrase-inside-a-word": (
        ["A harbor at dawn.", "Same location, later.", "She is still inside the boathouse."],
        [1, 1, 1],
    ),
    "connected-scene-pulls-in-the-previous": (
        [
            "A harbor at dawn.",
            "Same room, later.",
            "Unrelated words here.",
            "Back to the same place.",
        ],
        [1, 1, 2, 2],
    ),
    "camera-with-eight-shared-words": (
        [
            "The old man sits at the wooden table in the kitchen",
            "Close-up of the old man at the wooden table in the kitchen",
        ],
        [1, 1],
    ),
    "camera-with-five-shared-words": (
        ["red door opens slowly now", "Wide shot: red door opens slowly now"],
        [0, 0],
    ),
    "camera-with-six-shared-words": (
        ["the red door opens slowly now", "Wide shot: THE red door opens slowly now"],
        [1, 1],
    ),
    "camera-phrase-inside-a-word": (
        ["The poverty of the old town square at night", "The poverty of the old town square"],
        [1, 1],
    ),
    "similarity-extends": (
        [
            "A quiet harbor at dawn",
            "Same location, fishing boats drift in the quiet harbor at dawn",
            "Fishing boats drift in the quiet harbor at dawn",
            "Boats drift in the quiet harbor",
        ],
        [1, 1, 1, 1],
    ),
    "similarity-never-opens": (["red car", "red car", "red car"], [0, 0, 0]),
    "several-groups": (
        [
            "Open.",
            "Same room.",
            "Other.",
            "Different.",
            "Still in it.",
            "Remains in place.",
            "x",
            "y",
            "Continuing from y.",
        ],
        [1, 1, 0, 2, 2, 2, 0, 3, 3],
    ),
    "first-scene-phrase-unused": (["Same room.", "Nothing."], [0, 0]),
}


@pytest.mark.parametrize("container", [list, tuple])
@pytest.mark.parametrize("text_type", [str, Text])
@pytest.mark.parametrize("scenes, expected", CASES.values(), ids=CASES.keys())
def test_group_numbers(analyzer, container, text_type, scenes, expected):
    result = analyzer.analyze_scene_connections(container(map(text_type, scenes)))
    assert result == expected
    assert type(result) is list
    assert all(type(n) is int for n in result)


@pytest.mark.parametrize("scenes", [[], (), None, ""], ids=repr)
def test_no_scenes_give_a_new_empty_list(analyzer, scenes):
    first = analyzer.analyze_scene_connections(scenes)
    assert first == []
    assert type(first) is list
    assert first is not analyzer.analyze_scene_connections(scenes)


def test_rendered_scenes_connect_through_their_labels(analyzer):
    # "motion continuity" is a location phrase; the labels alone give six shared words.
    records = [{"continuity": {"motion_continuity": "Fox runs"}}] * 2
    assert analyzer.analyze_scene_connections(analyzer.parse_scenes({"scenes": records})) == [1, 1]
    records = [{"video": {"camera_motion": "Static"}}, {"video": {"camera_motion": "Close-up"}}]
    assert analyzer.analyze_scene_connections(analyzer.parse_scenes({"scenes": records})) == [1, 1]


def test_the_input_is_left_unchanged(analyzer):
    scenes = ["Night street.", "We stay in the same room."]
    analyzer.analyze_scene_connections(scenes)
    assert scenes == ["Night street.", "We stay in the same room."]
    assert analyzer.location_keywords == LOCATION_KEYWORDS
    assert analyzer.camera_angle_keywords == CAMERA_ANGLE_KEYWORDS


def test_scenes_without_length_raise_type_error_before_any_is_read(analyzer):
    read = []

    def scenes():
        read.append(True)
        yield "Same room."

    with pytest.raises(TypeError, match=r"^object of type 'generator' has no len\(\)$"):
        analyzer.analyze_scene_connections(scenes())
    assert read == []


@pytest.mark.parametrize(
    "scenes, error, message",
    [
        ([None, "Same room."], AttributeError, "'NoneType' object has no attribute 'lower'"),
        (["Night.", "Same room.", 5], AttributeError, "'int' object has no attribute 'lower'"),
        # bytes have a `lower`, but a str phrase cannot be looked for in them.
        ([b"Same room."], TypeError, "a bytes-like object is required, not 'str'"),
    ],
    ids=["first-none", "later-int", "bytes"],
)
def test_scenes_that_are_no_text(analyzer, scenes, error, message):
    with pytest.raises(error) as caught:
        analyzer.analyze_scene_connections(scenes)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "attributes, scenes, message, shorter",
    [
        ({}, ["x"], "'types.SimpleNamespace' object has no attribute 'location_keywords'", []),
        (
            {"location_keywords": []},
            ["x", "y"],
            "'types.SimpleNamespace' object has no attribute 'camera_angle_keywords'",
            [0],
        ),
        (
            {"location_keywords": ["same room"], "camera_angle_keywords": []},
            ["x", "same room", "y"],
            "'types.SimpleNamespace' object has no attribute '_scenes_are_similar'",
            [1, 1],
        ),
    ],
    ids=["location", "camera", "similarity"],
)
def test_a_self_without_what_a_scene_needs(impl, attributes, scenes, message, shorter):
    target = types.SimpleNamespace(**attributes)
    with pytest.raises(AttributeError) as caught:
        impl.Storyboard.analyze_scene_connections(target, scenes)
    assert str(caught.value) == message
    # With one scene fewer the missing attribute is never needed.
    assert impl.Storyboard.analyze_scene_connections(target, scenes[:-1]) == shorter


@pytest.mark.parametrize("attribute", ["location_keywords", "camera_angle_keywords"])
def test_a_phrase_that_is_no_str_raises_type_error(analyzer, attribute):
    setattr(analyzer, attribute, [5])
    with pytest.raises(
        TypeError, match=r"^'in <string>' requires string as left operand, not int$"
    ):
        analyzer.analyze_scene_connections(["Night.", "Day."])


@pytest.mark.parametrize(
    "change, scenes, expected",
    [
        (lambda a: a.location_keywords.append("meanwhile"), ["x", "Meanwhile, elsewhere."], [1, 1]),
        (lambda a: setattr(a, "location_keywords", []), ["x", "Same room."], [0, 0]),
        (lambda a: setattr(a, "location_keywords", ("elsewhere",)), ["x", "Elsewhere."], [1, 1]),
        (
            lambda a: setattr(a, "camera_angle_keywords", []),
            ["the red door opens slowly now", "Wide shot: the red door opens slowly now"],
            [0, 0],
        ),
        (
            lambda a: a.camera_angle_keywords.insert(0, "door"),
            ["the red door opens slowly now", "the red door opens slowly now"],
            [1, 1],
        ),
        # Longer lists than the analyzer's own: only their last phrase, or none, is present.
        (
            lambda a: setattr(a, "location_keywords", [f"place {k:03}" for k in range(100)]),
            ["x", "Back at place 099."],
            [1, 1],
        ),
        (
            lambda a: setattr(a, "location_keywords", [f"place {k:03}" for k in range(100)]),
            ["x", "Back at place 100."],
            [0, 0],
        ),
    ],
    ids=["append", "empty", "tuple", "no-camera", "new-camera-phrase", "long-last", "long-none"],
)
def test_the_host_may_change_the_keyword_lists(analyzer, change, scenes, expected):
    change(analyzer)
    assert analyzer.analyze_scene_connections(scenes) == expected


def test_keyword_lists_are_read_for_every_scene_that_needs_them(impl):
    reads = []

    class Counting(impl.Storyboard):
        def __getattribute__(self, name):
            if name.endswith("_keywords"):
                reads.append(name)
            return super().__getattribute__(name)

    scenes = ["a", "same room", "b close-up", "c"]
    assert Counting().analyze_scene_connections(scenes) == [1, 1, 0, 0]
    # Every scene is tested for a location; only unconnected later scenes for a camera phrase.
    assert reads == [
        "location_keywords",
        "location_keywords",
        "location_keywords",
        "camera_angle_keywords",
        "location_keywords",
        "camera_angle_keywords",
    ]


GROUPED = [
    "Night street.",
    "WE STAY in the same room.",
    "Some Other Words",
    "More words",
    "Same place again.",
]


@pytest.mark.parametrize(
    "answer, expected, compared",
    [
        (True, [1, 1, 1, 1, 1], [(2, 1), (3, 2)]),
        (1, [1, 1, 1, 1, 1], [(2, 1), (3, 2)]),
        ("yes", [1, 1, 1, 1, 1], [(2, 1), (3, 2)]),
        (False, [1, 1, 0, 2, 2], [(2, 1)]),
        (0, [1, 1, 0, 2, 2], [(2, 1)]),
        ([], [1, 1, 0, 2, 2], [(2, 1)]),
        (None, [1, 1, 0, 2, 2], [(2, 1)]),
    ],
    ids=repr,
)
@pytest.mark.parametrize("where", ["subclass", "instance"])
def test_similarity_is_asked_through_the_object(impl, where, answer, expected, compared):
    calls = []

    def similar(scene1, scene2):
        calls.append((scene1, scene2))
        return answer

    if where == "subclass":

        class Similar(impl.Storyboard):
            def _scenes_are_similar(self, scene1, scene2):
                return similar(scene1, scene2)

        analyzer = Similar()
    else:
        analyzer = impl.Storyboard()
        analyzer._scenes_are_similar = similar
    scenes = [Text(s) for s in GROUPED]
    assert analyzer.analyze_scene_connections(scenes) == expected
    # The later scene first, then the one before it, both as they were passed in.
    assert len(calls) == len(compared)
    for (scene1, scene2), (i, j) in zip(calls, compared, strict=True):
        assert scene1 is scenes[i]
        assert scene2 is scenes[j]


class Boom(Exception):
    pass


class Untrue:
    def __bool__(self):
        raise Boom("truth")


@pytest.mark.parametrize("outcome", [Boom("raised"), Untrue()], ids=["raises", "truth-raises"])
def test_errors_of_the_similarity_escape(impl, outcome):
    class Failing(impl.Storyboard):
        def _scenes_are_similar(self, scene1, scene2):
            if isinstance(outcome, Exception):
                raise outcome
            return outcome

    with pytest.raises(Boom) as caught:
        Failing().analyze_scene_connections(GROUPED)
    if isinstance(outcome, Exception):
        assert caught.value is outcome


def test_a_change_to_the_lists_during_the_call_counts_from_the_next_scene(impl):
    class Changing(impl.Storyboard):
        def _scenes_are_similar(self, scene1, scene2):
            self.location_keywords = ["zebra"]
            return False

    scenes = ["Night street.", "We stay in the same room.", "Nothing here.", "A zebra crosses."]
    assert impl.Storyboard().analyze_scene_connections(scenes) == [1, 1, 0, 0]
    assert Changing().analyze_scene_connections(scenes) == [1, 1, 2, 2]


class Lowered:
    """A lowered scene text that logs each containment test and split."""

    def __init__(self, log, text, hook=None):
        self.log, self.text, self.hook = log, text, hook

    def __contains__(self, keyword):
        self.log.append(("in", keyword))
        if self.hook:
            self.hook()
            self.hook = None
        return keyword in self.text

    def split(self):
        self.log.append(("split", self.text))
        return self.text.split()


class Scene(str):
    """A scene text whose `lower` logs and hands back a `Lowered`."""

    log = None
    hook = None

    def lower(self):
        self.log.append(("lower", str(self)))
        return Lowered(self.log, str.lower(self), self.hook)


def _in(phrases):
    return [("in", p) for p in phrases]


def test_scenes_are_lowered_and_searched_phrase_by_phrase(analyzer):
    log = []
    Scene.log = log
    scenes = [Scene("x"), Scene("In the same room"), Scene("A close-up view")]
    assert analyzer.analyze_scene_connections(scenes) == [1, 1, 0]
    assert log == [
        ("lower", "x"),
        *_in(LOCATION_KEYWORDS),
        ("lower", "In the same room"),
        *_in(LOCATION_KEYWORDS[:4]),
        ("lower", "A close-up view"),
        *_in(LOCATION_KEYWORDS),
        *_in(CAMERA_ANGLE_KEYWORDS[:2]),
        # The camera test lowers the previous scene again, then splits both.
        ("lower", "In the same room"),
        ("split", "a close-up view"),
        ("split", "in the same room"),
        # The similarity test gets both scenes as they were passed in.
        ("lower", "A close-up view"),
        ("split", "a close-up view"),
        ("lower", "In the same room"),
        ("split", "in the same room"),
    ]


def test_the_phrase_list_is_scanned_as_it_stands(analyzer):
    # The first containment test replaces the list's contents; the scan goes on over the
    # shortened list, so its second phrase is the next one tried.
    log = []
    phrases = analyzer.location_keywords

    def shorten():
        phrases[:] = ["ignored", "zebra"]

    class Hooked(Scene):
        hook = staticmethod(shorten)

    Hooked.log = log
    assert analyzer.analyze_scene_connections(["Night.", Hooked("A zebra crosses.")]) == [1, 1]
    assert log == [("lower", "A zebra crosses."), ("in", "same location"), ("in", "zebra")]


class Sequence:
    """A sequence that is not a list, logging how it is used."""

    def __init__(self, log, items):
        self.log, self.items = log, items

    def __bool__(self):
        self.log.append("bool")
        return True

    def __len__(self):
        self.log.append("len")
        return len(self.items)

    def __iter__(self):
        self.log.append("iter")
        return iter(self.items)

    def __getitem__(self, index):
        self.log.append(("getitem", index))
        return self.items[index]


class SceneList(list):
    """A list subclass whose length and subscription log."""

    def __init__(self, log, items):
        super().__init__(items)
        self.log = log

    def __len__(self):
        self.log.append("len")
        return super().__len__()

    def __getitem__(self, index):
        self.log.append(("getitem", index))
        return super().__getitem__(index)


CAMERA_SCENES = [
    "Night falls.",
    "The old man sits at the wooden table in the kitchen",
    "Close-up of the old man at the wooden table in the kitchen",
]


@pytest.mark.parametrize(
    "container, expected_log",
    [
        (Sequence, ["bool", "len", "iter", ("getitem", 1)]),
        (SceneList, ["len", "len", ("getitem", 1)]),
    ],
)
def test_scenes_are_tested_measured_iterated_and_indexed(analyzer, container, expected_log):
    log = []
    assert analyzer.analyze_scene_connections(container(log, CAMERA_SCENES)) == [0, 1, 1]
    # Only the camera test reads a scene by its position.
    assert log == expected_log


# The words the scenes below share or not, in forms that reach each way of reading words:
# short ASCII, longer than 16 characters with the same first 16, beyond ASCII in one byte, and
# in two bytes.
WORD_FORMS = {
    "ascii": lambda word: word,
    "long": lambda word: "sixteen-letters-" + word,
    "latin-1": lambda word: word + "\u00e9",
    "wide": lambda word: word + "\u0101",
}


def _scene(opener, words, form):
    return " ".join([opener, *map(WORD_FORMS[form], words.split())]).strip()


@pytest.mark.parametrize("form", WORD_FORMS)
def test_a_scene_replaced_after_its_words_were_read_is_read_again(impl, form):
    body = "the boat drifts past the gull and the pier"
    scenes = [
        _scene("", body, form),
        _scene("Wide shot:", body, form),  # camera phrase, seven shared words
        _scene("Close-up:", body + " again", form),
        _scene("POV:", body, form),
    ]
    replacement = _scene("", "nothing in common here at all", form)

    class Replacing(impl.Storyboard):
        reads = 0

        @property
        def camera_angle_keywords(self):
            # Read for the second scene, then for the third: the second, whose words the
            # camera test has read, is replaced before the third's camera test reads it.
            Replacing.reads += 1
            if Replacing.reads == 2:
                scenes[1] = replacement
            return self._camera

        @camera_angle_keywords.setter
        def camera_angle_keywords(self, value):
            self._camera = value

    assert impl.Storyboard().analyze_scene_connections(list(scenes)) == [1, 1, 1, 1]
    # The third scene shares nothing with the replacement and stays out; the fourth shares
    # the seven words with the third and opens a group with it.
    assert Replacing().analyze_scene_connections(scenes) == [1, 1, 2, 2]


@pytest.mark.parametrize("padding", range(0, 40, 3))
def test_ascii_capitals_and_only_they_are_lowered_wherever_they_stand(analyzer, padding):
    # '@' and '[' are next to the capitals, '`' and '{' what they would become if lowered.
    pad = "x" * padding
    first = f"{pad} @a @b [c [d @e [f"
    neighbours = f"{pad} WIDE SHOT: `a `b {{c {{d `e {{f"
    capitals = f"{pad} WIDE SHOT: @A @B [C [D @E [F"
    group = analyzer.analyze_scene_connections
    assert group([first, neighbours]) == [0, 0]
    assert group([first, capitals]) == [1, 1]
    assert group(["Night.", f"{pad} We are in the SAME ROOM."]) == [1, 1]
