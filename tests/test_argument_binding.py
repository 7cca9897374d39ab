"""How the analyzer's seven methods bind their arguments, and the TypeErrors when they do not."""

import pytest

from storyboard import Storyboard

# Each method with its parameters and arguments that run it to a plain result.
METHODS = {
    "__init__": ((), None),
    "parse_scenes": (("result_data",), ([],)),
    "_convert_json_to_text_format": (("json_scenes",), ([{}],)),
    "_parse_text_scenes": (("result_text",), ("Scene 1: the harbor at dawn, fog over the water",)),
    "analyze_scene_connections": (("scenes",), (["a", "b"],)),
    "_scenes_are_similar": (("scene1", "scene2"), ("red car", "red bus")),
    "extract_scene_metadata": (("scene_content",), ("Location: harbor. Camera: dolly.",)),
}
NAMES = list(METHODS)


def method_and_args(name):
    parameters, args = METHODS[name]
    return getattr(Storyboard, name), ("self", *parameters), args or ()


def plural(n):
    return "argument" if n == 1 else "arguments"


@pytest.mark.parametrize("name", NAMES)
def test_every_way_of_passing_the_arguments_binds_alike(name):
    function, parameters, args = method_and_args(name)
    analyzer = Storyboard()
    expected = function(analyzer, *args)
    by_keyword = dict(zip(parameters, (analyzer, *args), strict=True))
    calls = [
        lambda: getattr(analyzer, name)(*args),  # bound method
        lambda: function(**by_keyword),  # self by keyword too
        lambda: getattr(analyzer, name)(**{p: by_keyword[p] for p in parameters[1:]}),
        lambda: function(analyzer, **{p: by_keyword[p] for p in parameters[1:]}),  # mixed
        lambda: function(*(analyzer, *args)[:1], **{p: by_keyword[p] for p in parameters[1:]}),
        lambda: function(**{p: by_keyword[p] for p in reversed(parameters)}),  # any order
    ]
    for call in calls:
        assert call() == expected


@pytest.mark.parametrize("name", NAMES)
def test_wrong_numbers_of_positional_arguments(name):
    function, parameters, args = method_and_args(name)
    n = len(parameters)
    analyzer = Storyboard()
    full = (analyzer, *args)
    cases = [
        ((), {}, 0),  # no arguments at all
        (full[:-1], {}, n - 1),
        ((*full, "extra"), {}, n + 1),
        # with keywords, a count above the number of parameters
        ((*full, "extra"), {"unknown": 1}, n + 1),
    ]
    for positional, keywords, given in cases:
        message = f"{name}() takes exactly {n} positional {plural(n)} ({given} given)"
        with pytest.raises(TypeError) as raised:
            function(*positional, **keywords)
        assert str(raised.value) == message


@pytest.mark.parametrize("name", [n for n in NAMES if n != "__init__"])
def test_an_unfilled_parameter_reports_its_position(name):
    function, parameters, args = method_and_args(name)
    n = len(parameters)
    analyzer = Storyboard()
    # Only self: the first unfilled parameter is at position 1.
    with pytest.raises(TypeError) as raised:
        function(self=analyzer)
    assert str(raised.value) == f"{name}() takes exactly {n} positional {plural(n)} (1 given)"
    # Everything but the last parameter by keyword: it is reported, not the unknown keyword.
    keywords = dict(zip(parameters[:-1], (analyzer, *args), strict=False))
    with pytest.raises(TypeError) as raised:
        function(**keywords, unknown=1)
    assert str(raised.value) == f"{name}() takes exactly {n} positional {plural(n)} ({n - 1} given)"


def test_the_first_unfilled_parameter_counts_not_the_number_given():
    analyzer = Storyboard()
    with pytest.raises(TypeError) as raised:
        analyzer._scenes_are_similar(scene2="a")
    assert (
        str(raised.value) == "_scenes_are_similar() takes exactly 3 positional arguments (1 given)"
    )
    with pytest.raises(TypeError) as raised:
        Storyboard._scenes_are_similar(scene1="a", scene2="b")
    assert (
        str(raised.value) == "_scenes_are_similar() takes exactly 3 positional arguments (0 given)"
    )


@pytest.mark.parametrize("name", NAMES)
def test_keyword_errors(name):
    function, parameters, args = method_and_args(name)
    analyzer = Storyboard()
    full = (analyzer, *args)
    with pytest.raises(TypeError) as raised:
        function(*full, **{parameters[-1]: "again"})
    assert str(raised.value) == (
        f"{name}() got multiple values for keyword argument '{parameters[-1]}'"
    )
    with pytest.raises(TypeError) as raised:
        function(*full, x=1)
    assert str(raised.value) == f"{name}() got an unexpected keyword argument 'x'"


def test_keywords_that_are_not_strings():
    # Python's call syntax refuses such keywords itself; a C caller can still pass them.
    testcapi = pytest.importorskip("_testcapi")
    analyzer = Storyboard()
    with pytest.raises(TypeError) as raised:
        testcapi.pyobject_vectorcall(Storyboard.parse_scenes, (analyzer, [], 1), (1,))
    assert str(raised.value) == "parse_scenes() keywords must be strings"


def test_a_str_subclass_keyword_matches_by_its_characters():
    class Name(str):
        def __eq__(self, other):
            raise AssertionError("compared with ==")

        __hash__ = str.__hash__

    analyzer = Storyboard()
    assert analyzer.parse_scenes(**{Name("result_data"): [1]}) == [1]


def test_the_documented_examples():
    analyzer = Storyboard()
    expectations = [
        (
            lambda: analyzer.parse_scenes(),
            "parse_scenes() takes exactly 2 positional arguments (1 given)",
        ),
        (lambda: Storyboard(1), "__init__() takes exactly 1 positional argument (2 given)"),
        (lambda: Storyboard(x=1), "__init__() got an unexpected keyword argument 'x'"),
        (
            lambda: analyzer.parse_scenes([], result_data=[]),
            "parse_scenes() got multiple values for keyword argument 'result_data'",
        ),
        (
            lambda: analyzer.extract_scene_metadata("a", "b"),
            "extract_scene_metadata() takes exactly 2 positional arguments (3 given)",
        ),
    ]
    for call, message in expectations:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message


def test_a_wrong_call_runs_no_body():
    class Watched(Storyboard):
        def __setattr__(self, name, value):
            raise AssertionError("the constructor ran")

    with pytest.raises(TypeError, match="takes exactly 1 positional argument"):
        Watched(1)
