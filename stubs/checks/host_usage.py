"""What a type checker infers from the stubs for typical host code.

`make typecheck` runs mypy --strict over this file: each assert_type states the type that a
call is declared to return, so a stub that loses precision (or a wrong overload) fails the
check. It is not meant to be run.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, assert_type

import genres
import moodboard
import storyboard

if TYPE_CHECKING:
    from storyboard import SceneMetadata, SceneRecord, StoryboardResult


def parse(board: storyboard.Storyboard, decoded: object, texts: list[str]) -> None:
    record: SceneRecord = {
        "scene_number": 3,
        "video": {"description": "A red fox crosses a snowy field at dawn."},
        "audio": {"music_state": "Soft piano", "sound_effects": ["Wind", "Snow"]},
        "continuity": {"group_id": 2},
    }
    result: StoryboardResult = {"scenes": [record]}
    assert_type(board.parse_scenes(result), list[str])
    assert_type(board.parse_scenes({"scenes": [{"scene_number": 1}]}), list[str])
    assert_type(board.parse_scenes("Scene 1: the harbor at dawn"), list[str])
    assert_type(board.parse_scenes(texts), list[str])
    assert_type(board.parse_scenes([1, 2]), list[int])
    assert_type(board.parse_scenes(decoded), list[Any])
    assert_type(board.parse_scenes(None), list[Any])
    assert_type(board._convert_json_to_text_format([record, {"video": {}}]), list[str])
    assert_type(board._parse_text_scenes("text"), list[str])


def analyse(board: storyboard.Storyboard, scenes: list[str]) -> None:
    assert_type(board.analyze_scene_connections(scenes), list[int])
    assert_type(board.analyze_scene_connections(("a", "b")), list[int])
    assert_type(board.analyze_scene_connections(None), list[int])
    assert_type(board._scenes_are_similar("red car", "red bus"), bool)
    metadata: SceneMetadata = board.extract_scene_metadata("Location: Old Harbor at dawn.")
    assert_type(metadata["location"], str | None)
    assert_type(metadata["camera_movement"], str | None)
    assert_type(metadata["lighting"], None)
    assert_type(metadata["characters"], list[Any])
    assert_type(metadata["audio_elements"], list[Any])
    assert_type(board.location_keywords, list[str])
    assert_type(board.camera_angle_keywords, list[str])


def catalogues() -> None:
    assert_type(storyboard.SCENE_SEPARATOR, str)
    assert_type(genres.MOVIE_GENRES, list[str])
    assert_type(genres.ANIMATION_GENRES, list[str])
    assert_type(moodboard.OUTPUT_TYPES, dict[str, str])


def misuse(board: storyboard.Storyboard) -> None:
    # Calls the stubs reject; mypy reports an unused ignore if one of them were accepted.
    board.extract_scene_metadata(None)  # type: ignore[arg-type]
    board._scenes_are_similar("only one")  # type: ignore[call-arg]
    board.analyze_scene_connections([None])  # type: ignore[list-item]
    storyboard.Storyboard(1)  # type: ignore[call-arg]
