"""`_parse_text_scenes`: cutting free text into scene texts by the separator, by headings or
by section labels, and removing one leading heading from each."""

import builtins
import re

import pytest

from config.constants import SCENE_SEPARATOR as SEP
from support import RecordingRe, assert_well_formed

HEADING_SPLIT = r"(?im)(?=\*\*Scene \d+|\bScene \d+)"
SECTION_SPLIT = r"(?im)(?=SCENE \d+|Scene \d+:|VIDEO:|AUDIO:)"
HEADING_REMOVAL = r"^(SCENE \d+:?\s*|Scene \d+:?\s*|\*\*Scene \d+\*\*:?\s*)"

HERO = "The hero wakes up in a dark room alone."
VILLAIN = "The villain watches from the tower window."
BEACH = "VIDEO: A wide view of the empty beach at sunrise."
GULLS = "AUDIO: Gulls cry over the rolling waves nearby."


class Text(str):
    """A str subclass that changes nothing."""


CASES = {
    "empty": ("", []),
    "whitespace": (" \n\t ", []),
    # The separator split.
    "separator": (f"  Scene 1: {HERO}\n{SEP}\nScene 2: {VILLAIN}{SEP}", [HERO, VILLAIN]),
    "separator-is-final-for-one-piece": (
        f"Scene 1: {HERO}\nScene 2: {VILLAIN}{SEP}   ",
        [f"{HERO}\nScene 2: {VILLAIN}"],
    ),
    "separator-only": (f"{SEP}\n{SEP}  ", []),
    "separator-short-piece": (f"Scene 1: short{SEP}", []),
    # Texts long enough for the block scans: separators at both ends, among runs of their own
    # bytes (an occurrence that overlaps the one found is no cut), and in 2- and 4-byte texts.
    "separator-at-both-ends": (
        f"{SEP}Scene 1: {HERO} {VILLAIN}\n{SEP}\nScene 2: {VILLAIN} {HERO}{SEP}",
        [f"{HERO} {VILLAIN}", f"{VILLAIN} {HERO}"],
    ),
    "separator-among-its-own-bytes": (
        f"-----{SEP[:-1]}{SEP}-- {HERO}{'-' * 40}{SEP}{SEP}---SCENE {VILLAIN}",
        [f"--SCENE BREAK----- {HERO}{'-' * 40}", f"---SCENE {VILLAIN}"],
    ),
    "separator-in-a-2-byte-text": (
        f"Scene 1: {HERO} \u0101t\u00e9\n{SEP}\nScene 2: {VILLAIN} {'-' * 20}{SEP}",
        [f"{HERO} \u0101t\u00e9", f"{VILLAIN} {'-' * 20}"],
    ),
    "separator-in-a-4-byte-text": (
        f"{SEP}Scene 1: {HERO} \U0001d7ce{SEP}--{SEP[:-1]}\nScene 2: {VILLAIN}",
        [f"{HERO} \U0001d7ce", f"--{SEP[:-1]}\nScene 2: {VILLAIN}"],
    ),
    "separator-keeps-unmarked-pieces": (
        f"A first scene without any heading at all.{SEP}A second one, also without a heading.",
        ["A first scene without any heading at all.", "A second one, also without a heading."],
    ),
    # The heading split.
    "headings": (f"Scene 1: {HERO}\nScene 2: {VILLAIN}", [HERO, VILLAIN]),
    "headings-any-case": (f"scene 1: {HERO}\nSCENE 22 {VILLAIN}", [HERO, VILLAIN]),
    "heading-whitespace-removed": (f"Scene 12:\n\n\t  {HERO}\nScene 13:{VILLAIN}", [HERO, VILLAIN]),
    "preamble-with-scene-kept": (
        f"This scene list was written for the pilot.\nScene 1: {HERO}\nScene 2: {VILLAIN}",
        ["This scene list was written for the pilot.", HERO, VILLAIN],
    ),
    "short-preamble-with-scene-dropped": (
        f"Scenes:\nScene 1: {HERO}\nScene 2: {VILLAIN}",
        [HERO, VILLAIN],
    ),
    "preamble-without-scene-dropped": (
        f"An overview, long enough to be kept otherwise.\nScene 1: {HERO}\nScene 2: {VILLAIN}",
        [HERO, VILLAIN],
    ),
    # A preamble with "scene" makes the heading split final, so VIDEO: stays inside the piece.
    "preamble-with-scene-makes-two-pieces": (
        f"The scene opens on a quiet harbor at dawn.\nScene 1: The hero wakes.\n{BEACH}",
        ["The scene opens on a quiet harbor at dawn.", f"The hero wakes.\n{BEACH}"],
    ),
    # Without "scene" there is one piece only, and the section split cuts the text anew.
    "preamble-without-scene-goes-to-sections": (
        f"The story opens on a quiet harbor at dawn.\nScene 1: The hero wakes.\n{BEACH}",
        ["The story opens on a quiet harbor at dawn.", BEACH],
    ),
    "bold-headings-keep-closing-asterisks": (
        "**Scene 1** The hero runs across the rooftop at night.\n"
        "**Scene 2** The villain watches from the tower window.",
        ["** The hero runs across the rooftop at night.", f"** {VILLAIN}"],
    ),
    "short-first-scene-dropped": (
        f"Scene 1: A short one.\nScene 2: {VILLAIN}",
        [VILLAIN],
    ),
    # The section split.
    "heading-with-sections": (
        f"Scene 1: The hero arrives at the beach house.\n{BEACH}\n{GULLS}",
        ["The hero arrives at the beach house.", BEACH, GULLS],
    ),
    "short-heading-with-sections": (f"Scene 1: The arrival.\n{BEACH}\n{GULLS}", [BEACH, GULLS]),
    "sections-without-heading": (f"{BEACH} {GULLS.lower()}", [BEACH, GULLS.lower()]),
    "no-markers": (f"   {HERO} And then nothing.  \n", [f"{HERO} And then nothing."]),
    "no-markers-short": ("A short text without markers.", []),
    "single-short-heading": ("SCENE 1: short", []),
    "heading-with-dash": (
        "SCENE 4 - The Chase begins on the highway at noon.",
        ["- The Chase begins on the highway at noon."],
    ),
    # The heading removal: only at the start, at most one, alternatives in order.
    "bold-heading-with-colon-inside-stays": (
        f"**SCENE 1: The Arrival** The ship docks at the pier.{SEP}**Scene 2**:  {VILLAIN}",
        ["**SCENE 1: The Arrival** The ship docks at the pier.", VILLAIN],
    ),
    "only-one-heading-removed": (
        f"Scene 1: Scene 2: {HERO}{SEP}Scene 3 **Scene 4** {VILLAIN}",
        [f"Scene 2: {HERO}", f"**Scene 4** {VILLAIN}"],
    ),
    "heading-inside-text-stays": (
        f"{HERO} Scene 5: still here.{SEP}{VILLAIN}",
        [f"{HERO} Scene 5: still here.", VILLAIN],
    ),
    "exactly-30-and-31-characters": (
        f"Scene 1: {'a' * 30}{SEP}Scene 2:    {'b' * 31}   ",
        ["b" * 31],
    ),
}


@pytest.mark.parametrize("text_type", [str, Text])
@pytest.mark.parametrize("text, expected", CASES.values(), ids=CASES.keys())
def test_scene_texts(analyzer, text_type, text, expected):
    result = analyzer._parse_text_scenes(text_type(text))
    assert result == expected
    assert type(result) is list
    assert all(type(scene) is str for scene in result)
    assert_well_formed(result)


def test_every_call_returns_a_new_list(analyzer):
    assert analyzer._parse_text_scenes("") is not analyzer._parse_text_scenes("")


def test_the_separator_is_read_at_every_call(impl, analyzer, monkeypatch):
    text = f"A first scene that is long enough.|||A second scene that is long enough.{SEP}"
    assert analyzer._parse_text_scenes(text) == [text.removesuffix(SEP)]
    monkeypatch.setattr(impl, "SCENE_SEPARATOR", "|||")
    assert analyzer._parse_text_scenes(text) == [
        "A first scene that is long enough.",
        f"A second scene that is long enough.{SEP}",
    ]


@pytest.mark.parametrize(
    "separator, error, message",
    [
        ("", ValueError, "empty separator"),
        (5, TypeError, "must be str or None, not int"),
        (None, TypeError, "'in <string>' requires string as left operand, not NoneType"),
    ],
)
def test_an_unusable_separator(impl, analyzer, monkeypatch, separator, error, message):
    monkeypatch.setattr(impl, "SCENE_SEPARATOR", separator)
    with pytest.raises(error) as caught:
        analyzer._parse_text_scenes("Sometext")
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "name, text",
    [("SCENE_SEPARATOR", f"Scene 1: {HERO}{SEP}"), ("re", "Scene 1: with no separator at all")],
)
def test_a_deleted_global_raises_name_error(impl, analyzer, monkeypatch, name, text):
    monkeypatch.delattr(impl, name)
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$"):
        analyzer._parse_text_scenes(text)


def test_deleted_globals_are_found_among_the_builtins(impl, analyzer, monkeypatch):
    recording = RecordingRe()
    monkeypatch.delattr(impl, "re")
    monkeypatch.delattr(impl, "SCENE_SEPARATOR")
    monkeypatch.setattr(builtins, "re", recording, raising=False)
    monkeypatch.setattr(builtins, "SCENE_SEPARATOR", "|||", raising=False)
    text = f"Scene 1: {HERO}|||Scene 2: {VILLAIN}"
    assert analyzer._parse_text_scenes(text) == [HERO, VILLAIN]
    assert [name for name, *_ in recording.calls] == ["sub", "sub"]


@pytest.mark.parametrize(
    "text, calls",
    [
        (
            f"Scene 1: {HERO}\n{SEP}Scene 2: {VILLAIN}",
            [("sub", f"Scene 1: {HERO}"), ("sub", f"Scene 2: {VILLAIN}")],
        ),
        (
            f"Scene 1: {HERO}\nScene 2: {VILLAIN}",
            [("split", HEADING_SPLIT), ("sub", f"Scene 1: {HERO}"), ("sub", f"Scene 2: {VILLAIN}")],
        ),
        (
            f"Scene 1: The arrival.\n{BEACH}",
            [
                ("split", HEADING_SPLIT),
                ("split", SECTION_SPLIT),
                ("sub", "Scene 1: The arrival."),
                ("sub", BEACH),
            ],
        ),
        ("", [("split", HEADING_SPLIT), ("split", SECTION_SPLIT)]),
    ],
    ids=["separator", "headings", "sections", "empty"],
)
def test_calls_on_the_re_module(impl, analyzer, monkeypatch, text, calls):
    recording = RecordingRe()
    monkeypatch.setattr(impl, "re", recording)
    analyzer._parse_text_scenes(text)

    seen = []
    for name, args, kwargs in recording.calls:
        if name == "split":
            # Both splits run over the whole text, with no further argument.
            assert len(args) == 2
            assert args[1] is text
            assert kwargs == {}
            seen.append((name, args[0]))
        else:
            assert len(args) == 3
            assert args[0] == HEADING_REMOVAL
            assert args[1] == ""
            assert kwargs == {"flags": re.IGNORECASE}
            seen.append((name, args[2]))
    assert seen == calls


def test_the_section_split_keeps_raw_pieces_of_more_than_20_characters(impl, analyzer, monkeypatch):
    # The pieces handed to the heading removal are what the section split kept.
    just_kept = "VIDEO: fog" + " " * 11  # 21 characters, 10 once stripped
    just_dropped = "AUDIO: wind" + " " * 9  # 20 characters
    text = just_kept + just_dropped + BEACH
    recording = RecordingRe()
    monkeypatch.setattr(impl, "re", recording)
    assert analyzer._parse_text_scenes(text) == [BEACH]
    assert [args[2] for name, args, _ in recording.calls if name == "sub"] == ["VIDEO: fog", BEACH]


def test_ignore_case_is_read_from_the_re_module_in_use(impl, analyzer, monkeypatch):
    class CaseSensitive(RecordingRe):
        IGNORECASE = re.NOFLAG

    text = f"scene 1: {HERO}{SEP}SCENE 2: {VILLAIN}"
    assert analyzer._parse_text_scenes(text) == [HERO, VILLAIN]
    monkeypatch.setattr(impl, "re", CaseSensitive())
    assert analyzer._parse_text_scenes(text) == [f"scene 1: {HERO}", VILLAIN]


class Logged(str):
    """A str subclass whose methods used by the splitter log their calls to `log`."""

    log = None

    def split(self, *args):
        self.log.append(("split", *args))
        return str.split(self, *args)

    def __contains__(self, item):
        self.log.append(("in", item))
        return str.__contains__(self, item)


@pytest.mark.parametrize(
    "text, expected_log",
    [
        (f"Scene 1: {HERO}{SEP}Scene 2: {VILLAIN}", [("split", SEP)]),
        # One piece: the containment test decides whether the fallbacks run.
        (f"Scene 1: {HERO}{SEP}", [("split", SEP), ("in", SEP)]),
        (f"Scene 1: {HERO}\nScene 2: {VILLAIN}", [("split", SEP), ("in", SEP)]),
    ],
)
def test_the_texts_own_split_and_containment_are_used(analyzer, text, expected_log):
    log = []
    logged = type("LoggedHere", (Logged,), {"log": log})(text)
    assert analyzer._parse_text_scenes(logged) == analyzer._parse_text_scenes(text)
    assert log == expected_log


class Piece(str):
    """A piece whose `strip` and `lower` log and answer with exact str."""

    log = None

    def strip(self):
        self.log.append(("strip", str(self)))
        return str.strip(self).upper()

    def lower(self):
        self.log.append(("lower", str(self)))
        return str.lower(self)


def test_a_text_whose_split_answers_otherwise(analyzer):
    log = []

    class Own(str):
        def split(self, sep):
            pieces = ["  a piece the text's own split made  ", " \n ", "too short"]
            return [Piece(p) for p in pieces]

        def __contains__(self, item):
            log.append(("in", item))
            return False

    Piece.log = log
    assert analyzer._parse_text_scenes(Own("unused")) == ["A PIECE THE TEXT'S OWN SPLIT MADE"]
    # Each piece is stripped to test it and stripped again for the piece that is kept.
    assert log == [
        ("strip", "  a piece the text's own split made  "),
        ("strip", "  a piece the text's own split made  "),
        ("strip", " \n "),
        ("strip", "too short"),
        ("strip", "too short"),
    ]


def test_a_containment_that_claims_the_separator_keeps_the_separator_split(analyzer):
    class Claiming(str):
        def __contains__(self, item):
            return True

    text = f"Scene 1: {HERO}\nScene 2: {VILLAIN}"
    assert analyzer._parse_text_scenes(text) == [HERO, VILLAIN]
    assert analyzer._parse_text_scenes(Claiming(text)) == [f"{HERO}\nScene 2: {VILLAIN}"]


def test_pieces_of_the_re_split_are_tested_by_their_own_methods(impl, analyzer, monkeypatch):
    log = []
    Piece.log = log

    class PieceRe(RecordingRe):
        def split(self, *args):
            return [Piece(p) for p in re.split(*args)]

    monkeypatch.setattr(impl, "re", PieceRe())
    text = f" \nScene 1: {HERO}\nAn aside."
    assert analyzer._parse_text_scenes(text) == [
        "THE HERO WAKES UP IN A DARK ROOM ALONE.\nAN ASIDE."
    ]
    first = f"Scene 1: {HERO}\nAn aside."
    assert log == [
        # The heading split: stripped, then lower-cased only if not empty, then stripped again
        # only if it holds "scene".
        ("strip", " \n"),
        ("strip", first),
        ("lower", first),
        ("strip", first),
        # One piece only, so the section split runs: stripped, measured, stripped again.
        ("strip", " \n"),
        ("strip", first),
        ("strip", first),
    ]


@pytest.mark.parametrize(
    "text, error, message",
    [
        (None, AttributeError, "'NoneType' object has no attribute 'split'"),
        (5, AttributeError, "'int' object has no attribute 'split'"),
        (["Scene 1"], AttributeError, "'list' object has no attribute 'split'"),
        (b"Scene 1: bytes", TypeError, "a bytes-like object is required, not 'str'"),
    ],
    ids=["none", "int", "list", "bytes"],
)
def test_a_text_that_is_no_str(analyzer, text, error, message):
    with pytest.raises(error) as caught:
        analyzer._parse_text_scenes(text)
    assert str(caught.value) == message
