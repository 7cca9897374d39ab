"""`parse_scenes`: which API results go to which renderer, and what comes back."""

import collections
import types

import pytest

EMPTY_SCENE = "**SCENE 1**\n**VIDEO:**\n**AUDIO:**\n**CONTINUITY:**\n"


class Calls:
    """Renderers that record their argument and answer with a token of their own."""

    def __init__(self):
        self.log = []

    def json(self, value):
        self.log.append(("json", value))
        return "json result"

    def text(self, value):
        self.log.append(("text", value))
        return "text result"


def _subclass_with(impl, calls):
    class Spy(impl.Storyboard):
        def _convert_json_to_text_format(self, json_scenes):
            return calls.json(json_scenes)

        def _parse_text_scenes(self, result_text):
            return calls.text(result_text)

    return Spy()


def _instance_with(impl, calls):
    obj = impl.Storyboard()
    obj._convert_json_to_text_format = calls.json
    obj._parse_text_scenes = calls.text
    return obj


@pytest.fixture(params=[_subclass_with, _instance_with], ids=["subclass", "instance"])
def spied(request, impl):
    """An analyzer whose two renderers are replaced, by a subclass or on the object itself."""
    calls = Calls()
    return request.param(impl, calls), calls


class ScenesOnDemand(dict):
    """Claims every key and makes up its value: only its own methods know of "scenes"."""

    def __init__(self, value):
        super().__init__()
        self.value = value
        self.log = []

    def __contains__(self, key):
        self.log.append(("in", key))
        return True

    def __missing__(self, key):
        self.log.append(("missing", key))
        return self.value


class Text(str):
    pass


class Scenes(list):
    pass


def test_dict_with_scenes_is_rendered(analyzer):
    records = [{}, {"scene_number": 2}]
    result = analyzer.parse_scenes({"scenes": records, "title": "ignored"})
    assert result == [EMPTY_SCENE, EMPTY_SCENE.replace("1", "2")]
    assert result == analyzer._convert_json_to_text_format(records)


def test_dict_with_an_empty_scene_list_gives_a_new_empty_list(analyzer):
    records = []
    result = analyzer.parse_scenes({"scenes": records})
    assert result == []
    assert result is not records


@pytest.mark.parametrize(
    "result_data",
    [{"scenes": ["payload"]}, ScenesOnDemand(["payload"])],
    ids=["dict", "dict-subclass"],
)
def test_the_scenes_value_goes_unread_to_the_json_renderer(spied, result_data):
    obj, calls = spied
    assert obj.parse_scenes(result_data) == "json result"
    assert len(calls.log) == 1
    kind, value = calls.log[0]
    assert kind == "json"
    assert value == ["payload"]
    assert value is result_data["scenes"]


def test_a_dict_subclass_is_asked_by_its_own_contains_then_getitem(spied):
    obj, calls = spied
    result_data = ScenesOnDemand("anything")
    assert obj.parse_scenes(result_data) == "json result"
    assert result_data.log == [("in", "scenes"), ("missing", "scenes")]
    assert calls.log == [("json", "anything")]


def test_a_none_scenes_value_is_passed_on_and_fails_in_the_renderer(analyzer):
    with pytest.raises(TypeError, match=r"^'NoneType' object is not iterable$"):
        analyzer.parse_scenes({"scenes": None})


class Denying(dict):
    def __contains__(self, key):
        return False


@pytest.mark.parametrize("result_data", ["", "Scene 1: free text", Text("free text")])
def test_text_goes_to_the_text_splitter(spied, result_data):
    obj, calls = spied
    assert obj.parse_scenes(result_data) == "text result"
    assert len(calls.log) == 1
    assert calls.log[0][0] == "text"
    assert calls.log[0][1] is result_data


@pytest.mark.parametrize("text_type", [str, Text])
def test_text_is_split_into_scenes(analyzer, text_type):
    text = text_type(
        "Scene 1: The hero enters the dark hall alone.\n"
        "Scene 2: The villain waits upstairs in the tower."
    )
    assert analyzer.parse_scenes(text) == [
        "The hero enters the dark hall alone.",
        "The villain waits upstairs in the tower.",
    ]
    assert analyzer.parse_scenes(text_type("")) == []


@pytest.mark.parametrize("list_type", [list, Scenes])
def test_a_list_comes_back_as_the_same_object(spied, list_type):
    obj, calls = spied
    scenes = list_type([None, 3, {"scenes": []}])
    result = obj.parse_scenes(scenes)
    assert result is scenes
    scenes.append("later")
    assert result[-1] == "later"
    assert calls.log == []


def _generator():
    yield "Scene 1: text from a generator is not text."


# Results that give no scenes: dicts without a "scenes" key (as their own containment test
# answers), and anything that is neither a dict, a str nor a list.
NO_SCENES = [
    pytest.param({}, id="empty"),
    pytest.param(
        {"scene": [{}], "Scenes": [{}], "text": "Scene 1: a long enough scene text is here."},
        id="other-keys",
    ),
    pytest.param(Denying(scenes=[{}]), id="contains-says-no"),
    pytest.param(collections.OrderedDict(), id="ordered-dict-without-scenes"),
    *(
        pytest.param(value, id=type(value).__name__)
        for value in [
            None,
            0,
            42,
            3.5,
            ("Scene 1: a tuple of scene texts",),
            b"Scene 1: bytes are not text here",
            bytearray(b"scenes"),
            _generator(),
            types.MappingProxyType({"scenes": [{}]}),
            collections.UserDict({"scenes": [{}]}),
            collections.UserString("Scene 1: not a str subclass"),
            collections.UserList(["a scene"]),
            object(),
        ]
    ),
]


@pytest.mark.parametrize("result_data", NO_SCENES)
def test_a_result_without_scenes_gives_a_new_empty_list(spied, result_data):
    obj, calls = spied
    first, second = obj.parse_scenes(result_data), obj.parse_scenes(result_data)
    assert first == []
    assert type(first) is list
    assert first is not second
    assert calls.log == []


class Boom(Exception):
    pass


class ContainsRaises(dict):
    def __contains__(self, key):
        raise Boom("contains")


class GetitemRaises(dict):
    def __getitem__(self, key):
        raise Boom("getitem")


@pytest.mark.parametrize(
    "result_data, message",
    [(ContainsRaises(scenes=[]), "contains"), (GetitemRaises(scenes=[]), "getitem")],
)
def test_errors_of_a_dict_subclass_escape(analyzer, result_data, message):
    with pytest.raises(Boom, match=f"^{message}$"):
        analyzer.parse_scenes(result_data)


def test_a_subclass_claiming_scenes_without_supplying_them_raises_key_error(analyzer):
    class Claiming(dict):
        def __contains__(self, key):
            return True

    with pytest.raises(KeyError) as caught:
        analyzer.parse_scenes(Claiming())
    assert caught.value.args == ("scenes",)


def test_an_exception_of_the_renderer_escapes_unchanged(impl):
    error = Boom("from the renderer")

    class Failing(impl.Storyboard):
        def _parse_text_scenes(self, result_text):
            raise error

        def _convert_json_to_text_format(self, json_scenes):
            raise error

    for result_data in ("text", {"scenes": []}):
        with pytest.raises(Boom) as caught:
            Failing().parse_scenes(result_data)
        assert caught.value is error


@pytest.mark.parametrize(
    "result_data, name",
    [("text", "_parse_text_scenes"), ({"scenes": []}, "_convert_json_to_text_format")],
)
def test_a_self_without_the_renderer_raises_attribute_error(impl, result_data, name):
    with pytest.raises(AttributeError, match=f"^'object' object has no attribute '{name}'$"):
        impl.Storyboard.parse_scenes(object(), result_data)


def test_any_self_is_accepted_and_only_lists_need_no_renderer(impl):
    scenes = ["a"]
    assert impl.Storyboard.parse_scenes(None, scenes) is scenes
    assert impl.Storyboard.parse_scenes(None, 7) == []
    namespace = types.SimpleNamespace(_parse_text_scenes=lambda text: ("split", text))
    assert impl.Storyboard.parse_scenes(namespace, "x") == ("split", "x")


def test_arguments_may_be_given_by_keyword(impl, analyzer):
    scenes = ["a"]
    assert analyzer.parse_scenes(result_data=scenes) is scenes
    assert impl.Storyboard.parse_scenes(self=analyzer, result_data=scenes) is scenes
    assert impl.Storyboard.parse_scenes(analyzer, result_data={"scenes": [{}]}) == [EMPTY_SCENE]
