"""Every fixed pattern string of the extension through `re`, beside the native matcher that
must agree with it, over the boundary texts of test_native_boundaries.

The strings are the extension's own (make_patterns), recorded from the calls it makes on a
namespace standing in for `re`. The native matchers answer while `re` is the real module. For
each text the method's answer with the real module must be its answer with every call made
through `re` with those strings; and each string must decide some of the texts (a split that
cuts, a removal that removes, a search that gives the value), so that none goes unchecked."""

import re

import pytest

import storyboard
from support import load_reference
from test_native_boundaries import KINDS, in_texts, keyword_texts, section_texts, split_texts

REFERENCE = load_reference()


class Through:
    """A namespace standing in for `re`: every call goes to `re` and is recorded with what it
    gave."""

    IGNORECASE = re.IGNORECASE

    def __init__(self):
        self.calls = []

    def _record(self, name, function, args, kwargs):
        result = function(*args, **kwargs)
        text = args[2] if name == "sub" else args[1]
        self.calls.append((name, args[0], text, result))
        return result

    def split(self, *args, **kwargs):
        return self._record("split", re.split, args, kwargs)

    def sub(self, *args, **kwargs):
        return self._record("sub", re.sub, args, kwargs)

    def search(self, *args, **kwargs):
        return self._record("search", re.search, args, kwargs)


def through_re(module, method, argument):
    """The method of `module` called with every `re` call recorded: its result and calls."""
    recording = Through()
    saved = module.re
    module.re = recording
    try:
        return getattr(module.Storyboard(), method)(argument), recording.calls
    finally:
        module.re = saved


def patterns_of(module):
    """The pattern strings `module` passes to `re`: the two splits, the heading removal, and
    the metadata searches in the order they are tried."""
    _, calls = through_re(module, "_parse_text_scenes", "")
    splits = [pattern for _, pattern, _, _ in calls]
    _, calls = through_re(module, "_parse_text_scenes", "Scene 1: a scene long enough to be kept")
    removal = [pattern for name, pattern, _, _ in calls if name == "sub"]
    _, calls = through_re(module, "extract_scene_metadata", "")
    return splits + removal[:1] + [pattern for _, pattern, _, _ in calls]


EXTENSION_PATTERNS = patterns_of(storyboard)


def test_the_extension_passes_the_twin_s_pattern_strings():
    assert len(EXTENSION_PATTERNS) == 9
    assert len(set(EXTENSION_PATTERNS)) == 9
    assert patterns_of(REFERENCE) == EXTENSION_PATTERNS


def decided(name, pattern, text, result):
    """Whether a call's result is one that the pattern decides: a split that cuts, a removal
    that removes, a search that matches."""
    if name == "split":
        return len(result) > 1
    if name == "sub":
        return result != text
    return result is not None


@pytest.mark.parametrize(
    "method, texts",
    [
        ("_parse_text_scenes", lambda k: split_texts(k) + section_texts(k)),
        ("extract_scene_metadata", lambda k: keyword_texts(k) + in_texts(k)),
    ],
    ids=["splitting", "metadata"],
)
def test_each_pattern_through_re_beside_its_native_matcher(method, texts):
    deciding = set()
    wrong = []
    for k in KINDS.values():
        for text in texts(k):
            native = getattr(storyboard.Storyboard(), method)(text)
            general, calls = through_re(storyboard, method, text)
            if native != general:
                wrong.append((text, native, general))
            deciding |= {call[1] for call in calls if decided(*call)}
    assert wrong == []
    used = {
        "_parse_text_scenes": EXTENSION_PATTERNS[:3],
        "extract_scene_metadata": EXTENSION_PATTERNS[3:],
    }[method]
    assert deciding == set(used)
