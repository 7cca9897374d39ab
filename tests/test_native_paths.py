"""The native paths against the interpreter's own str methods and `re` module.

The analyzer works natively on exact strs and matches its fixed patterns natively while `re`
is the real module. Here every such shortcut is compared, on generated text, with the general
path: the same call with `re` replaced by a plain namespace of its functions, or with the
scenes given as a str subclass, which makes the analyzer call the interpreter itself."""

import contextlib
import functools
import re
import sys
import types

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import storyboard
from storyboard import Storyboard
from support import assert_well_formed, load_reference

# Pieces that exercise the patterns: headings in every spelling, labels, keywords, digits that
# are and are not decimal, the separator, Unicode whitespace, case partners of the letters.
TOKENS = [
    "Scene", "scene", "SCENE", "\u017fcene", "\u017fCENE", "sCeNe", "Sc\u0130ne", "**", "*", " ",
    "  ", "\n", "\t", "\r\n", "\u2003", "\x1c", "\x85", "\xa0", "1", "12", "\u0663", "\u00b2",
    "\uff11", ":", ".", ",", " ,", "VIDEO:", "video", "v\u0131deo:", "AUDIO:", "aud\u0130o:",
    "location", "setting", "camera", "shot", "angle", "in ", "in the ", "the", "the  ", "where",
    "as", "ash", "\u0130", "\u03a3", "\u00df", "x", "\u00e9", "\u00c9", "\U0001f600", "_", "a",
    "Title", "---SCENE BREAK---", "relocation", "upsetting", "triangle", "begin ", "rain ",
]  # fmt: skip

texts = st.one_of(
    st.lists(st.sampled_from(TOKENS), max_size=40).map("".join),
    st.text(max_size=200),
    st.lists(st.one_of(st.sampled_from(TOKENS), st.text(max_size=5)), max_size=30).map("".join),
)


class Text(str):
    """A str subclass that changes nothing: the analyzer must take its general path."""


def at_least(count):
    """Settings for `count` examples, or the profile's count if that is larger (`make fuzz`);
    the rest (a derandomised run under `make test`) comes from the profile."""
    return settings(max_examples=max(count, settings.default.max_examples))


@contextlib.contextmanager
def general_re():
    """Makes the module global `re` a namespace of the same functions while it is open."""
    saved = storyboard.re
    storyboard.re = types.SimpleNamespace(
        split=re.split, sub=re.sub, search=re.search, IGNORECASE=re.IGNORECASE
    )
    try:
        yield
    finally:
        storyboard.re = saved


@pytest.mark.slow
@at_least(300)
@given(texts)
@example("**Scene 1** The hero walks into the harbor at dawn.\n**Scene 2** Gulls overhead now.")
@example("SCENE 1: short")
def test_text_splitting(text):
    analyzer = Storyboard()
    native = analyzer._parse_text_scenes(text)
    with general_re():
        general = analyzer._parse_text_scenes(Text(text))
    assert native == general
    assert all(type(scene) is str for scene in native)
    assert_well_formed(native)


@pytest.mark.slow
@at_least(300)
@given(texts)
@example("location: . camera: x")
@example("in the   as.")
@example("in the as .")
@example("A triangle of light falls in the hall as the door opens.")
def test_metadata(text):
    analyzer = Storyboard()
    native = analyzer.extract_scene_metadata(text)
    with general_re():
        general = analyzer.extract_scene_metadata(Text(text))
    assert native == general
    assert all(
        type(value) in (str, type(None))
        for value in (native["location"], native["camera_movement"])
    )
    assert_well_formed(native)


@pytest.mark.slow
@at_least(300)
@given(texts, texts)
def test_similarity(scene1, scene2):
    analyzer = Storyboard()
    words1, words2 = set(scene1.lower().split()), set(scene2.lower().split())
    total = words1 | words2
    expected = bool(total) and len(words1 & words2) / len(total) > 0.3
    assert analyzer._scenes_are_similar(scene1, scene2) is expected
    assert analyzer._scenes_are_similar(Text(scene1), scene2) is expected


@pytest.mark.parametrize("length", [2**20 - 1, 2**20, 2**20 + 1])
def test_similarity_of_ascii_texts_about_a_million_characters_long(length):
    # Exact ASCII strs of up to 2**20 characters together are read straight from the strs,
    # longer ones through their lower-cased copies; the answer is the same either way.
    scene1 = " ".join(f"Word{i}" for i in range(100_000))
    scene2 = " ".join(f"word{i}" for i in range(30_000, 130_000))
    scene2 += " " * (length - len(scene1) - len(scene2))
    words1, words2 = set(scene1.lower().split()), set(scene2.lower().split())
    expected = len(words1 & words2) / len(words1 | words2) > 0.3
    assert expected
    assert Storyboard()._scenes_are_similar(scene1, scene2) is expected
    assert Storyboard()._scenes_are_similar(scene1.lower(), scene2.upper()) is expected


@pytest.mark.slow
@at_least(200)
@given(st.lists(texts, max_size=8))
def test_grouping(scenes):
    analyzer = Storyboard()
    assert analyzer.analyze_scene_connections(scenes) == analyzer.analyze_scene_connections(
        [Text(scene) for scene in scenes]
    )


LETTERS = "acdeinosuv"  # the letters of the words the patterns match ignoring case


@functools.cache
def case_partners():
    """For each letter, every character that `re` matches to it when ignoring case, and every
    character related to it by lower, upper or case folding."""
    matchers = {letter: re.compile("(?i)" + letter).fullmatch for letter in LETTERS}
    related = {letter: [] for letter in LETTERS}
    for code in range(sys.maxunicode + 1):
        c = chr(code)
        forms = (c.lower() + c.upper() + c.casefold()).lower()
        for letter in LETTERS:
            if letter in forms or matchers[letter](c):
                related[letter].append(c)
    return related


@pytest.mark.slow  # case_partners() goes through all of Unicode
@pytest.mark.parametrize("letter", LETTERS)
def test_letters_ignoring_case(letter):
    # Each heading and label word of the patterns with one of its letters replaced by every
    # character that could stand for it, through the native and the general path.
    words = [w for w in ("scene", "video", "audio") if letter in w]
    analyzer = Storyboard()
    cases = []
    for c in case_partners()[letter]:
        for word in words:
            at = word.index(letter)
            spelled = word[:at] + c + word[at + 1 :]
            body = " the quay lies quiet under the morning fog"
            cases += [
                f"{spelled} 1: first{body}\n{spelled} 2: second{body}",
                f"**{spelled} 3** third{body}",
                f"Intro without the word{body}\n{spelled}: section{body}",
            ]
    native = [analyzer._parse_text_scenes(text) for text in cases]
    with general_re():
        assert native == [analyzer._parse_text_scenes(text) for text in cases]


@pytest.mark.parametrize("code", range(256))
def test_lower_casing_of_one_byte_text(code):
    # Exact 1-byte strs are lower-cased natively; the captures show the lowered text.
    text = f"Location: {chr(code)}X{chr(code)} Camera: Y{chr(code)}"
    metadata = Storyboard().extract_scene_metadata(text)
    expected = re.search(r"location[:\s]+([^.]+)", text.lower())
    assert metadata["location"] == (expected.group(1).strip() if expected else None)


@pytest.mark.parametrize("code", range(256))
def test_whitespace_of_one_byte_text(code):
    # Words of exact 1-byte strs are found natively; each character either separates two
    # words or joins them, as str.split() decides.
    c = chr(code)
    joined = len(f"a{c}b".split()) == 1
    analyzer = Storyboard()
    assert analyzer._scenes_are_similar(f"a{c}b", "a b") is (not joined)
    assert analyzer._scenes_are_similar(f" {c}a{c} ", "a") is (not joined)


@pytest.mark.parametrize("code", range(256))
def test_word_and_digit_characters_of_one_byte_text(code):
    # The heading split of exact 1-byte strs is matched natively. The character right before
    # "Scene 2" is a word character of `\b` or not, and the one right after the last "Scene "
    # a digit of `\d` or not, as `re` decides: with no heading found after the first, the
    # section split takes over and cuts at "VIDEO:" as well, which makes three scenes of two.
    c = chr(code)
    body = " the ferry leaves the quay at dawn with its lights still on"
    text = f"Scene 1{body} VIDEO:{body}{c}Scene 2{body}\nScene {c}{body}"
    analyzer = Storyboard()
    native = analyzer._parse_text_scenes(text)
    with general_re():
        assert native == analyzer._parse_text_scenes(text)
    word = c.isalnum() or c == "_"
    assert len(native) == (3 if word and not c.isdecimal() else 2)


# Grouping keeps each scene's lower case and words for the next scene, searches an unchanged
# exact list of phrases in one pass, and answers its own `_scenes_are_similar` from the words
# it has. Each case changes what those shortcuts rely on during the call; the extension must
# then behave as the plain rendition does.

GROUP_SCENES = [
    "A quiet harbor at dawn",
    "Same location, fishing boats drift in the quiet harbor at dawn",
    "Fishing boats drift in the quiet harbor at dawn",
    "zebra crossing near the harbor at dawn with the boats",
    "Close-up of the old man at the wooden table in the kitchen",
    "the old man at the wooden table in the kitchen again",
    "A pov shot of gulls: ß and ü and — and 😀",
    "x",
]


def grouping_cases():
    def mutate_list_in_place(analyzer, scenes):
        def similar(scene1, scene2):
            analyzer.location_keywords.append("zebra")
            return type(analyzer)._scenes_are_similar(analyzer, scene1, scene2)

        analyzer._scenes_are_similar = similar

    def replace_an_item(analyzer, scenes):
        def similar(scene1, scene2):
            analyzer.camera_angle_keywords[0] = "gulls"
            return type(analyzer)._scenes_are_similar(analyzer, scene1, scene2)

        analyzer._scenes_are_similar = similar

    def replace_the_next_scene(analyzer, scenes):
        def similar(scene1, scene2):
            position = scenes.index(scene1)
            if position + 1 < len(scenes):
                scenes[position] = "Wide shot: " + scenes[position + 1]
            return type(analyzer)._scenes_are_similar(analyzer, scene1, scene2)

        analyzer._scenes_are_similar = similar

    def short_and_wide_phrases(analyzer, scenes):
        analyzer.location_keywords = ["", "x"]
        analyzer.camera_angle_keywords = ["\u2014 and", "\U0001f600", "ß"]

    def no_str_after_a_while(analyzer, scenes):
        def similar(scene1, scene2):
            analyzer.location_keywords.insert(0, 7)
            return False

        analyzer._scenes_are_similar = similar

    def a_wrapping_subclass(analyzer, scenes):
        analyzer.__class__ = type(
            "Wrapping",
            (type(analyzer),),
            {
                "_scenes_are_similar": lambda self, a, b: super(
                    type(self), self
                )._scenes_are_similar(a, b)
            },
        )

    return [
        mutate_list_in_place,
        replace_an_item,
        replace_the_next_scene,
        short_and_wide_phrases,
        no_str_after_a_while,
        a_wrapping_subclass,
    ]


@pytest.mark.parametrize("change", grouping_cases(), ids=lambda f: f.__name__)
def test_grouping_shortcuts_follow_changes(change):
    outcomes = []
    for module in (storyboard, load_reference()):
        analyzer = module.Storyboard()
        scenes = list(GROUP_SCENES)
        change(analyzer, scenes)
        try:
            outcomes.append(analyzer.analyze_scene_connections(scenes))
        except Exception as error:  # noqa: BLE001 - every failure is compared
            outcomes.append((type(error), str(error)))
        outcomes.append(scenes)
    assert outcomes[0] == outcomes[2]
    assert outcomes[1] == outcomes[3]


# The filter of a keyword list's phrases is kept from call to call and used for any exact list
# of exact strs of the same characters. Each case changes the lists between calls, or in a
# call that another analyzer re-enters with lists of its own; every call must group as the
# plain rendition does.


KEYWORD_SCENES = [
    "Night street.",
    "A zebra crossing at night.",
    "Gulls over the harbor.",
    "Same room, gulls again.",
    "Dry desert road.",
    "Same room at last.",
]


def keyword_changes_between_calls():
    def same_length_item(analyzer, other):
        analyzer.location_keywords[analyzer.location_keywords.index("same room")] = "zebra cro"

    def equal_new_lists(analyzer, other):
        analyzer.location_keywords = list(analyzer.location_keywords)
        analyzer.camera_angle_keywords = [str(k) for k in analyzer.camera_angle_keywords]

    def other_analyzer_between(analyzer, other):
        other.location_keywords = ["zebra"]
        other.analyze_scene_connections(KEYWORD_SCENES)

    def other_analyzer_inside(analyzer, other):
        other.location_keywords = ["zebra", "gulls"]
        other.camera_angle_keywords = ["kitchen"]

        def similar(scene1, scene2):
            other.analyze_scene_connections(KEYWORD_SCENES)
            return type(analyzer)._scenes_are_similar(analyzer, scene1, scene2)

        analyzer._scenes_are_similar = similar

    return [
        same_length_item,
        equal_new_lists,
        other_analyzer_between,
        other_analyzer_inside,
    ]


@pytest.mark.parametrize("change", keyword_changes_between_calls(), ids=lambda f: f.__name__)
def test_prepared_keywords_follow_the_lists(change):
    outcomes = []
    for module in (storyboard, load_reference()):
        analyzer, other = module.Storyboard(), module.Storyboard()
        calls = [analyzer.analyze_scene_connections(KEYWORD_SCENES)]
        change(analyzer, other)
        calls.append(analyzer.analyze_scene_connections(KEYWORD_SCENES))
        calls.append(other.analyze_scene_connections(KEYWORD_SCENES))
        outcomes.append(calls)
    assert outcomes[0] == outcomes[1]


# Rendering reads the fields of exact dicts whose keys are all exact strs in one pass, until a
# value whose truth test or format() may run Python code; from then on every read is a real
# lookup. Each case changes the record from such a value; the extension must then render what
# the plain rendition renders.


class Hook:
    """A truthy value that runs `action` when tested or formatted."""

    def __init__(self, action, text="hooked"):
        self.action, self.text = action, text

    def __bool__(self):
        self.action()
        return True

    def __format__(self, spec):
        self.action()
        return self.text


def rendering_cases():
    def later_field_changed(record):
        video = record["video"]
        video["visual_style"] = Hook(lambda: video.update(lighting="changed light"))

    def later_field_removed(record):
        audio = record["audio"]
        audio["dialogue"] = Hook(lambda: audio.pop("ambiance", None))

    def next_section_replaced(record):
        record["video"]["composition"] = Hook(
            lambda: record.update(audio={"dialogue": "new words"}, continuity={"group_id": 9})
        )

    def number_replaces_sections(record):
        record["scene_number"] = Hook(lambda: record.pop("video", None), text="7")

    def key_that_is_no_exact_str(record):
        class Key(str):
            pass

        record["video"][Key("lighting")] = "a str subclass as key"

    def value_swapped_between_get_and_item(record):
        continuity = record["continuity"]
        continuity["group_id"] = Hook(lambda: continuity.update(group_id="swapped"))

    return [
        later_field_changed,
        later_field_removed,
        next_section_replaced,
        number_replaces_sections,
        key_that_is_no_exact_str,
        value_swapped_between_get_and_item,
    ]


def full_record():
    return {
        "scene_number": 3,
        "video": {
            "visual_style": "Watercolor",
            "description": "A red fox crosses a snowy field at dawn.",
            "camera_motion": "Slow tracking shot",
            "lighting": "Low golden backlight",
            "composition": "Fox on the left third",
        },
        "audio": {"dialogue": "Winter came early.", "ambiance": "Wind", "music_state": "Piano"},
        "continuity": {"group_id": 2, "motion_continuity": "Fox keeps moving"},
    }


@pytest.mark.parametrize("change", rendering_cases(), ids=lambda f: f.__name__)
def test_rendering_shortcuts_follow_changes(change):
    texts = []
    for module in (storyboard, load_reference()):
        records = [full_record(), full_record()]
        change(records[0])
        texts.append(module.Storyboard()._convert_json_to_text_format(records))
    assert texts[0] == texts[1]


class Numbered(int):
    def __format__(self, spec):
        return f"#{int(self)}"


@pytest.mark.parametrize(
    "number",
    [0, -1, 7, 2**63 - 1, -(2**63), 2**63, -(2**64) - 1, 10**30, True, False, Numbered(5)],
    ids=repr,
)
def test_numbers_render_as_format_makes_them(number):
    # Exact ints that fit in 64 bits are written natively; the rest go through format().
    record = {"scene_number": number, "continuity": {"group_id": number}}
    text = Storyboard()._convert_json_to_text_format([record])[0]
    expected_line = f"* **Group ID:** {number}\n" if number else ""
    assert text == f"**SCENE {number}**\n**VIDEO:**\n**AUDIO:**\n**CONTINUITY:**\n{expected_line}"


@pytest.mark.slow  # goes through all of Unicode
def test_no_character_beyond_ascii_lower_cases_to_the_letters_of_scene():
    # The heading split keeps a piece whose lower case contains "scene"; natively that is an
    # ASCII search ignoring case, exact only while this holds for the interpreter's str.lower.
    offenders = [
        hex(code) for code in range(128, sys.maxunicode + 1) if set(chr(code).lower()) & set("scen")
    ]
    assert offenders == []
