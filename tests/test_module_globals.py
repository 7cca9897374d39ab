"""How the methods look up the module globals they use (`re`, `SCENE_SEPARATOR`): in the
module's dict, then in the builtins the methods took when they were made, as a function
defined in the module does. The caller's builtins play no part, and an error raised while the
module's dict is searched escapes as it is."""

import builtins

import pytest

from support import HostError, RecordingRe

LONG = "A scene long enough to be kept as it is."
SCENE = "Location: the old harbor at dawn."


# Each global a method looks up: the method and an argument that makes it use the global, and
# a stand-in for the global that the call can use.
GLOBALS = {
    "SCENE_SEPARATOR": ("_parse_text_scenes", f"{LONG}|{LONG}", lambda: "|"),
    "re": ("extract_scene_metadata", SCENE, RecordingRe),
}


@pytest.fixture
def module_dict(impl):
    """The dict of the module under test, given back as it was, in its order, however the
    test has changed it."""
    saved = dict(vars(impl))
    yield vars(impl)
    vars(impl).clear()
    vars(impl).update(saved)


def call_with_builtins(analyzer, name, own_builtins):
    """The call of GLOBALS[name], made straight from code run with `own_builtins` as its
    builtins (a frame of its own, whose builtins the interpreter reports while it runs)."""
    method, argument, _ = GLOBALS[name]
    namespace = {"__builtins__": own_builtins, "method": getattr(analyzer, method)}
    namespace["argument"] = argument
    exec("result = method(argument)", namespace)
    return namespace["result"]


@pytest.mark.parametrize("name", GLOBALS)
def test_the_caller_s_builtins_do_not_stand_in_for_a_missing_global(analyzer, module_dict, name):
    del module_dict[name]
    own = {name: GLOBALS[name][2]()}
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$"):
        call_with_builtins(analyzer, name, own)
    if name == "re":
        assert own["re"].calls == []


@pytest.mark.parametrize("name", GLOBALS)
def test_the_module_s_builtins_answer_for_a_missing_global_whatever_the_caller_s_are(
    analyzer, module_dict, monkeypatch, name
):
    value = GLOBALS[name][2]()
    del module_dict[name]
    monkeypatch.setattr(builtins, name, value, raising=False)
    result = call_with_builtins(analyzer, name, {})
    if name == "re":
        assert result["location"] == "the old harbor at dawn"
        # The three location patterns until the first matches, then the three camera ones.
        assert [call for call, *_ in value.calls] == ["search"] * 4
    else:
        assert result == [LONG, LONG]


def test_the_methods_keep_the_builtins_of_their_module(impl):
    # As a function's: the builtins of the module, never those of a caller.
    for name in ("parse_scenes", "_parse_text_scenes", "extract_scene_metadata"):
        assert getattr(impl.Storyboard, name).__builtins__ is vars(builtins)


class CollidingKey:
    """A key of the module's dict with the hash of a global's name, whose comparison raises
    once armed: the dict lookup of the name reaches its __eq__."""

    def __init__(self, name):
        self.name = name
        self.armed = False
        self.error = HostError("compared")

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        if self.armed:
            raise self.error
        return self is other


@pytest.mark.parametrize("bound", [False, True], ids=["global-missing", "global-bound-after"])
@pytest.mark.parametrize("name", GLOBALS)
def test_an_error_of_the_module_dict_lookup_escapes(
    analyzer, module_dict, monkeypatch, name, bound
):
    # Missing: the name's lookup meets the key and nothing else. Bound after the key: the key
    # stands first on the name's probe sequence, so the lookup compares it before it finds the
    # name. Either way the lookup fails as plain Python's does, with the key's error, and
    # never goes on to the builtins (where a stand-in waits) or to NameError.
    method, argument, stand_in = GLOBALS[name]
    key = CollidingKey(name)
    value = module_dict.pop(name)
    module_dict[key] = None
    if bound:
        module_dict[name] = value
    monkeypatch.setattr(builtins, name, stand_in(), raising=False)
    key.armed = True
    try:
        with pytest.raises(HostError) as raised:
            getattr(analyzer, method)(argument)
        assert raised.value is key.error
    finally:
        key.armed = False
