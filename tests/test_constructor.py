"""The analyzer's constructor: its two keyword lists and how it assigns them."""

import sys
import types

import pytest

from support import CAMERA_ANGLE_KEYWORDS, LOCATION_KEYWORDS


def test_keyword_lists_hold_the_phrases_in_order(analyzer):
    assert type(analyzer.location_keywords) is list
    assert type(analyzer.camera_angle_keywords) is list
    assert analyzer.location_keywords == LOCATION_KEYWORDS
    assert analyzer.camera_angle_keywords == CAMERA_ANGLE_KEYWORDS
    assert all(type(p) is str for p in LOCATION_KEYWORDS + CAMERA_ANGLE_KEYWORDS)
    # The lists are the object's own data, not the class's.
    assert vars(analyzer) == {
        "location_keywords": LOCATION_KEYWORDS,
        "camera_angle_keywords": CAMERA_ANGLE_KEYWORDS,
    }
    assert not hasattr(type(analyzer), "location_keywords")
    assert not hasattr(type(analyzer), "camera_angle_keywords")


def test_the_phrase_lists_taken_from_the_twin():
    # LOCATION_KEYWORDS and CAMERA_ANGLE_KEYWORDS are the twin's own lists (support.py), so
    # the tests above compare the extension with the twin; this pins the twin's.
    assert (len(LOCATION_KEYWORDS), len(CAMERA_ANGLE_KEYWORDS)) == (18, 21)
    assert LOCATION_KEYWORDS[::17] == ["same location", "motion continuity"]
    assert CAMERA_ANGLE_KEYWORDS[::20] == ["wide shot", "pov"]
    phrases = LOCATION_KEYWORDS + CAMERA_ANGLE_KEYWORDS
    assert len(set(phrases)) == len(phrases)
    assert all(phrase == phrase.lower() for phrase in phrases)


def test_every_object_gets_lists_of_its_own(impl):
    first, second = impl.Storyboard(), impl.Storyboard()
    assert first.location_keywords is not second.location_keywords
    assert first.camera_angle_keywords is not second.camera_angle_keywords
    first.location_keywords.append("meanwhile")
    first.camera_angle_keywords.clear()
    assert second.location_keywords == LOCATION_KEYWORDS
    assert second.camera_angle_keywords == CAMERA_ANGLE_KEYWORDS
    assert impl.Storyboard().location_keywords == LOCATION_KEYWORDS


def test_a_second_init_replaces_both_lists(analyzer):
    old_location, old_camera = analyzer.location_keywords, analyzer.camera_angle_keywords
    old_location.append("meanwhile")
    analyzer.camera_angle_keywords = "replaced"

    assert analyzer.__init__() is None

    assert analyzer.location_keywords is not old_location
    assert analyzer.location_keywords == LOCATION_KEYWORDS
    assert analyzer.camera_angle_keywords == CAMERA_ANGLE_KEYWORDS
    assert analyzer.camera_angle_keywords is not old_camera
    assert old_location[-1] == "meanwhile"  # the old list itself is left alone


def test_assignments_go_through_the_objects_own_setattr(impl):
    assigned = []

    class Recording(impl.Storyboard):
        def __setattr__(self, name, value):
            assigned.append((name, type(value), list(value)))
            super().__setattr__(name, value)

    obj = Recording()
    assert assigned == [
        ("location_keywords", list, LOCATION_KEYWORDS),
        ("camera_angle_keywords", list, CAMERA_ANGLE_KEYWORDS),
    ]
    assert obj.location_keywords == LOCATION_KEYWORDS


def test_setattr_may_store_something_else(impl):
    class Tupled(impl.Storyboard):
        def __setattr__(self, name, value):
            super().__setattr__(name, tuple(value))

    obj = Tupled()
    assert obj.location_keywords == tuple(LOCATION_KEYWORDS)
    assert obj.camera_angle_keywords == tuple(CAMERA_ANGLE_KEYWORDS)


class Refused(Exception):
    pass


@pytest.mark.parametrize(
    "refused, expected_assigned",
    [
        ("location_keywords", ["location_keywords"]),
        ("camera_angle_keywords", ["location_keywords", "camera_angle_keywords"]),
    ],
)
def test_a_refused_assignment_escapes_and_ends_the_constructor(impl, refused, expected_assigned):
    assigned = []

    class Refusing(impl.Storyboard):
        def __setattr__(self, name, value):
            assigned.append(name)
            if name == refused:
                raise Refused(name)
            super().__setattr__(name, value)

    with pytest.raises(Refused) as caught:
        Refusing()
    assert caught.value.args == (refused,)
    # A failure of the first assignment means the second list is never assigned.
    assert assigned == expected_assigned


def test_any_object_can_be_initialised_through_the_class(impl):
    target = types.SimpleNamespace()
    assert impl.Storyboard.__init__(target) is None
    assert target.location_keywords == LOCATION_KEYWORDS
    assert target.camera_angle_keywords == CAMERA_ANGLE_KEYWORDS


def test_an_object_without_attribute_storage_refuses_the_first_list(impl):
    # The message is the interpreter's own, for setting an attribute; Python 3.13 added its
    # last words.
    message = "^'object' object has no attribute 'location_keywords'"
    if sys.version_info >= (3, 13):
        message += " and no __dict__ for setting new attributes"
    message += "$"
    with pytest.raises(AttributeError, match=message):
        impl.Storyboard.__init__(object())
