"""`_convert_json_to_text_format`: the layout of a scene text made from a scene record, and
how the record, its sections and its values are read."""

import pytest

from support import MAPPING_TYPES, assert_well_formed, logging_record

EMPTY_SCENE = "**SCENE 1**\n**VIDEO:**\n**AUDIO:**\n**CONTINUITY:**\n"

FULL_RECORD = {
    "scene_number": 3,
    "video": {
        "visual_style": "Watercolor",
        "description": "A red fox crosses a snowy field at dawn.",
        "camera_motion": "Slow tracking shot, left to right",
        "lighting": "Low golden backlight",
        "color_palette": "Pale blue, white and amber",
        "composition": "Fox on the left third",
    },
    "audio": {
        "dialogue": "Narrator: Winter came early.",
        "sound_effects": "Paws crunching in snow",
        "ambiance": "Wind over open ground",
        "music_state": "Soft piano",
        "music_transition": "Swells into strings",
    },
    "continuity": {
        "group_id": 2,
        "veo3_frame_reference": "Last frame of scene 2",
        "motion_continuity": "Fox keeps moving left to right",
    },
}

FULL_TEXT = (
    "**SCENE 3**\n"
    "**VIDEO:**\n"
    "* **Visual Style:** Watercolor\n"
    "* **Description:** A red fox crosses a snowy field at dawn.\n"
    "* **Camera Motion:** Slow tracking shot, left to right\n"
    "* **Lighting:** Low golden backlight\n"
    "* **Color Palette:** Pale blue, white and amber\n"
    "* **Composition:** Fox on the left third\n"
    "**AUDIO:**\n"
    "* **Dialogue/V.O.:** Narrator: Winter came early.\n"
    "* **Sound Effects (SFX):** Paws crunching in snow\n"
    "* **Ambiance:** Wind over open ground\n"
    "* **Music:** [**STATE:** Soft piano] [**TRANSITION:** Swells into strings]\n"
    "**CONTINUITY:**\n"
    "* **Group ID:** 2\n"
    "* **VEO3 FRAME REFERENCE:** Last frame of scene 2\n"
    "* **MOTION CONTINUITY:** Fox keeps moving left to right\n"
)

GAPS_TEXT = (
    "**SCENE 1**\n"
    "**VIDEO:**\n"
    "**AUDIO:**\n"
    "* **Sound Effects (SFX):** ['Thunder', 'Rain']\n"
    "* **Music:** [**STATE:** Tense strings]\n"
    "**CONTINUITY:**\n"
)

# The expected texts' lengths and line counts, against a slip when they are edited.
assert [(len(t), t.count("\n")) for t in (EMPTY_SCENE, FULL_TEXT, GAPS_TEXT)] == [
    (50, 4),
    (659, 17),
    (137, 6),
]


def _reversed(mapping):
    """The same mapping with its keys, and those of its sections, in reverse order."""
    return {
        key: _reversed(value) if isinstance(value, dict) else value
        for key, value in reversed(mapping.items())
    }


def _as(mapping_type, record):
    return logging_record(mapping_type, [], record) if mapping_type is not dict else record


@pytest.mark.parametrize("mapping_type", [dict, *MAPPING_TYPES])
@pytest.mark.parametrize("order", [lambda r: r, _reversed], ids=["layout-order", "reversed"])
def test_a_record_with_every_field(analyzer, mapping_type, order):
    (text,) = analyzer._convert_json_to_text_format([_as(mapping_type, order(FULL_RECORD))])
    assert text == FULL_TEXT
    assert_well_formed(text)


def _with_holes(section):
    """The section as a dict whose table keeps the entries of deleted items (no value)."""
    holed = {"dropped": 1, **section, "dropped too": 2}
    del holed["dropped"], holed["dropped too"]
    return holed


def _split_table(section):
    """The section as an instance's __dict__: an exact dict whose keys table is shared."""

    class Holder:
        def __init__(self):
            self.__dict__.update(section)

    Holder()  # the first instance settles the shared keys
    return vars(Holder())


def _with_other_keys(section):
    """The section with keys that are not strs beside its own."""
    return {1: "one", **section, (2,): "two"}


@pytest.mark.parametrize("shape", [_with_holes, _split_table, _with_other_keys])
def test_dicts_of_every_table_layout_render_alike(analyzer, shape):
    record = {
        key: shape(value) if isinstance(value, dict) else value
        for key, value in FULL_RECORD.items()
    }
    (text,) = analyzer._convert_json_to_text_format([shape(record)])
    assert text == FULL_TEXT


@pytest.mark.parametrize("mapping_type", [dict, *MAPPING_TYPES])
@pytest.mark.parametrize(
    "audio",
    [
        {"music_state": "Tense strings", "sound_effects": ["Thunder", "Rain"]},
        {"sound_effects": ["Thunder", "Rain"], "music_state": "Tense strings"},
    ],
    ids=["state-first", "effects-first"],
)
def test_a_record_with_gaps(analyzer, mapping_type, audio):
    (text,) = analyzer._convert_json_to_text_format([_as(mapping_type, {"audio": audio})])
    assert text == GAPS_TEXT
    assert_well_formed(text)


@pytest.mark.parametrize(
    "json_scenes", [[], (), {}, "", range(0)], ids=["list", "tuple", "dict", "str", "range"]
)
def test_no_records_give_a_new_empty_list(analyzer, json_scenes):
    result = analyzer._convert_json_to_text_format(json_scenes)
    assert result == []
    assert type(result) is list
    assert result is not json_scenes


ALL_FALSY = {
    "video": dict.fromkeys(
        ["visual_style", "description", "camera_motion", "lighting", "color_palette"], ""
    )
    | {"composition": None},
    "audio": {
        "dialogue": 0,
        "sound_effects": [],
        "ambiance": False,
        "music_state": 0.0,
        "music_transition": "Swell",
    },
    "continuity": {"group_id": {}, "veo3_frame_reference": (), "motion_continuity": ""},
}


@pytest.mark.parametrize(
    "record",
    [
        {},
        {"video": {}, "audio": {}, "continuity": {}},
        ALL_FALSY,
        {"description": "top-level text is ignored", "mood": "calm", "video": {"mood": "x"}},
    ],
    ids=["empty", "empty-sections", "all-falsy", "unknown-keys"],
)
def test_records_that_render_as_the_empty_record(analyzer, record):
    texts = analyzer._convert_json_to_text_format([record])
    assert texts == [EMPTY_SCENE]
    assert_well_formed(texts)


class Numbered(int):
    def __str__(self):
        return "No. 5"


class Shout(str):
    def __format__(self, format_spec):
        return self.upper()


class Printed(str):
    def __str__(self):
        return "printed"


TEXT_RULE = [
    ("Ink", "Ink"),
    ("0", "0"),
    (" ", " "),
    (2, "2"),
    (-7, "-7"),
    (2.5, "2.5"),
    (True, "True"),
    (["Thunder", "Rain"], "['Thunder', 'Rain']"),
    ({"a": 1, "b": "c"}, "{'a': 1, 'b': 'c'}"),
    ((1, "x"), "(1, 'x')"),
    (Shout("ink"), "INK"),
    (Printed("ink"), "printed"),
    (Numbered(5), "No. 5"),
]


@pytest.mark.parametrize("value, text", TEXT_RULE, ids=repr)
def test_values_are_rendered_as_format_makes_them(analyzer, value, text):
    record = {"video": {"lighting": value}, "continuity": {"group_id": value}}
    (scene_text,) = analyzer._convert_json_to_text_format([record])
    assert scene_text == (
        "**SCENE 1**\n**VIDEO:**\n"
        f"* **Lighting:** {text}\n"
        "**AUDIO:**\n**CONTINUITY:**\n"
        f"* **Group ID:** {text}\n"
    )
    assert_well_formed(scene_text)


@pytest.mark.parametrize(
    "number, header",
    [
        (None, "**SCENE None**\n"),
        (0, "**SCENE 0**\n"),
        (False, "**SCENE False**\n"),
        ("", "**SCENE **\n"),
        ("7A", "**SCENE 7A**\n"),
        (2.5, "**SCENE 2.5**\n"),
        ([], "**SCENE []**\n"),
        (Shout("iv"), "**SCENE IV**\n"),
        (Numbered(5), "**SCENE No. 5**\n"),
    ],
    ids=repr,
)
def test_the_scene_number_is_rendered_without_a_truth_test(analyzer, number, header):
    (text,) = analyzer._convert_json_to_text_format([{"scene_number": number}])
    assert text == header + EMPTY_SCENE.split("\n", 1)[1]
    assert_well_formed(text)


def test_the_position_of_a_record_never_numbers_it(analyzer):
    texts = analyzer._convert_json_to_text_format([{}, {"scene_number": 9}, {}])
    assert [t.split("\n")[0] for t in texts] == ["**SCENE 1**", "**SCENE 9**", "**SCENE 1**"]


@pytest.mark.parametrize(
    "audio, music_line",
    [
        ({"music_state": "Calm"}, "* **Music:** [**STATE:** Calm]\n"),
        ({"music_state": "Calm", "music_transition": ""}, "* **Music:** [**STATE:** Calm]\n"),
        (
            {"music_state": 1, "music_transition": 2},
            "* **Music:** [**STATE:** 1] [**TRANSITION:** 2]\n",
        ),
        ({"music_transition": "Swell"}, ""),
        ({"music_state": None, "music_transition": "Swell"}, ""),
    ],
    ids=["state-only", "empty-transition", "numbers", "transition-only", "null-state"],
)
def test_the_music_line(analyzer, audio, music_line):
    (text,) = analyzer._convert_json_to_text_format([{"audio": audio}])
    assert text == f"**SCENE 1**\n**VIDEO:**\n**AUDIO:**\n{music_line}**CONTINUITY:**\n"
    assert_well_formed(text)


def test_line_breaks_in_values_are_kept(analyzer):
    record = {
        "video": {"description": "Line one.\n\nLine three."},
        "audio": {"dialogue": "A:\r\nB"},
    }
    (text,) = analyzer._convert_json_to_text_format([record])
    assert text == (
        "**SCENE 1**\n**VIDEO:**\n"
        "* **Description:** Line one.\n\nLine three.\n"
        "**AUDIO:**\n"
        "* **Dialogue/V.O.:** A:\r\nB\n"
        "**CONTINUITY:**\n"
    )


def test_every_record_gives_one_scene_text_in_order(analyzer):
    same = {"scene_number": 1, "video": {"lighting": "Dim"}}
    records = ({"scene_number": n} for n in (1, 2))
    texts = analyzer._convert_json_to_text_format([same, dict(same), *records])
    assert texts[0] == texts[1]
    assert texts[0] == "**SCENE 1**\n**VIDEO:**\n* **Lighting:** Dim\n**AUDIO:**\n**CONTINUITY:**\n"
    assert texts[2:] == [EMPTY_SCENE, EMPTY_SCENE.replace("1", "2")]


def test_the_input_is_left_unchanged(analyzer):
    records = [{"video": {"lighting": "Dim"}}, {}]
    analyzer._convert_json_to_text_format(records)
    assert records == [{"video": {"lighting": "Dim"}}, {}]


def _g(section, key, *default):
    return (section, "get", (key, *default), {})


def _item(section, key):
    return (section, "[]", key)


# Every field is asked for once with `get`; a truthy one is then read once more by
# subscription, and the music transition only when the music state was truthy.
READ_ORDER_CASES = [
    (
        {
            "scene_number": 4,
            "video": {"lighting": "Dim", "visual_style": "Ink", "composition": ""},
            "audio": {"music_transition": "Fade", "music_state": "Drums"},
            "continuity": {"group_id": 1},
        },
        [
            _g("scene", "scene_number", 1),
            _g("scene", "video", {}),
            _g("video", "visual_style"),
            _item("video", "visual_style"),
            _g("video", "description"),
            _g("video", "camera_motion"),
            _g("video", "lighting"),
            _item("video", "lighting"),
            _g("video", "color_palette"),
            _g("video", "composition"),
            _g("scene", "audio", {}),
            _g("audio", "dialogue"),
            _g("audio", "sound_effects"),
            _g("audio", "ambiance"),
            _g("audio", "music_state"),
            _item("audio", "music_state"),
            _g("audio", "music_transition"),
            _item("audio", "music_transition"),
            _g("scene", "continuity", {}),
            _g("continuity", "group_id"),
            _item("continuity", "group_id"),
            _g("continuity", "veo3_frame_reference"),
            _g("continuity", "motion_continuity"),
        ],
    ),
    (
        {"audio": {"music_state": "", "music_transition": "Swell"}},
        [
            _g("scene", "scene_number", 1),
            _g("scene", "video", {}),
            _g("scene", "audio", {}),
            _g("audio", "dialogue"),
            _g("audio", "sound_effects"),
            _g("audio", "ambiance"),
            _g("audio", "music_state"),
            _g("scene", "continuity", {}),
        ],
    ),
]


@pytest.mark.parametrize("mapping_type", MAPPING_TYPES)
@pytest.mark.parametrize("record, expected_log", READ_ORDER_CASES, ids=["full", "music-off"])
def test_record_and_sections_are_read_by_get_then_subscription(
    analyzer, mapping_type, record, expected_log
):
    log = []
    texts = analyzer._convert_json_to_text_format([logging_record(mapping_type, log, record)])
    assert log == expected_log
    assert texts == analyzer._convert_json_to_text_format([record])


@pytest.mark.parametrize("mapping_type", MAPPING_TYPES)
def test_each_missing_section_gets_a_new_empty_dict(analyzer, mapping_type):
    log = []
    records = [mapping_type(log, "scene"), mapping_type(log, "scene")]
    assert analyzer._convert_json_to_text_format(records) == [EMPTY_SCENE, EMPTY_SCENE]
    defaults = [entry[2][1] for entry in log if entry[2][0] != "scene_number"]
    assert len(defaults) == 6
    assert all(type(d) is dict and d == {} for d in defaults)
    assert len({id(d) for d in defaults}) == 6


class Disagreeing(dict):
    """A dict subclass whose `get` and subscription give different answers for "lighting"."""

    def __init__(self, from_get, from_item):
        super().__init__()
        self.from_get, self.from_item = from_get, from_item

    def get(self, key, *default):
        return self.from_get if key == "lighting" else super().get(key, *default)

    def __getitem__(self, key):
        return self.from_item if key == "lighting" else super().__getitem__(key)


class DisagreeingMapping:
    """The same as a look-alike mapping not derived from dict."""

    def __init__(self, from_get, from_item):
        self.from_get, self.from_item = from_get, from_item

    def get(self, key, *default):
        return self.from_get if key == "lighting" else None

    def __getitem__(self, key):
        return self.from_item if key == "lighting" else None


@pytest.mark.parametrize("section_type", [Disagreeing, DisagreeingMapping])
@pytest.mark.parametrize(
    "from_get, from_item, line",
    [
        ("from get", "from item", "* **Lighting:** from item\n"),
        ("yes", "", "* **Lighting:** \n"),
        ("yes", None, "* **Lighting:** None\n"),
        ("", "from item", ""),
    ],
)
def test_the_subscription_gives_the_rendered_value(
    analyzer, section_type, from_get, from_item, line
):
    (text,) = analyzer._convert_json_to_text_format([{"video": section_type(from_get, from_item)}])
    assert text == f"**SCENE 1**\n**VIDEO:**\n{line}**AUDIO:**\n**CONTINUITY:**\n"


class Probe:
    """A value that logs its truth test and its formatting."""

    def __init__(self, log, text, truth=True):
        self.log, self.text, self.truth = log, text, truth

    def __bool__(self):
        self.log.append(("bool", self.text))
        return self.truth

    def __format__(self, format_spec):
        self.log.append(("format", self.text, format_spec))
        return self.text


def test_values_are_tested_once_and_formatted_once_with_an_empty_format(analyzer):
    log = []
    record = {
        "scene_number": Probe(log, "7", truth=False),
        "video": {"lighting": Probe(log, "dim")},
        "audio": {"dialogue": Probe(log, "hush", truth=False), "music_state": Probe(log, "low")},
    }
    (text,) = analyzer._convert_json_to_text_format([record])
    assert text == (
        "**SCENE 7**\n**VIDEO:**\n* **Lighting:** dim\n**AUDIO:**\n"
        "* **Music:** [**STATE:** low]\n**CONTINUITY:**\n"
    )
    assert log == [
        ("format", "7", ""),
        ("bool", "dim"),
        ("format", "dim", ""),
        ("bool", "hush"),
        ("bool", "low"),
        ("format", "low", ""),
    ]


class Boom(Exception):
    pass


class Raising:
    def __init__(self, where):
        self.where = where

    def __bool__(self):
        if self.where == "bool":
            raise Boom("bool")
        return True

    def __format__(self, format_spec):
        raise Boom("format")


class GetRaises(dict):
    def get(self, *args):
        raise Boom("get")


class RecordsThenBoom:
    """An iterable whose iterator fails after its first record."""

    def __iter__(self):
        yield {}
        raise Boom("iterator")


@pytest.mark.parametrize(
    "json_scenes, message",
    [
        ([{"video": {"lighting": Raising("bool")}}], "bool"),
        ([{"video": {"lighting": Raising("format")}}], "format"),
        ([{"scene_number": Raising("format")}], "format"),
        ([GetRaises()], "get"),
        ([{"audio": GetRaises()}], "get"),
        (RecordsThenBoom(), "iterator"),
    ],
    ids=["truth-test", "format", "number-format", "record-get", "section-get", "iterator"],
)
def test_exceptions_of_the_hosts_objects_escape(analyzer, json_scenes, message):
    with pytest.raises(Boom, match=f"^{message}$"):
        analyzer._convert_json_to_text_format(json_scenes)


class NotText:
    def __format__(self, format_spec):
        return 3


def test_a_format_that_returns_no_str_raises_type_error(analyzer):
    with pytest.raises(TypeError, match=r"^__format__ must return a str, not int$"):
        analyzer._convert_json_to_text_format([{"continuity": {"group_id": NotText()}}])


@pytest.mark.parametrize(
    "json_scenes, error, message",
    [
        (None, TypeError, "'NoneType' object is not iterable"),
        (5, TypeError, "'int' object is not iterable"),
        (["scene"], AttributeError, "'str' object has no attribute 'get'"),
        ("ab", AttributeError, "'str' object has no attribute 'get'"),
        ({"scenes": []}, AttributeError, "'str' object has no attribute 'get'"),
        ([[]], AttributeError, "'list' object has no attribute 'get'"),
        ([None], AttributeError, "'NoneType' object has no attribute 'get'"),
        ([{}, 3], AttributeError, "'int' object has no attribute 'get'"),
        ([{"video": None}], AttributeError, "'NoneType' object has no attribute 'get'"),
        ([{"audio": "loud"}], AttributeError, "'str' object has no attribute 'get'"),
        ([{"continuity": [1]}], AttributeError, "'list' object has no attribute 'get'"),
        ([{"video": 0}], AttributeError, "'int' object has no attribute 'get'"),
    ],
    ids=[
        "none",
        "int",
        "str-record",
        "str",
        "dict",
        "list-record",
        "null-record",
        "second-record",
        "null-video",
        "str-audio",
        "list-continuity",
        "zero-video",
    ],
)
def test_inputs_that_are_not_records(analyzer, json_scenes, error, message):
    with pytest.raises(error) as caught:
        analyzer._convert_json_to_text_format(json_scenes)
    assert str(caught.value) == message


class Inventing(dict):
    """Answers every `get` with a value that its subscription does not have."""

    def get(self, key, *default):
        return "invented"


class OnlyGet:
    def get(self, key, *default):
        return "yes"


def test_a_truthy_get_without_the_item_fails_at_the_subscription(analyzer):
    with pytest.raises(KeyError) as caught:
        analyzer._convert_json_to_text_format([{"video": Inventing()}])
    assert caught.value.args == ("visual_style",)
    with pytest.raises(TypeError, match=r"^'OnlyGet' object is not subscriptable$"):
        analyzer._convert_json_to_text_format([{"continuity": OnlyGet()}])
