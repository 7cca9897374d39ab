"""Fixed examples at the edges of the extension's native shortcuts.

The extension searches, splits, matches and renders exact strs natively, with code of its own
for each str width, for exact lists of exact strs and for the real `re` module. Each table
here puts the thing searched for at the very start and at the very end of the text, in texts
of every str kind (1-byte ASCII, 1-byte Latin-1, 2-byte, 4-byte), walks the whitespace runs
that the patterns backtrack over one length at a time, and the word lengths around the bytes a
word table keys its words by. Every expected value comes from the interpreter's own str
methods and `re` module on the same input, or from the pure-Python rendition; every str the
extension returns is checked to be well formed."""

import builtins
import contextlib
import ctypes
import functools
import re
import sys
import types

import pytest

import storyboard
from support import (
    CAMERA_PATTERNS,
    LOCATION_PATTERNS,
    assert_well_formed,
    load_reference,
    run_python,
)

REFERENCE = load_reference()


# --- the str check itself ---------------------------------------------------------------------


def _new_str(length, max_char, code_units):
    """A new str made as PyUnicode_New(length, max_char) makes it, its code units then written
    directly; the way a native bug would make a malformed str."""
    new = ctypes.pythonapi.PyUnicode_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
    made = new(length, max_char)
    width = len(code_units) // length
    data = id(made) + sys.getsizeof(made) - (length + 1) * width
    ctypes.memmove(data, code_units, len(code_units))
    return made


@pytest.mark.parametrize(
    "make, equal_to, complaint",
    [
        (lambda: _new_str(3, 0x7F, b"\xe9t\xe9"), "\xe9t\xe9", "isascii"),
        (lambda: _new_str(2, 0xFFFF, "\xe9b".encode("utf-16-le")), None, "stored wider"),
    ],
    ids=["latin-1-claiming-ascii", "latin-1-in-two-bytes"],
)
def test_the_str_check_sees_malformed_strs(make, equal_to, complaint):
    malformed = make()
    if equal_to is not None:
        assert malformed == equal_to  # what an equality check alone would accept
    with pytest.raises(AssertionError, match=complaint):
        assert_well_formed({"key": [malformed]})
    assert_well_formed({"key": ["\xe9t\xe9", "ab", "\u03c9", "\U0001f600", ""]})


# --- running both implementations under each kind of `re` ------------------------------------

# A character of each str kind, its own lower case and no whitespace, that none of the
# analyzer's patterns or phrases holds; it sets the kind of the text it stands in.
KINDS = {"ascii": "x", "latin-1": "\xe9", "2-byte": "\u03c9", "4-byte": "\U0001f600"}

# The global `re` as the analyzer may find it: the real module (native matching); the real
# module with one of its functions replaced (a method that calls it goes through `re`); a
# namespace of the same functions (every call goes through it). The replacements record their
# calls.
RE_VARIANTS = ["real", "sub-replaced", "split-replaced", "search-replaced", "namespace"]


@contextlib.contextmanager
def re_variant(variant, module):
    calls = []

    def recording(name):
        function = getattr(re, name)

        def replacement(*args, **kwargs):
            calls.append((name, args, kwargs))
            return function(*args, **kwargs)

        return replacement

    with pytest.MonkeyPatch.context() as patch:
        if variant == "namespace":
            functions = {name: recording(name) for name in ("split", "sub", "search")}
            patch.setattr(
                module, "re", types.SimpleNamespace(IGNORECASE=re.IGNORECASE, **functions)
            )
        elif variant != "real":
            name = variant.removesuffix("-replaced")
            patch.setattr(re, name, recording(name))
        yield calls


def twins_agree(variant, method, argument):
    """The method of both implementations called on `argument` under the `re` variant: the
    results, their types and the calls on the replaced functions must be the same. The
    native result is checked to be well formed and returned."""
    outcomes = []
    for module in (storyboard, REFERENCE):
        with re_variant(variant, module) as calls:
            result = getattr(module.Storyboard(), method)(argument)
        outcomes.append((result, [type(item) for item in result], calls))
    native, reference = outcomes
    assert native == reference, f"{argument!r}:\n native    {native}\n reference {reference}"
    assert_well_formed(native[0])
    return native[0]


# --- the boundary of the `re` stand-in ----------------------------------------------------

# The native matching stands in for `re` while the global `re`, re.split, re.sub, re.search,
# re._compile (with the code and defaults of each) and re.IGNORECASE are what they were at
# load. Each change below keeps what `re` does, but makes another object of one of them: the
# method must then make the very calls into `re` that plain Python makes.

BOUNDARY_TEXT = (
    "Scene 1: The tide rolls over the old pier.\nScene 2: Gulls circle the masts at dawn."
)
BOUNDARY_SCENE = "Location: the old pier at dawn. Camera: slow pan over the water."


@contextlib.contextmanager
def entries_into_re():
    """The functions of `re` entered from outside it, in order, as a profiler sees them."""
    entered = []
    own = vars(re)

    def profile(frame, event, arg):
        if event == "call" and frame.f_globals is own and frame.f_back.f_globals is not own:
            entered.append(frame.f_code.co_name)

    sys.setprofile(profile)
    try:
        yield entered
    finally:
        sys.setprofile(None)


def _stand_in(name):
    real = getattr(re, name)

    def stand_in(*args, **kwargs):
        return real(*args, **kwargs)

    return lambda patch, module: patch.setattr(re, name, stand_in)


def _new_defaults(name, attribute):
    """The same defaults in a new object: a new tuple or dict, or an empty one for none."""

    def change(patch, module):
        function = getattr(re, name)
        value = getattr(function, attribute)
        new = (*(value or ()),) if attribute == "__defaults__" else dict(value or {})
        patch.setattr(function, attribute, new)
        assert getattr(function, attribute) is not value

    return change


def _new_code(name):
    def change(patch, module):
        function = getattr(re, name)
        patch.setattr(function, "__code__", function.__code__.replace())

    return change


def _re_rebound(patch, module):
    # Another module with the same functions and flag.
    other = types.ModuleType("re")
    vars(other).update({k: v for k, v in vars(re).items() if not k.startswith("__")})
    patch.setattr(module, "re", other)


class Looking(types.ModuleType):
    """A module type whose attribute look-up is its own."""

    def __getattribute__(self, name):
        return super().__getattribute__(name)


SURFACE_CHANGES = {
    "split-replaced": ("_parse_text_scenes", _stand_in("split")),
    "sub-replaced": ("_parse_text_scenes", _stand_in("sub")),
    "search-replaced": ("extract_scene_metadata", _stand_in("search")),
    "_compile-replaced-split": ("_parse_text_scenes", _stand_in("_compile")),
    "_compile-replaced-search": ("extract_scene_metadata", _stand_in("_compile")),
    "split-defaults": ("_parse_text_scenes", _new_defaults("split", "__defaults__")),
    "sub-defaults": ("_parse_text_scenes", _new_defaults("sub", "__defaults__")),
    "sub-kwdefaults": ("_parse_text_scenes", _new_defaults("sub", "__kwdefaults__")),
    "search-defaults": ("extract_scene_metadata", _new_defaults("search", "__defaults__")),
    "_compile-defaults": ("extract_scene_metadata", _new_defaults("_compile", "__defaults__")),
    "split-code": ("_parse_text_scenes", _new_code("split")),
    "search-code": ("extract_scene_metadata", _new_code("search")),
    "_compile-code": ("_parse_text_scenes", _new_code("_compile")),
    "ignorecase-replaced": (
        "_parse_text_scenes",
        lambda patch, module: patch.setattr(re, "IGNORECASE", int(re.IGNORECASE)),
    ),
    "re-rebound-split": ("_parse_text_scenes", _re_rebound),
    "re-rebound-search": ("extract_scene_metadata", _re_rebound),
    "re-module-type": (
        "extract_scene_metadata",
        lambda patch, module: patch.setattr(re, "__class__", Looking),
    ),
}


def _argument(method):
    return BOUNDARY_TEXT if method == "_parse_text_scenes" else BOUNDARY_SCENE


@pytest.mark.parametrize("method, change", SURFACE_CHANGES.values(), ids=SURFACE_CHANGES)
def test_a_changed_surface_of_re_takes_the_general_path(method, change):
    outcomes = []
    for module in (storyboard, REFERENCE):
        with pytest.MonkeyPatch.context() as patch:
            change(patch, module)
            with entries_into_re() as entered:
                result = getattr(module.Storyboard(), method)(_argument(method))
        outcomes.append((result, entered))
    native, twin = outcomes
    assert twin[1], "plain Python calls into re"
    assert native == twin


@pytest.mark.parametrize("method", ["_parse_text_scenes", "extract_scene_metadata"])
@pytest.mark.parametrize("where", ["globals", "builtins"])
def test_the_recorded_re_is_matched_natively(monkeypatch, method, where):
    # What the failing cases above are told apart from: the real module, also when the
    # module's global is gone and the builtins give it, makes no call into `re`.
    if where == "builtins":
        monkeypatch.delattr(storyboard, "re")
        monkeypatch.setattr(builtins, "re", re, raising=False)
    with entries_into_re() as entered:
        native = getattr(storyboard.Storyboard(), method)(_argument(method))
    assert entered == []
    assert native == getattr(REFERENCE.Storyboard(), method)(_argument(method))


class Piece(str):
    """A piece of text: `stripped` runs at each of its strips, and the piece that its second
    strip gives runs `dropped` when it is dropped."""

    def __new__(cls, text, stripped=lambda: None, dropped=None):
        piece = super().__new__(cls, text)
        piece.stripped, piece.dropped, piece.strips, piece.on_drop = stripped, dropped, 0, None
        return piece

    def strip(self):
        self.stripped()
        self.strips += 1
        result = Piece(str.strip(self))
        if self.strips == 2:
            result.on_drop = self.dropped
        return result

    def __del__(self):
        if self.on_drop:
            self.on_drop()


class Pieces(str):
    """A text whose `split` gives `make()`."""

    def __new__(cls, text, make):
        made = super().__new__(cls, text)
        made.make = make
        return made

    def split(self, separator):
        return self.make(self)


def _sub_rebound(log):
    real = re.sub

    def sub(*args, **kwargs):
        log.append("sub")
        return real(*args, **kwargs)

    return lambda: setattr(re, "sub", sub)


def _strip_rebinds(log):
    # The separator split of two pieces; the second strip of the second piece rebinds re.sub
    # before the first use of `re`.
    rebind = _sub_rebound(log)
    first, second = BOUNDARY_TEXT.split("\n")
    return lambda text: [Piece(first), Piece(second, stripped=rebind)]


def _finaliser_rebinds(log):
    # One piece from the separator split: the heading split (the first use of `re`) replaces
    # it, and dropping it rebinds re.sub before the heading removal uses `re` again.
    rebind = _sub_rebound(log)
    return lambda text: [Piece(str(text), dropped=rebind)]


@pytest.mark.parametrize("make", [_strip_rebinds, _finaliser_rebinds], ids=["strip", "finaliser"])
def test_a_change_of_re_during_the_call_is_followed_from_then_on(impl, make):
    log = []
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(re, "sub", re.sub)  # restored however the call ends
        result = impl.Storyboard()._parse_text_scenes(Pieces(BOUNDARY_TEXT, make(log)))
    assert result == ["The tide rolls over the old pier.", "Gulls circle the masts at dawn."]
    assert log == ["sub", "sub"]


def test_the_import_takes_none_of_the_interpreters_watcher_slots():
    # Nothing is watched: the dict, type and function watchers that the test API can add get
    # the same slots after the import as before it (the interpreter may keep some of its own).
    pytest.importorskip("_testcapi")
    done = run_python(
        """
        import _testcapi

        def ignore(*args):
            pass

        def added(add, clear, most):
            ids = []
            try:
                while len(ids) < most:
                    ids.append(add())
            except RuntimeError:
                pass
            for watcher in ids:
                clear(watcher)
            return ids

        def free_slots():
            return (
                added(lambda: _testcapi.add_dict_watcher(0), _testcapi.clear_dict_watcher, 8),
                added(lambda: _testcapi.add_type_watcher(0), _testcapi.clear_type_watcher, 8),
                added(lambda: _testcapi.add_func_watcher(ignore), _testcapi.clear_func_watcher, 2),
            )

        before = free_slots()
        import storyboard

        print(before, free_slots())
        """
    )
    before, after = done.stdout.strip().split(") (")
    assert before + ")" == "(" + after
    assert "[0, 1]" in after  # the function watchers got the first slots


# --- text splitting ---------------------------------------------------------------------------

BODY = "the tide rolls over the old pier at dawn"  # no heading, label or separator in it


def split_texts(k):
    """Headings and labels at the very start and the very end of the text, whole texts that
    are one heading, "scene" ending the piece before a heading, and the letters that `re`
    matches to i and s ignoring case."""
    body = f"{BODY} {k}"
    return [
        f"Scene 1: {body}\nScene 2: {body}",
        f"{body} {body}\nScene 12",
        f"{body}\n{body}Scene 3",
        f"{body} {body}\n**Scene 3**",
        f"**Scene 1** {body}\n**Scene 2** {body}",
        f"A preamble that sets the scene**Scene 1** {body}",
        f"A preamble that ends on the word scene\nScene 1: {body}",
        f"A preamble about one {k} scene",
        f"\u017fcene 1: {body}\nScene 2: {body}",
        f"Scene 1: {body}\n\u017fcene 2",
        f"VIDEO: {body}\nAUDIO: {body}",
        f"{body}\nAUDIO: {body}VIDEO:",
        f"{body}\n{body}audio:",
        f"v\u0131deo: {body}\naud\u0130o: {body}",
        f"{body}\n{body}\nV\u0130DEO:",
        f"{body}\n{body}\naud\u0131o:",
        "Scene 7",
        f"Scene 7:{k}",
        f"SCENE 1:\n\t {body}",
        f"**Scene 12**:  {body}\u2003",
        f"Scene 1:{body}\n\n",
    ]


def separator_texts(separator, k):
    body = f"{BODY} {k}"
    return [
        f"{separator}{body}",
        f"{body}{separator}",
        f"{separator}{body}{separator}{body}{separator}",
        f"{body}{separator}{separator}{body}",
        separator,
    ]


def section_texts(k):
    """Pieces of the section split whose raw length is 19 to 22 characters, with whitespace
    at either end or none, so that the 20-character test decides whether the heading removal
    sees them (a piece that short never reaches the result either way)."""
    texts = []
    for raw in (19, 20, 21, 22):
        for pad in ("", " ", "  \n", "\u2003"):
            label_piece = ("VIDEO:" + k + "y" * raw)[: raw - len(pad)] + pad
            preamble = pad + (k + "z" * raw)[: raw - len(pad)]
            texts.append(f"{label_piece}AUDIO: {BODY}")
            texts.append(f"{preamble}VIDEO: {BODY}")
    return texts


@pytest.mark.parametrize("variant", RE_VARIANTS)
@pytest.mark.parametrize("kind", KINDS)
def test_splitting_at_the_ends_of_the_text(variant, kind):
    k = KINDS[kind]
    for text in split_texts(k) + section_texts(k):
        twins_agree(variant, "_parse_text_scenes", text)


@pytest.mark.parametrize("separator", ["|", "||", "#" * 16, "=" * 17, "\u2014", "\U0001f3ac"])
@pytest.mark.parametrize("kind", KINDS)
def test_separators_at_the_ends_of_the_text(impl, analyzer, monkeypatch, separator, kind):
    monkeypatch.setattr(impl, "SCENE_SEPARATOR", separator)
    for text in separator_texts(separator, KINDS[kind]):
        # No piece starts with a heading: the separator split with its 30-character test.
        expected = [s for s in (piece.strip() for piece in text.split(separator)) if len(s) > 30]
        result = analyzer._parse_text_scenes(text)
        assert result == expected, text
        assert_well_formed(result)


# --- metadata ---------------------------------------------------------------------------------


def first_capture(patterns, text):
    for pattern in patterns:
        match = re.search(pattern, text.lower())
        if match:
            return match.group(1).strip()
    return None


@functools.cache
def expected_metadata(text):
    """The location and camera that the patterns capture in `text` (the same for every
    implementation and variant of `re` that the test runs, so found once a text)."""
    return first_capture(LOCATION_PATTERNS, text), first_capture(CAMERA_PATTERNS, text)


# Whitespace runs of one, two and three characters.
RUNS = [" ", "\t", "  ", " \n", "   ", "\t \t"]


def keyword_texts(k):
    """Each keyword at the very start of the text and with its capture running to the very
    end, followed by runs of one to three colons and whitespace that the capture may have to
    give back one character of."""
    texts = []
    for keyword in ("location", "setting", "camera", "shot", "angle"):
        for run in (":", " ", "::", ": ", " :", "\t\n", ":::", ": \n", "  :"):
            for after in ("", ".", k, f"x{k}.", f".{k}", f" {k} "):
                texts += [f"{keyword}{run}{after}", f"{k} the {keyword}{run}{after}"]
    return texts


def in_texts(k, runs=RUNS):
    """The "in" pattern at the very start of the text and ending at its very end, with runs
    of one to three whitespace characters after "the" and before the ending, so that every
    way the pattern backtracks is taken."""
    texts = []
    for lead in ("", f"{k} we begin "):
        for the in ("", "the"):
            for run in runs:
                for body in ("", "x", f"{k}x", "the"):
                    for gap in ("", " ", "\t", "  ", " \n "):
                        for ending in ("where", "as", ",", "ash"):
                            for tail in ("", ".", " x."):
                                texts.append(f"{lead}in {the}{run}{body}{gap}{ending}{tail}")
    return texts


@pytest.mark.parametrize("variant", ["real", "search-replaced", "namespace"])
@pytest.mark.parametrize("kind", KINDS)
def test_metadata_at_the_ends_and_over_every_backtracking_length(impl, variant, kind):
    k = KINDS[kind]
    analyzer = impl.Storyboard()
    wrong = []
    # Through `re` itself the whitespace runs decide nothing of the path: two lengths do.
    runs = RUNS if variant == "real" else [" ", "   "]
    texts = keyword_texts(k) + in_texts(k, runs)
    # What the patterns give, through `re` as it is outside the variant.
    expected_captures = [expected_metadata(text) for text in texts]
    with re_variant(variant, impl):
        for text, expected in zip(texts, expected_captures, strict=True):
            metadata = analyzer.extract_scene_metadata(text)
            assert_well_formed(metadata)
            if (metadata["location"], metadata["camera_movement"]) != expected:
                wrong.append((text, metadata["location"], metadata["camera_movement"], expected))
    assert wrong == []


# --- keyword phrases in grouping -------------------------------------------------------------


class Phrases(list):
    """A list subclass: the scan cannot take it for an unchangeable list."""


class Phrase(str):
    """A str subclass that changes nothing."""


# The phrase lists as the host may give them: an exact list of exact strs (scanned for all its
# phrases at once in 1-byte texts), a list subclass, a list holding a str subclass, a tuple
# (each phrase searched on its own).
KEYWORD_LISTS = {
    "exact-list": list,
    "list-subclass": Phrases,
    "str-subclass-item": lambda phrases: [phrases[0], Phrase(phrases[1])],
    "tuple": tuple,
}

# Lengths on either side of where the searches change method (one character, a pair, short
# needles up to 16 characters, longer ones).
PHRASE_LENGTHS = [1, 2, 3, 15, 16, 17, 21]
LETTERS = "abcdefghijklmnopqrstu"  # the texts around the phrases hold none of these


def phrase_cases(k):
    """A phrase (ASCII, or ending in the kind's character) at the very start of the text, at
    its very end, as the whole text, and cut short by one character at either end."""
    for length in PHRASE_LENGTHS:
        for phrase in dict.fromkeys([LETTERS[:length], LETTERS[: length - 1] + k]):
            for text in (
                f"{phrase} {k} wyz",
                f"vwy {k} {phrase}",
                f"{k}{phrase}",
                phrase,
                f"vwy {k} {phrase[:-1]}",
                f"{phrase[1:]} {k} vwy",
            ):
                yield ["vvvvvvvv", phrase], text


@pytest.mark.parametrize("keywords", KEYWORD_LISTS.values(), ids=KEYWORD_LISTS)
@pytest.mark.parametrize("kind", KINDS)
def test_phrases_at_the_ends_of_the_scene(analyzer, keywords, kind):
    analyzer.camera_angle_keywords = []
    wrong = []
    for phrases, text in phrase_cases(KINDS[kind]):
        analyzer.location_keywords = keywords(phrases)
        expected = [1, 1] if any(phrase in text.lower() for phrase in phrases) else [0, 0]
        groups = analyzer.analyze_scene_connections(["vwy", text])
        if groups != expected:
            wrong.append((phrases, text, groups))
    assert wrong == []


def _replace(position, phrase):
    def change(analyzer):
        analyzer.location_keywords[position] = phrase

    return change


@pytest.mark.parametrize(
    "phrases, change",
    [
        (["same room", "nothing"], _replace(1, "zebra")),
        (["same room", "zebra"], _replace(1, "nothing")),
        (["same room", "nothing"], _replace(0, "zebra")),
    ],
    ids=["phrase-that-matches-put-in", "phrase-that-matches-taken-out", "first-phrase-replaced"],
)
def test_a_phrase_replaced_in_the_same_list_during_the_call(phrases, change):
    # The similarity test of the third scene replaces an item of the very list the scan has
    # seen; the fourth scene must be scanned with the list as it now stands.
    scenes = ["Night street.", "We stay in the same room.", "A red door.", "A zebra crossing."]

    def groups(module, changing):
        analyzer = module.Storyboard()
        analyzer.location_keywords = list(phrases)

        def similar(scene1, scene2):
            if changing:
                change(analyzer)
            return False

        analyzer._scenes_are_similar = similar
        return analyzer.analyze_scene_connections(list(scenes))

    expected = groups(REFERENCE, changing=True)
    assert expected != groups(REFERENCE, changing=False)  # the change decides the last scene
    assert groups(storyboard, changing=True) == expected


# --- words: the word table's key -------------------------------------------------------------

# A word table keys each word by its length and its first and last eight characters; lengths
# on both sides of 8 and 16, where the key stops covering the whole word.
WORD_LENGTHS = [8, 9, 15, 16, 17, 24]
WORD_LETTERS = "abcdefghijklmnopqrstuvwx"  # no phrase of either keyword list among them


def word_pairs():
    """Two words of each length that differ in one position only, each position in turn
    (the middle ones among them), and the word paired with itself."""
    for length in WORD_LENGTHS:
        word = WORD_LETTERS[:length]
        yield word, word
        for at in range(length):
            yield word, word[:at] + "z" + word[at + 1 :]


def word_sets(*scenes):
    return [set(scene.lower().split()) for scene in scenes]


@pytest.mark.parametrize("kind", KINDS)
def test_similarity_of_words_that_differ_in_one_place(analyzer, kind):
    # The kind's character is a word of its own in the first text, and a doubled character of
    # each kind in turn one of the second: the texts share nothing but the words under test.
    k = KINDS[kind]
    wrong = []
    for word1, word2 in word_pairs():
        for other in KINDS.values():
            scene1, scene2 = f"{word1} {k}", f"{other}{other} {word2}"
            words1, words2 = word_sets(scene1, scene2)
            expected = len(words1 & words2) / len(words1 | words2) > 0.3
            if analyzer._scenes_are_similar(scene1, scene2) is not expected:
                wrong.append((scene1, scene2))
    assert wrong == []


SHARED = "one two three four five"  # five shared words: a sixth connects a camera scene


@pytest.mark.parametrize("kind", KINDS)
def test_camera_test_of_words_that_differ_in_one_place(analyzer, kind):
    k = KINDS[kind]
    wrong = []
    for word1, word2 in word_pairs():
        for other in KINDS.values():
            scenes = [f"{SHARED} {word1} {k}", f"Wide shot {SHARED} {other}{other} {word2}"]
            words1, words2 = word_sets(*scenes)
            expected = [1, 1] if len(words1 & words2) > 5 else [0, 0]
            groups = analyzer.analyze_scene_connections(scenes)
            if groups != expected:
                wrong.append((scenes, groups))
    assert wrong == []


@pytest.mark.parametrize("kind", KINDS)
def test_similarity_in_grouping_of_words_that_differ_in_one_place(analyzer, kind):
    # The third scene has no phrase; whether it extends the group of the second is the
    # object's own similarity test, which grouping answers from the words it has found.
    k = KINDS[kind]
    wrong = []
    for word1, word2 in word_pairs():
        for other in KINDS.values():
            scenes = ["vwy", f"same room {word1} {k}", f"{other}{other} {word2} same"]
            words2, words3 = word_sets(*scenes[1:])
            similar = len(words2 & words3) / len(words2 | words3) > 0.3
            expected = [1, 1, 1 if similar else 0]
            groups = analyzer.analyze_scene_connections(scenes)
            if groups != expected:
                wrong.append((scenes, groups))
    assert wrong == []


# --- rendering ---------------------------------------------------------------------------------


class Text(str):
    """A str subclass that changes nothing."""


class Marked(str):
    """Formats itself between guillemets, Latin-1 characters whatever it holds."""

    def __format__(self, spec):
        return f"\xab{str.__str__(self)}\xbb"


def rendering_records(k):
    """Values of the kind in the first field, in the last one, in the scene number, beside
    values of every other kind, in a record that is otherwise ASCII, and as what format()
    makes of a host's value."""
    records = [
        {"scene_number": k},
        {"scene_number": Marked(k)},
        {"scene_number": Marked("")},
        {"video": {"visual_style": k}},
        {"continuity": {"motion_continuity": f"ends on {k}"}},
        {"video": {"visual_style": "Ink"}, "continuity": {"motion_continuity": k}},
        {"audio": {"music_state": k, "music_transition": k + k}},
        {"scene_number": 2, "video": {"description": k}, "audio": {"dialogue": Text(k)}},
        {"continuity": {"group_id": [k]}},
    ]
    for other in KINDS.values():
        records.append({"video": {"visual_style": other, "composition": k}})
        records.append({"video": {"visual_style": k}, "continuity": {"group_id": other}})
    return records


@pytest.mark.parametrize("kind", KINDS)
def test_rendering_strs_of_every_kind(kind):
    for record in rendering_records(KINDS[kind]):
        texts = []
        for module in (storyboard, REFERENCE):
            texts.append(module.Storyboard()._convert_json_to_text_format([record, {}]))
        assert texts[0] == texts[1]
        assert_well_formed(texts[0])
