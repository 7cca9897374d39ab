"""Host objects that fight back.

Every case of hostile_cases.py must end in the interpreter's own exception or in the result
the pure-Python twin gives, never in a crash; an exception raised by a host object must
reach the caller as that very object. Every case runs over the extension and over the twin,
and the two outcomes are compared."""

import pytest

import storyboard
from hostile_cases import CASES, Wide
from support import Host, HostError, load_reference


@pytest.fixture(scope="module")
def reference():
    return load_reference()


def run(function, module, monkeypatch):
    host = Host(module, monkeypatch)
    try:
        call = function(host)
        try:
            return "returned", call()
        except Exception as error:  # noqa: BLE001 - every outcome is compared
            outcome = "raised", type(error), str(error)
            as_raised = not isinstance(error, HostError) or error is host.error
        # The host's exception reaches the caller as the object that was raised.
        assert as_raised
        return outcome
    finally:
        host.clean_up()


@pytest.mark.parametrize("name", CASES)
def test_the_extension_ends_as_its_twin_does(name, reference):
    function, compare_message = CASES[name]
    outcomes = []
    for module in (storyboard, reference):
        with pytest.MonkeyPatch.context() as monkeypatch:
            outcomes.append(run(function, module, monkeypatch))
    native, twin = outcomes
    if not compare_message and native[0] == twin[0] == "raised":
        native, twin = native[:2], twin[:2]
    assert native == twin


# --- the method objects themselves ------------------------------------------------------------

METHOD_HANDLING = {
    "delete-name": (lambda f: delattr(f, "__name__"), TypeError),
    "delete-qualname": (lambda f: delattr(f, "__qualname__"), TypeError),
    "qualname-of-a-str-subclass": (
        lambda f: (setattr(f, "__qualname__", Wide("Q\u263c")), repr(f))[1],
        None,
    ),
    "delete-doc-and-module": (
        lambda f: (delattr(f, "__doc__"), delattr(f, "__module__"), f.__doc__, f.__module__)[2:],
        None,
    ),
    "replace-globals": (lambda f: setattr(f, "__globals__", {}), AttributeError),
    "replace-code": (lambda f: setattr(f, "__code__", None), AttributeError),
    "bind-to-nothing": (lambda f: f.__get__(None, None), TypeError),
    "bind-to-none": (lambda f: f.__get__(None, type(None)), None),
    "bind-to-an-int": (lambda f: f.__get__(5).__self__ == 5 or pytest.fail("not bound"), None),
    "instantiate-the-type": (lambda f: type(f)(), TypeError),
    "referents": (lambda f: len(__import__("gc").get_referents(f)) > 0, None),
}


@pytest.mark.parametrize("handling", METHOD_HANDLING)
@pytest.mark.parametrize(
    "name", ["__init__", "parse_scenes", "_scenes_are_similar", "extract_scene_metadata"]
)
def test_method_objects_survive_odd_handling(name, handling):
    function = vars(storyboard.Storyboard)[name]
    saved = {a: getattr(function, a) for a in ("__name__", "__qualname__", "__doc__", "__module__")}
    act, error = METHOD_HANDLING[handling]
    try:
        if error is None:
            act(function)
        else:
            with pytest.raises(error):
                act(function)
        # The method still works as before, and says what it is.
        assert storyboard.Storyboard().parse_scenes([1]) == [1]
        assert repr(function).startswith("<function ")
    finally:
        for attribute, value in saved.items():
            setattr(function, attribute, value)
