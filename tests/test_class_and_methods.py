"""The module `storyboard`, its class and the method objects, as the host sees them."""

import copy
import inspect
import json
import pickle
import re
import sys
import types

import pytest

import config.constants
import storyboard
from storyboard import Storyboard

METHODS = {
    "__init__": None,
    "parse_scenes": "Parse the API result to extract individual scenes.",
    "_convert_json_to_text_format": "Convert JSON scene format to text format for compatibility.",
    "_parse_text_scenes": "Parse text format scenes (legacy support).",
    "analyze_scene_connections": "Analyze scenes to identify connected sequences and group them.",
    "_scenes_are_similar": "Simple similarity check based on shared keywords.",
    "extract_scene_metadata": "Extract metadata from a scene for better analysis.",
}


def test_module_globals():
    assert storyboard.__doc__ is None
    own = [name for name in vars(storyboard) if not name.startswith("__")]
    assert own == ["re", "json", "SCENE_SEPARATOR", "Storyboard"]
    assert storyboard.re is sys.modules["re"] is re
    assert storyboard.json is sys.modules["json"] is json
    assert storyboard.SCENE_SEPARATOR is config.constants.SCENE_SEPARATOR
    assert not any(
        isinstance(value, (types.FunctionType, types.BuiltinFunctionType))
        for value in vars(storyboard).values()
    )


def test_the_class():
    assert type(Storyboard) is type
    assert Storyboard.__bases__ == (object,)
    assert Storyboard.__name__ == Storyboard.__qualname__ == "Storyboard"
    assert Storyboard.__module__ == "storyboard"
    assert Storyboard.__doc__ == "Handles scene parsing and analysis for continuity grouping."
    namespace = [name for name in vars(Storyboard) if name not in ("__dict__", "__weakref__")]
    assert namespace == ["__module__", "__doc__", *METHODS]


def test_objects_take_any_attribute_and_the_class_any_subclass():
    analyzer = Storyboard()
    analyzer.anything = 1
    assert vars(analyzer) == {
        "location_keywords": analyzer.location_keywords,
        "camera_angle_keywords": analyzer.camera_angle_keywords,
        "anything": 1,
    }

    class Custom(Storyboard):
        def extract_scene_metadata(self, scene_content):
            return super().extract_scene_metadata(scene_content.upper())

    assert Custom().extract_scene_metadata("location: pier")["location"] == "pier"


@pytest.mark.parametrize("name, doc", METHODS.items())
def test_method_attributes(name, doc):
    function = vars(Storyboard)[name]
    assert function.__name__ == name
    assert function.__qualname__ == f"Storyboard.{name}"
    assert function.__doc__ == doc
    assert function.__module__ == "storyboard"
    assert function.__globals__ is vars(storyboard)
    assert repr(function).startswith(f"<function Storyboard.{name} at 0x")


@pytest.mark.parametrize("name", METHODS)
def test_methods_bind_like_functions_in_a_class_body(name):
    function = vars(Storyboard)[name]
    assert getattr(Storyboard, name) is function  # through the class: the function itself
    analyzer = Storyboard()
    bound = getattr(analyzer, name)
    assert isinstance(bound, types.MethodType)
    assert bound.__func__ is function
    assert bound.__self__ is analyzer
    assert bound == getattr(analyzer, name)


def test_self_is_any_object():
    # The renderers are looked up on whatever self is.
    host = types.SimpleNamespace(_parse_text_scenes=lambda text: ["from the host", text])
    assert Storyboard.parse_scenes(host, "x") == ["from the host", "x"]


@pytest.mark.parametrize("name", METHODS)
def test_signatures(name):
    function = vars(Storyboard)[name]
    parameters = list(inspect.signature(function).parameters)
    assert parameters[0] == "self"
    assert list(inspect.signature(getattr(Storyboard(), name)).parameters) == parameters[1:]
    assert all(
        p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD and p.default is inspect.Parameter.empty
        for p in inspect.signature(function).parameters.values()
    )


def test_signature_of_the_class_and_a_method():
    assert str(inspect.signature(Storyboard)) == "()"
    assert str(inspect.signature(Storyboard.parse_scenes)) == "(self, result_data)"
    assert str(inspect.signature(Storyboard()._scenes_are_similar)) == "(scene1, scene2)"


def test_methods_pickle_and_copy_as_functions_do():
    function = Storyboard.analyze_scene_connections
    assert pickle.loads(pickle.dumps(function)) is function
    assert copy.deepcopy(function) is function


def test_method_names_can_be_changed_as_on_functions():
    function = Storyboard.extract_scene_metadata
    saved = function.__doc__, function.__name__
    try:
        function.__doc__ = "Other text."
        function.__name__ = "renamed"
        assert (function.__doc__, function.__name__) == ("Other text.", "renamed")
        with pytest.raises(TypeError):
            function.__name__ = 3
        with pytest.raises(AttributeError):
            function.__globals__ = {}
    finally:
        function.__doc__, function.__name__ = saved
    with pytest.raises(TypeError):
        type(function)()  # the method type cannot be instantiated from Python


def test_methods_that_call_each_other_in_a_loop_raise_recursion_error():
    analyzer = Storyboard()
    analyzer._parse_text_scenes = analyzer.parse_scenes  # parse_scenes then calls itself
    with pytest.raises(RecursionError):
        analyzer.parse_scenes("some text")
