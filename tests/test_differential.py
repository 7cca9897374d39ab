"""Differential tests: the extension against its pure-Python rendition, on generated input.

For every generated input the native `storyboard` and `tests/reference.py` must give
equal results (same values, same types), or raise exceptions of the same type with the same
message. The inputs are built to reach the corners of every method: records with any
subset of the fields and values of every type, headings in every spelling, the separator, the
section labels, Unicode whitespace and digits, letters that `re` matches ignoring case, scene
lists in which all three grouping rules fire, and metadata texts full of the six keywords.

The example count comes from the Hypothesis profile (tests/conftest.py): a moderate one for
`make test`, many more under `make fuzz` (HYPOTHESIS_PROFILE=fuzz)."""

import math

import pytest
from hypothesis import event, example, given
from hypothesis import strategies as st

import config.constants
import storyboard
from support import (
    CAMERA_ANGLE_KEYWORDS,
    LOCATION_KEYWORDS,
    RECORD_SECTIONS,
    assert_well_formed,
    load_reference,
)

pytestmark = pytest.mark.slow  # hundreds of generated examples per test

SEPARATOR = config.constants.SCENE_SEPARATOR
REFERENCE = load_reference()


# --- comparing the two implementations ------------------------------------------------------


def outcome(function, *args):
    """What a call did: ("returned", value) or ("raised", type, message)."""
    try:
        return ("returned", function(*args))
    except Exception as error:  # noqa: BLE001 - every failure is compared, whatever it is
        return ("raised", type(error), str(error))


def typed(value):
    """`value` with the exact type of every part, so that equal results of different types
    (a str subclass for a str, True for 1) do not pass for the same."""
    if isinstance(value, float) and math.isnan(value):
        return (float, "nan")
    if isinstance(value, (list, tuple)):
        return (type(value), [typed(item) for item in value])
    if isinstance(value, dict):
        return (type(value), [(typed(k), typed(v)) for k, v in value.items()])
    return (type(value), value)


def normalised(result):
    return (result[0], typed(result[1])) if result[0] == "returned" else result


def assert_same(call_native, call_reference, *args):
    """Both implementations, called with `args`, returned equal values or raised alike, and
    every str the native one returned is well formed; the native outcome is returned."""
    native = outcome(call_native, *args)
    reference = outcome(call_reference, *args)
    assert normalised(native) == normalised(reference)
    if native[0] == "returned":
        assert_well_formed(native[1])
    # What the inputs reached (pytest --hypothesis-show-statistics lists it).
    event("returned" if native[0] == "returned" else f"raised {native[1].__name__}")
    return native


def analyzers():
    return storyboard.Storyboard(), REFERENCE.Storyboard()


# --- host objects: str and dict subclasses, odd values --------------------------------------


class Text(str):
    """A str subclass that changes nothing: the native code must take its general path."""


class Shouting(str):
    """Renders (format, str) in upper case."""

    def __str__(self):
        return str.upper(self)


class Quoted(str):
    """Has its own __format__."""

    def __format__(self, spec):
        return "«" + str.__str__(self) + "»"


class Falsy(str):
    """Never true, whatever it holds."""

    def __bool__(self):
        return False


class Folding(str):
    """Lower-cases by case folding ("ß" gives "ss") into a str subclass."""

    def lower(self):
        return Text(str.casefold(self))


class Trimmed(str):
    """Strips asterisks too, into a str subclass."""

    def strip(self, chars=None):
        return Text(str.strip(self, chars) if chars is not None else str.strip(self).strip("*"))


class Splitting(str):
    """Splits into pieces of its own kind of str (Trimmed), so that every later step runs on
    objects whose methods are not the str's own."""

    def split(self, *args, **kwargs):
        return [Trimmed(piece) for piece in str.split(self, *args, **kwargs)]


class Wordy(str):
    """Lower-cases into a Splitting, whose words are Trimmed."""

    def lower(self):
        return Splitting(str.lower(self))


class Unprintable:
    """Truthy, but its formatting fails."""

    def __format__(self, spec):
        raise ValueError("cannot render this value")

    def __repr__(self):
        return "Unprintable()"


class Undecided:
    """Its truth test fails."""

    def __bool__(self):
        raise RuntimeError("no truth value here")

    def __repr__(self):
        return "Undecided()"


class Huge(int):
    """An int too long to print: formatting it raises ValueError."""

    def __repr__(self):
        return "Huge(10**5000)"


class PlainDict(dict):
    """A dict subclass with the dict's own methods."""


class EchoDict(dict):
    """`get` answers the key itself (always truthy); subscription is the dict's, with a
    __missing__ of its own, so every field of such a section is rendered."""

    def get(self, key, default=None):
        return key

    def __missing__(self, key):
        return f"<{key}>"


class StrictEchoDict(dict):
    """`get` answers the key itself, but subscription of a missing key raises KeyError."""

    def get(self, key, default=None):
        return key


class LookAlike:
    """A mapping that derives from no dict: only `get` and subscription."""

    def __init__(self, data):
        self.data = dict(data)

    def get(self, key, default=None):
        return self.data.get(key, default)

    def __getitem__(self, key):
        return self.data[key]

    def __repr__(self):
        return f"LookAlike({self.data!r})"


def mostly(common, rare, percent=5):
    """`common`, or `rare` in about `percent` draws of a hundred. Hypothesis favours the ends
    of a range when it picks a branch, so the rare branch sits in the middle of the range."""
    return st.integers(0, 99).flatmap(lambda n: rare if 47 <= n < 47 + percent else common)


# --- the vocabulary of generated text -------------------------------------------------------

# Whitespace of every kind str.split() and `\s` know, and some they do not.
SPACES = [" ", "  ", "\n", "\t", "\r\n", "\u2003", "\x1c", "\x85", "\xa0", "\u200b", "\x0b"]
# Decimal digits (ASCII, U+0663, full width) and a digit that is not decimal (U+00B2).
DIGITS = ["1", "2", "7", "12", "305", "\u0663", "\uff11", "\u00b2", "1\u00b2", "\u0663\u0661"]
# Letters that `re` matches ignoring case to a letter of the patterns' words, and letters
# whose lower case is longer or changes the text in other ways.
ODD_LETTERS = ["\u017f", "\u0130", "\u0131", "\u212a", "\u00df", "\u03a3", "\u00c9", "\u1e9e"]
NON_BMP = ["\U0001f600", "\U0001d400", "\U00010400", "\U0002070e"]


def spelled(word):
    """Strategy: `word` in some letter case, or with one letter swapped for a character that
    `re` matches to it ignoring case."""
    swaps = {"s": "\u017f", "i": "\u0131", "k": "\u212a"}

    def variants(word):
        out = [word, word.upper(), word.lower(), word.title(), word.swapcase()]
        for plain, odd in swaps.items():
            if plain in word.lower():
                at = word.lower().index(plain)
                out.append(word[:at] + odd + word[at + 1 :])
        if "i" in word.lower():
            at = word.lower().index("i")
            out.append(word[:at] + "\u0130" + word[at + 1 :])
        return out

    return st.sampled_from(variants(word))


WORDS = [
    "the", "old", "man", "sits", "at", "wooden", "table", "in", "kitchen", "harbor", "dawn", "fog",
    "red", "door", "opens", "slowly", "now", "rain", "boats", "drift", "quiet", "she", "walks",
    "room.", "room", "light,", "begin", "triangle", "upsetting", "relocation", "screenshot", "as",
    "where", ",", ".", ":", "-", "*", "**", "#", "x", "\u00e9t\u00e9", "caf\u00e9", "na\u00efve",
    "\u0434\u043e\u043c", "\u6d77", "\u00c5ngstr\u00f6m",
]  # fmt: skip

LABELS = ["VIDEO:", "AUDIO:", "video:", "Audio:", "V\u0130DEO:", "aud\u0131o:", "VIDEO", "AUDIO"]
METADATA_WORDS = [
    "location", "setting", "camera", "shot", "angle", "Location:", "SETTING:", "Camera:", "shot:",
    "angle:", "in the", "in", "where", "as", "ash", ",",
]  # fmt: skip

word = st.one_of(
    st.sampled_from(WORDS),
    st.sampled_from(WORDS).flatmap(spelled),
    st.sampled_from(ODD_LETTERS + NON_BMP + DIGITS),
    st.text(min_size=1, max_size=6),
)
space = st.sampled_from(SPACES)


@st.composite
def phrase(draw, words=word, min_size=0, max_size=12):
    """Words joined by whitespace of any kind."""
    parts = draw(st.lists(words, min_size=min_size, max_size=max_size))
    out = []
    for part in parts:
        out.append(part)
        out.append(draw(st.sampled_from([" "] * 6 + SPACES)))
    return "".join(out[:-1]) if draw(st.booleans()) else "".join(out)


# --- JSON scene records ----------------------------------------------------------------------

VIDEO_FIELDS, AUDIO_FIELDS, CONTINUITY_FIELDS = RECORD_SECTIONS.values()

scalar = st.one_of(
    st.text(max_size=30),
    phrase(),
    st.sampled_from(["", " ", "0", "None", "\n", "line one\nline two"]),
    st.integers(),
    st.integers(min_value=-3, max_value=3),
    st.floats(allow_nan=True, allow_infinity=True),
    st.sampled_from([0.0, -0.0, 2.5, 1e300, float("nan"), float("inf")]),
    st.booleans(),
    st.none(),
    st.text(max_size=12).map(Text),
    st.text(max_size=12).map(Shouting),
    st.text(max_size=12).map(Quoted),
    st.text(max_size=12).map(Falsy),
)
rare_value = st.sampled_from(
    [
        Huge(10**5000),
        Unprintable(),
        Undecided(),
        (1, "two"),
        b"bytes",
        frozenset(),
        {1, 2},
        complex(1, 2),
    ]
)
value = mostly(
    st.one_of(
        scalar,
        st.recursive(
            scalar,
            lambda children: st.one_of(
                st.lists(children, max_size=3),
                st.dictionaries(st.text(max_size=5), children, max_size=3),
            ),
            max_leaves=6,
        ),
    ),
    rare_value,
    percent=3,
)


def section(fields):
    """A section mapping with a random subset of its fields (and some foreign keys)."""
    entries = st.fixed_dictionaries(
        {}, optional={**dict.fromkeys(fields, value), "extra": value, "Description": value}
    )
    odd_types = st.one_of(
        entries.map(PlainDict),
        entries.map(EchoDict),
        entries.map(StrictEchoDict),
        entries.map(LookAlike),
    )
    no_mapping = st.sampled_from([None, "a str", ["a", "list"], 3, 0, "", [], {}])
    return mostly(mostly(entries, odd_types, percent=12), no_mapping, percent=3)


full_section_values = st.one_of(
    st.text(min_size=1, max_size=20),
    st.sampled_from(
        [
            "Slow dolly in",
            "Soft piano",
            "Rain on the roof",
            "Mara: Not yet.",
            "Last frame of scene 2",
            "Wide shot, harbor at dawn",
            "Same location",
        ]
    ),
)

records_fields = st.fixed_dictionaries(
    {},
    optional={
        "scene_number": value,
        "video": section(VIDEO_FIELDS),
        "audio": section(AUDIO_FIELDS),
        "continuity": section(CONTINUITY_FIELDS),
        "description": value,
        "scene": value,
    },
)
record = mostly(
    mostly(
        records_fields,
        st.one_of(records_fields.map(PlainDict), records_fields.map(LookAlike)),
        percent=10,
    ),
    st.sampled_from([None, "not a record", 7, ["a", "list"]]),
    percent=3,
)
# Records in which every field is present and truthy, as the benchmark renders them.
full_record = st.fixed_dictionaries(
    {
        "scene_number": st.integers(min_value=1, max_value=10**6),
        "video": st.fixed_dictionaries(dict.fromkeys(VIDEO_FIELDS, full_section_values)),
        "audio": st.fixed_dictionaries(dict.fromkeys(AUDIO_FIELDS, full_section_values)),
        "continuity": st.fixed_dictionaries(dict.fromkeys(CONTINUITY_FIELDS, full_section_values)),
    }
)


def iterator_of(items):
    """A container whose iteration is a fresh generator each time it is called."""

    class Fresh:
        def __iter__(self):
            return (item for item in items)

    return Fresh()


records_list = st.lists(st.one_of(record, record, record, full_record), max_size=5)
json_scenes = mostly(
    records_list,
    st.one_of(
        records_list.map(tuple),
        records_list.map(iterator_of),
        st.lists(records_fields, max_size=3).map(lambda rs: {str(k): r for k, r in enumerate(rs)}),
        st.sampled_from([None, 3, "", "text", {}, (), []]),
    ),
    percent=15,
)


# --- free text with scenes -------------------------------------------------------------------


@st.composite
def heading(draw):
    """A scene heading in one of its many spellings."""
    number = draw(st.sampled_from(DIGITS))
    scene = draw(spelled("Scene"))
    form = draw(
        st.sampled_from(
            [
                "{s} {n}:",
                "**{s} {n}**",
                "{s} {n} -",
                "{s} {n}:",
                "{s} {n}",
                "**{s} {n}:**",
                "**{s} {n}**:",
                "{s}  {n}:",
                "{s} {n}.",
                "#{s} {n}",
                "{s}{n}",
                "*{s} {n}*",
                "***{s} {n}***",
                "x{s} {n}",
                "({s} {n})",
            ]
        )
    )
    return form.format(s=scene, n=number)


@st.composite
def scene_body(draw):
    """The text of one scene: words, labels and keywords, from a few characters to a few
    lines (the splitting keeps pieces of more than 20 and scene texts of more than 30)."""
    words = st.one_of(
        word,
        st.sampled_from(WORDS),
        st.sampled_from(LABELS),
        st.sampled_from(METADATA_WORDS),
        st.sampled_from(LOCATION_KEYWORDS + CAMERA_ANGLE_KEYWORDS),
    )
    return draw(phrase(words, max_size=draw(st.sampled_from([2, 5, 8, 12, 20]))))


@st.composite
def scene_text(draw):
    """Scenes with headings, separated by the separator, line breaks or nothing at all."""
    count = draw(st.integers(min_value=0, max_value=5))
    preamble = draw(st.one_of(st.just(""), scene_body()))
    joiner = draw(
        st.sampled_from(
            [SEPARATOR, "\n", "\n\n", "\r\n", " ", "", "\u2003", "\x85", "\x1c", f"\n{SEPARATOR}\n"]
        )
    )
    parts = [preamble] if preamble else []
    for _ in range(count):
        head = draw(st.one_of(heading(), st.just(""), st.sampled_from(LABELS)))
        between = draw(st.sampled_from([" ", "\n", "", "\t", "\u2003", "\r\n"]))
        parts.append(head + between + draw(scene_body()))
        if draw(st.integers(0, 5)) == 0:
            parts.append(draw(st.sampled_from(LABELS)) + " " + draw(scene_body()))
    if draw(st.integers(0, 5)) == 0:
        joiner = draw(st.sampled_from([SEPARATOR, "\n"]))
        return joiner.join(parts) + draw(st.sampled_from(["", SEPARATOR, " " + SEPARATOR]))
    return joiner.join(parts)


TOKENS = [
    "Scene", "scene", "SCENE", "\u017fcene", "Sc\u0130ne", "sc\u0131ne", "**", "*", ":", "-", ".",
    ",", "VIDEO:", "AUDIO:", SEPARATOR, "---SCENE", "BREAK---", "x", "a", "_", "Title",
    *SPACES, *DIGITS, *ODD_LETTERS, *NON_BMP,
]  # fmt: skip
token_soup = st.lists(st.sampled_from(TOKENS), max_size=40).map("".join)

free_text = st.one_of(scene_text(), scene_text(), token_soup, st.text(max_size=120))
text_argument = st.one_of(
    free_text,
    free_text,
    free_text,
    free_text.map(Text),
    free_text.map(Folding),
    free_text.map(Splitting),
    st.sampled_from([None, 3, b"Scene 1: bytes are not text", ["a list"]]),
)


# --- scenes for similarity and grouping -------------------------------------------------------

KEYWORD_SCENES = [
    f"The camera waits; {keyword}, the crew holds still."
    for keyword in LOCATION_KEYWORDS + CAMERA_ANGLE_KEYWORDS
]
SHARED_WORDS = [
    "the", "old", "man", "sits", "at", "wooden", "table", "in", "kitchen", "quiet", "harbor", "fog",
    "boats",
]  # fmt: skip


@st.composite
def grouping_scene(draw, rendered):
    """A scene text: a mix of shared words (so that the camera and similarity rules can
    fire), keyword phrases in any case, rendered scene texts and odd text."""
    kind = draw(st.integers(0, 9))
    if kind == 0 and rendered:
        return draw(st.sampled_from(rendered))
    if kind == 1:
        return (
            draw(st.sampled_from(KEYWORD_SCENES)).swapcase()
            if draw(st.booleans())
            else draw(st.sampled_from(KEYWORD_SCENES))
        )
    if kind == 2:
        return draw(free_text)
    words = draw(st.lists(st.sampled_from(SHARED_WORDS), min_size=3, max_size=12))
    extra = draw(st.lists(word, max_size=3))
    keyword = draw(
        st.one_of(
            st.just(None),
            st.just(None),
            st.sampled_from(LOCATION_KEYWORDS).flatmap(spelled),
            st.sampled_from(CAMERA_ANGLE_KEYWORDS).flatmap(spelled),
            st.sampled_from(CAMERA_ANGLE_KEYWORDS),
            st.sampled_from(["still inside", "poverty", "dollyhouse", "close-ups", "same-room"]),
        )
    )
    parts = words + extra + ([keyword] if keyword else [])
    draw(st.randoms(use_true_random=False)).shuffle(parts)
    return draw(st.sampled_from([" "] * 5 + SPACES)).join(parts)


# Scene texts rendered from records: their labels take part in the grouping.
RENDERED = REFERENCE.Storyboard()._convert_json_to_text_format(
    [
        {},
        {"video": {"camera_motion": "Close-up of the old man at the wooden table"}},
        {
            "scene_number": 2,
            "video": {"description": "The old man sits at the wooden table"},
            "continuity": {"motion_continuity": "He keeps still"},
        },
        {
            "scene_number": 3,
            "video": {
                "description": "The old man sits at the wooden table",
                "camera_motion": "Slow dolly in",
                "lighting": "Low",
            },
            "audio": {"music_state": "Soft piano", "music_transition": "Fades"},
        },
        {
            "scene_number": 4,
            "audio": {"dialogue": "Not yet.", "ambiance": "Rain"},
            "continuity": {"group_id": 2, "veo3_frame_reference": "Last frame of scene 3"},
        },
        {"scene_number": 5, "video": {"visual_style": "Watercolor", "composition": "Left"}},
    ]
)


@st.composite
def scene_list(draw):
    rendered = RENDERED
    scenes = draw(
        st.lists(grouping_scene(rendered), min_size=draw(st.sampled_from([0, 2, 4])), max_size=12)
    )
    if scenes and draw(st.integers(0, 99)) in range(47, 52):
        at = draw(st.integers(0, len(scenes) - 1))
        scenes[at] = draw(
            st.sampled_from(
                [
                    None,
                    5,
                    b"bytes",
                    Text(scenes[at] or "x"),
                    Folding(scenes[at] or "x"),
                    Wordy(scenes[at] or "x"),
                ]
            )
        )
    shape = draw(st.integers(0, 99)) - 46
    if shape == 0:
        return tuple(scenes)
    if shape == 1:
        return [Text(s) if isinstance(s, str) else s for s in scenes]
    if shape == 2:
        return draw(st.sampled_from([None, "", (), [], "a str scene", 0]))
    if shape == 3:
        return iterator_of(scenes)  # true, but without a length
    return scenes


similarity_text = st.one_of(
    st.builds(
        lambda words, extra, sep: sep.join(words + extra),
        st.lists(st.sampled_from(SHARED_WORDS), max_size=30),
        st.lists(word, max_size=6),
        st.sampled_from([" "] * 4 + SPACES),
    ),
    phrase(max_size=20),
    st.text(max_size=60),
    st.sampled_from(KEYWORD_SCENES),
)
similarity_argument = st.one_of(
    similarity_text,
    similarity_text,
    similarity_text,
    similarity_text.map(Text),
    similarity_text.map(Folding),
    similarity_text.map(Wordy),
    st.sampled_from([None, 1, b"bytes words", ["a", "list"]]),
)


# --- metadata texts --------------------------------------------------------------------------


@st.composite
def metadata_text(draw):
    words = st.one_of(
        st.sampled_from(METADATA_WORDS).flatmap(spelled),
        st.sampled_from(METADATA_WORDS),
        word,
        st.sampled_from([".", ":", ",", " ,", "::", ": ", "\n"]),
    )
    if draw(st.booleans()):
        return draw(phrase(words, max_size=draw(st.sampled_from([3, 8, 16]))))
    # Sentences built around the patterns: a keyword, its colon or whitespace, a capture up
    # to a full stop; or "in (the) ..." closed by "where", "as" or a comma.
    sentences = []
    for _ in range(draw(st.integers(1, 4))):
        keyword = draw(
            st.sampled_from(
                [
                    "location",
                    "setting",
                    "camera",
                    "shot",
                    "angle",
                    "relocation",
                    "upsetting",
                    "screenshot",
                    "triangle",
                ]
            ).flatmap(spelled)
        )
        opener = draw(st.sampled_from([":", ": ", " ", "::", ":\n", "\u2003", "", ".", " : "]))
        body = draw(phrase(max_size=6))
        closer = draw(st.sampled_from([".", "", ". ", "\n", ","]))
        in_part = draw(
            st.sampled_from(["in ", "in the ", "in  the  ", "begin ", "rain ", "In The "])
        )
        end = draw(st.sampled_from([" where", " as", " ,", ",", "  where", "\nas", " ash", "."]))
        sentences.append(
            draw(
                st.sampled_from(
                    [
                        keyword + opener + body + closer,
                        in_part + body + end + " " + draw(phrase(max_size=3)) + closer,
                        body + " " + keyword + opener + draw(phrase(max_size=3)) + closer,
                    ]
                )
            )
        )
    return draw(st.sampled_from([" ", "\n", "", ". "])).join(sentences)


metadata_argument = st.one_of(
    metadata_text(),
    metadata_text(),
    metadata_text(),
    st.text(max_size=80),
    st.sampled_from(KEYWORD_SCENES),
    metadata_text().map(Text),
    metadata_text().map(Folding),
    st.sampled_from([None, 4, b"location: bytes", ["location: x"]]),
)


# --- the tests ------------------------------------------------------------------------------


@given(json_scenes)
@example([{}])
@example([{"scene_number": None, "video": None}])
@example([{"audio": {"music_transition": "x"}}])
@example([{"video": EchoDict()}])
@example([{"continuity": StrictEchoDict()}])
@example([{"scene_number": Quoted("")}])  # format() gives Latin-1: the text must not claim ASCII
def test_json_rendering(json_scenes):
    native, reference = analyzers()
    assert_same(
        native._convert_json_to_text_format, reference._convert_json_to_text_format, json_scenes
    )


@given(st.lists(full_record, min_size=1, max_size=4))
def test_json_rendering_of_full_records(records):
    native, reference = analyzers()
    result = assert_same(
        native._convert_json_to_text_format, reference._convert_json_to_text_format, records
    )
    assert result[0] == "returned"


@given(text_argument)
@example("")
@example("SCENE 1: short")
@example("**Scene 1** The hero walks into the harbor at dawn.\n**Scene 2** Gulls overhead now.")
@example(f"Scene 1: one two three four five six seven{SEPARATOR}Scene 2: and more words here")
@example("Scene \u0663: the digit three in Arabic-Indic script, decimal")
@example("Scene \u00b2: a superscript two is no decimal digit at all")
@example("\u017fcene 1: the long s matches s ignoring case in re\nScene 2: and more text here")
@example("00000000000000000AUD\u0131O:00000000")  # the dotless i matches i ignoring case
def test_text_splitting(text):
    native, reference = analyzers()
    result = assert_same(native._parse_text_scenes, reference._parse_text_scenes, text)
    if result[0] == "returned":
        event(f"scene texts: {min(len(result[1]), 3)}")


@given(similarity_argument, similarity_argument)
@example("red car", "red bus")
@example("one two three four five", "one two three six seven eight nine ten")
@example("", "")
@example("\u0130", "i\u0307")
@example("stra\u00dfe", Folding("STRASSE"))
def test_similarity(scene1, scene2):
    native, reference = analyzers()
    result = assert_same(native._scenes_are_similar, reference._scenes_are_similar, scene1, scene2)
    if result[0] == "returned":
        event(f"similar: {result[1]}")


keyword_lists = st.one_of(
    *[st.none()] * 12,
    st.lists(
        st.sampled_from(LOCATION_KEYWORDS + CAMERA_ANGLE_KEYWORDS + ["", "THE", "\u0130"]),
        max_size=5,
    ),
    st.lists(st.one_of(st.text(max_size=4), st.integers()), max_size=3),
)


@given(scene_list(), keyword_lists, keyword_lists, st.integers(0, 9))
@example(["Night street.", "We stay in the same room."], None, None, 9)
@example(["red door opens slowly now", "Wide shot: red door opens slowly now"], None, None, 9)
@example(
    [
        "A quiet harbor at dawn",
        "Same location, fishing boats drift in the quiet harbor at dawn",
        "Fishing boats drift in the quiet harbor at dawn",
    ],
    None,
    None,
    9,
)
@example([None, "x"], None, None, 9)
@example(
    ["**SCENE 1**\n**VIDEO:**\n**AUDIO:**\n**CONTINUITY:**\n", "the the the \u017f same location"],
    None,
    None,
    0,
)  # a phrase ends a 2-byte scene
def test_grouping(scenes, location_keywords, camera_keywords, similarity):
    native, reference = analyzers()
    for analyzer in (native, reference):
        if location_keywords is not None:
            analyzer.location_keywords = list(location_keywords)
        if camera_keywords is not None:
            analyzer.camera_angle_keywords = list(camera_keywords)
        if similarity == 0:  # an override on the object: the grouping must call it by name
            analyzer._scenes_are_similar = lambda a, b: len(a) >= len(b)
    result = assert_same(
        native.analyze_scene_connections, reference.analyze_scene_connections, scenes
    )
    if result[0] == "returned":
        event(f"groups: {min(max(result[1], default=0), 3)}")


@given(metadata_argument)
@example("")
@example("location: . camera: x")
@example("location.")
@example("A triangle of light falls in the hall as the door opens.")
@example("We begin the day where it ended.")
@example("in the   as.")
@example("Loc\u0130tion: \u0130stanbul. Camera: pans")
def test_metadata(text):
    native, reference = analyzers()
    result = assert_same(native.extract_scene_metadata, reference.extract_scene_metadata, text)
    if result[0] == "returned":
        event(f"location found: {result[1]['location'] is not None}")
        event(f"camera found: {result[1]['camera_movement'] is not None}")


api_result = st.one_of(
    st.builds(lambda scenes: {"scenes": scenes}, json_scenes),
    st.builds(lambda scenes: {"scenes": scenes}, st.lists(full_record, max_size=4)),
    st.builds(lambda scenes: PlainDict(scenes=scenes, other=1), records_list),
    st.dictionaries(st.sampled_from(["Scenes", "scene", "results"]), value, max_size=2),
    free_text,
    free_text,
    free_text.map(Text),
    st.lists(similarity_text, max_size=4),
    st.sampled_from([None, 0, (), b"bytes", ("a", "tuple"), frozenset()]),
)


def pipeline(analyzer, result_data):
    """What a host does with an API result: its scene texts, their continuity groups and the
    metadata of each scene."""
    scenes = analyzer.parse_scenes(result_data)
    groups = analyzer.analyze_scene_connections(scenes)
    return scenes, groups, [analyzer.extract_scene_metadata(scene) for scene in scenes]


@given(api_result)
@example({"scenes": []})
@example({"scenes": None})
@example({})
@example(
    "Scene 1: The old man sits at the wooden table in the kitchen.\n"
    "Scene 2: Close-up of the old man at the wooden table in the kitchen."
)
def test_parse_scenes_end_to_end(result_data):
    native, reference = analyzers()
    assert_same(native.parse_scenes, reference.parse_scenes, result_data)
    assert_same(
        lambda data: pipeline(native, data), lambda data: pipeline(reference, data), result_data
    )


@pytest.mark.parametrize("impl_name", ["native", "reference"])
def test_outcome_sees_exceptions(impl_name):
    # The comparison itself: a failure is an outcome with its type and message.
    analyzer = storyboard.Storyboard() if impl_name == "native" else REFERENCE.Storyboard()
    assert outcome(analyzer.extract_scene_metadata, None) == (
        "raised",
        AttributeError,
        "'NoneType' object has no attribute 'lower'",
    )
