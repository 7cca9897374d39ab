"""The chaos build: a hook at every host-code moment changes what the call walks.

In the chaos build (`make chaos`) every moment at which the contract of the native paths says
host code may run (src/common/host_code.hpp) calls `sys._storyboard_chaos_hook`. The hooks here
find what the current call walks (the lists and dicts in the locals of the Python frame that
made the call, and the analyzers' keyword lists) and change it there:

* `Same` changes storage and identities but no content: each list is filled anew with copies
  of its strs, each dict of str keys rebuilt from copies, each keyword list replaced by a copy.
  The strs and lists let go are freed, so a pointer or length kept across the moment is read
  from freed or changed memory (ASan's to report), and the result must be the twin's;
* `Havoc` clears and grows lists, pops and adds keys, rebinds keyword lists and the module
  global `re`, and starts nested calls; plain Python has no such moments to compare with, so
  the call must end in a well-formed result or an ordinary exception, never in a crash.

The hostile cases (hostile_cases.py) and generated texts (as in test_native_paths.py) run under
both. Skipped unless the installed extension is the chaos build."""

import gc
import random
import re
import sys
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import storyboard
from hostile_cases import CASES
from support import (
    GROUPED,
    SCENE,
    TEXT,
    Host,
    HostError,
    assert_well_formed,
    load_reference,
    record,
)
from test_native_paths import texts

HOOK = "_storyboard_chaos_hook"
KEYWORD_LISTS = ("location_keywords", "camera_angle_keywords")


def is_chaos_build():
    seen = []
    setattr(sys, HOOK, lambda: seen.append(True))
    try:
        storyboard.Storyboard()  # __init__ binds its two lists through attribute stores
    finally:
        delattr(sys, HOOK)
    return bool(seen)


pytestmark = pytest.mark.skipif(
    not is_chaos_build(), reason="the chaos build is not installed (make chaos)"
)


@pytest.fixture(scope="module")
def reference():
    return load_reference()


class Text(str):
    """A str subclass: the analyzer calls its methods, each call a moment."""


def copy(value):
    """A new str equal to an exact str (other objects as they are)."""
    if type(value) is str and len(value) > 1:
        return (value + "\0")[:-1]
    return value


class Chaos:
    """The hook: at each moment, finds what the call walks and changes it (`act`): the exact
    lists and dicts reachable from the calling frame's locals, and the keyword lists of the
    analyzers found there or given."""

    def __init__(self, seed=0, budget=400):
        self.rng = random.Random(seed)
        self.budget = budget
        self.moments = 0
        self.analyzers = []

    def __enter__(self):
        self.saved_re = vars(storyboard).get("re")
        setattr(sys, HOOK, self)
        return self

    def __exit__(self, *exc):
        delattr(sys, HOOK)
        if vars(storyboard).get("re") is not self.saved_re:  # rebound by Havoc
            storyboard.re = self.saved_re

    def __call__(self):
        self.moments += 1
        if self.budget <= 0:
            return
        self.budget -= 1
        lists, dicts = [], []
        analyzers = list(self.analyzers)
        seen = set()

        def walk(value, depth):
            if id(value) in seen or depth > 3:
                return
            seen.add(id(value))
            if isinstance(value, storyboard.Storyboard) and value not in analyzers:
                analyzers.append(value)
            elif type(value) is list:
                lists.append(value)
                for item in value:
                    walk(item, depth + 1)
            elif type(value) is dict:
                dicts.append(value)
                for item in value.values():
                    walk(item, depth + 1)

        # The Python frame that made the call: its locals (a lambda's free variables too).
        frame = sys._getframe(1)
        for value in list(frame.f_locals.values()):
            walk(value, 0)
        for analyzer in analyzers:
            for name in KEYWORD_LISTS:
                walk(vars(analyzer).get(name), 0)
        self.act(lists, dicts, analyzers)


class Same(Chaos):
    """Changes storage and identities, never content."""

    def act(self, lists, dicts, analyzers):
        for items in lists:
            items[:] = [copy(item) for item in items]
        for mapping in dicts:
            if all(type(key) is str for key in mapping):
                pairs = [(copy(key), copy(value)) for key, value in mapping.items()]
                mapping.clear()
                mapping.update(pairs)
        for analyzer in analyzers:
            for name in KEYWORD_LISTS:
                keywords = vars(analyzer).get(name)
                if type(keywords) is list:
                    setattr(analyzer, name, [copy(k) for k in keywords])


GENERAL_RE = types.SimpleNamespace(
    split=re.split, sub=re.sub, search=re.search, IGNORECASE=re.IGNORECASE
)


class Havoc(Chaos):
    """Changes content, bindings and what runs."""

    def act(self, lists, dicts, analyzers):
        rng = self.rng
        move = rng.randrange(9)
        if move == 0 and lists:
            rng.choice(lists).clear()
        elif move == 1 and lists:
            target = rng.choice(lists)
            target.extend([copy(SCENE), "in the hall as", "close-up", *target[:3]])
        elif move == 2 and dicts:
            target = rng.choice(dicts)
            if target:
                target.pop(rng.choice(list(target)), None)
        elif move == 3 and dicts:
            rng.choice(dicts)[rng.choice(["description", "video", "audio", "x"])] = "added"
        elif move == 4 and analyzers:
            setattr(
                rng.choice(analyzers),
                rng.choice(KEYWORD_LISTS),
                rng.choice([[], ["in the", copy("hall")], ["close-up", "wide"] * 20]),
            )
        elif move == 5 and self.saved_re is re:
            storyboard.re = GENERAL_RE if vars(storyboard).get("re") is re else re
        elif move == 6:
            # A nested call, in whatever state the case left the module: any outcome will do.
            nested = storyboard.Storyboard()
            try:
                nested.analyze_scene_connections(list(GROUPED))
                nested.extract_scene_metadata(SCENE)
            except Exception:  # noqa: BLE001 - only its not crashing counts
                pass
        elif move == 7:
            gc.collect()
        # move 8: nothing this time


# --- the hook itself ---------------------------------------------------------------------------


def test_the_hook_keeps_the_exception_and_is_not_reentered():
    """A hook that raises and calls the analyzer itself: its own moments do not call it, its
    exception goes to sys.unraisablehook, and the call's own exception is untouched."""
    calls, unraisable = [], []

    def hook():
        calls.append(True)
        storyboard.Storyboard()  # moments within the hook
        raise RuntimeError("from the hook")

    class Failing(str):
        def lower(self):
            raise HostError("lower")

    saved_unraisable = sys.unraisablehook
    sys.unraisablehook = unraisable.append
    setattr(sys, HOOK, hook)
    try:
        with pytest.raises(HostError, match="lower"):
            storyboard.Storyboard().analyze_scene_connections([Failing("a"), Failing("b")])
    finally:
        delattr(sys, HOOK)
        sys.unraisablehook = saved_unraisable
    assert calls
    assert len(unraisable) == len(calls)
    assert all(isinstance(u.exc_value, RuntimeError) for u in unraisable)


@pytest.mark.parametrize("name", KEYWORD_LISTS)
@pytest.mark.parametrize("wrap", [str, Text], ids=["str", "subclass"])
def test_keyword_lists_replaced_and_emptied_at_alternate_moments(name, wrap):
    """At one moment the keyword list is replaced by a copy (the old one is then released by
    whoever held it last), at the next the list now bound is emptied: a length or item of the
    list taken before a moment and used after it reads what is gone."""
    analyzer = storyboard.Storyboard()
    moments = []

    def hook():
        moments.append(True)
        keywords = getattr(analyzer, name)
        if len(moments) % 2:
            setattr(analyzer, name, [copy(k) for k in keywords] or ["in the", copy("hall")])
        else:
            keywords.clear()

    scenes = [wrap(scene) for scene in GROUPED * 3]
    setattr(sys, HOOK, hook)
    try:
        groups = analyzer.analyze_scene_connections(scenes)
    finally:
        delattr(sys, HOOK)
    assert len(moments) > len(scenes)
    assert len(groups) == len(scenes)
    assert all(type(group) is int for group in groups)


# --- the hostile cases ---------------------------------------------------------------------------


def run_case(function, module, monkeypatch, chaos=None):
    host = Host(module, monkeypatch)
    try:
        call = function(host)
        try:
            if chaos is None:
                return "returned", call()
            with chaos:
                return "returned", call()
        except Exception as error:  # noqa: BLE001 - every outcome is compared
            return "raised", type(error), str(error)
    finally:
        host.clean_up()


@pytest.mark.parametrize("name", CASES)
def test_hostile_cases_end_as_the_twin_does_under_same(name, reference):
    function, compare_message = CASES[name]
    outcomes = []
    for module, chaos in ((storyboard, Same()), (reference, None)):
        with pytest.MonkeyPatch.context() as monkeypatch:
            outcomes.append(run_case(function, module, monkeypatch, chaos))
    native, twin = outcomes
    if not compare_message and native[0] == twin[0] == "raised":
        native, twin = native[:2], twin[:2]
    assert native == twin


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("name", CASES)
def test_hostile_cases_survive_havoc(name, seed):
    function, _ = CASES[name]
    with pytest.MonkeyPatch.context() as monkeypatch:
        outcome = run_case(function, storyboard, monkeypatch, Havoc(seed))
    if outcome[0] == "returned":
        assert_well_formed(outcome[1])
    else:
        assert outcome[1] is not SystemError, outcome


# --- generated texts through every method ------------------------------------------------------


def calls(texts_, wrap):
    """The calls of one example: (method name, argument factory), the arguments made anew for
    each implementation so that the hook's changes stay with one run."""
    first, *rest = texts_ or [""]
    second = rest[0] if rest else SCENE

    def records():
        return [
            record(description=wrap(t), lighting=wrap(first), camera_motion="", group_id=t)
            for t in texts_
        ]

    return [
        ("analyze_scene_connections", lambda: ([wrap(t) for t in texts_],)),
        ("_parse_text_scenes", lambda: (wrap(first + TEXT + second),)),
        ("extract_scene_metadata", lambda: (wrap(first),)),
        ("_scenes_are_similar", lambda: (wrap(first), wrap(second))),
        ("_convert_json_to_text_format", lambda: (records(),)),
        ("parse_scenes", lambda: ({"scenes": records()},)),
    ]


def outcome(module, method, arguments, chaos=None):
    analyzer = module.Storyboard()
    try:
        if chaos is None:
            return "returned", getattr(analyzer, method)(*arguments)
        chaos.analyzers.append(analyzer)
        with chaos:
            return "returned", getattr(analyzer, method)(*arguments)
    except Exception as error:  # noqa: BLE001 - every outcome is compared
        return "raised", type(error), str(error)


@settings(max_examples=60)
@given(st.lists(texts, max_size=6), st.booleans())
def test_generated_calls_match_the_twin_under_same(texts_, subclass):
    reference = load_reference.cached
    wrap = Text if subclass else str
    for method, arguments in calls(texts_, wrap):
        native = outcome(storyboard, method, arguments(), Same())
        twin = outcome(reference, method, arguments())
        assert native == twin, method
        if native[0] == "returned":
            assert_well_formed(native[1])


@settings(max_examples=60)
@given(st.lists(texts, max_size=6), st.booleans(), st.integers(0, 2**16))
def test_generated_calls_survive_havoc(texts_, subclass, seed):
    wrap = Text if subclass else str
    for method, arguments in calls(texts_, wrap):
        result = outcome(storyboard, method, arguments(), Havoc(seed))
        if result[0] == "returned":
            assert_well_formed(result[1])
        else:
            assert result[1] is not SystemError, result


load_reference.cached = load_reference()
