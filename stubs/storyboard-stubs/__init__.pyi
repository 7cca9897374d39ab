# Type information for the extension module `storyboard`.
#
# The module binds `re`, `json`, `SCENE_SEPARATOR` (from the host's `config.constants`) and the
# class `Storyboard`. The TypedDicts marked @type_check_only exist only here: a host imports them
# for its annotations under `if typing.TYPE_CHECKING:`.

import json as json
import re as re
from collections.abc import Iterable, Mapping, Sequence
from typing import Any, TypedDict, TypeVar, overload, type_check_only

SCENE_SEPARATOR: str

# What a field of a scene record holds after JSON decoding; every truthy value is rendered
# through format(value, "").
type _FieldValue = str | int | float | bool | list[Any] | dict[str, Any] | None
_ListT = TypeVar("_ListT", bound=list[Any])

@type_check_only
class VideoSection(TypedDict, total=False):
    """The "video" section of a scene record."""

    visual_style: _FieldValue
    description: _FieldValue
    camera_motion: _FieldValue
    lighting: _FieldValue
    color_palette: _FieldValue
    composition: _FieldValue

@type_check_only
class AudioSection(TypedDict, total=False):
    """The "audio" section of a scene record; music_transition is rendered only with a
    truthy music_state."""

    dialogue: _FieldValue
    sound_effects: _FieldValue
    ambiance: _FieldValue
    music_state: _FieldValue
    music_transition: _FieldValue

@type_check_only
class ContinuitySection(TypedDict, total=False):
    """The "continuity" section of a scene record."""

    group_id: _FieldValue
    veo3_frame_reference: _FieldValue
    motion_continuity: _FieldValue

@type_check_only
class SceneRecord(TypedDict, total=False):
    """One element of the "scenes" list of a JSON result. A missing scene_number renders as 1,
    a missing section as an empty one; other keys are ignored."""

    scene_number: _FieldValue
    video: VideoSection
    audio: AudioSection
    continuity: ContinuitySection

@type_check_only
class StoryboardResult(TypedDict):
    """A JSON result: its scene records under "scenes"."""

    scenes: list[SceneRecord]

@type_check_only
class SceneMetadata(TypedDict):
    """What extract_scene_metadata returns; the keys are always present, in this order."""

    location: str | None
    characters: list[Any]
    camera_movement: str | None
    lighting: None
    audio_elements: list[Any]

class Storyboard:
    """Handles scene parsing and analysis for continuity grouping."""

    location_keywords: list[str]
    camera_angle_keywords: list[str]

    def __init__(self) -> None: ...
    @overload
    def parse_scenes(self, result_data: StoryboardResult) -> list[str]:
        """Parse the API result to extract individual scenes."""
    @overload
    def parse_scenes(self, result_data: dict[Any, Any]) -> list[str]:
        """Parse the API result to extract individual scenes."""
    @overload
    def parse_scenes(self, result_data: str) -> list[str]:
        """Parse the API result to extract individual scenes."""
    @overload
    def parse_scenes(self, result_data: _ListT) -> _ListT:
        """Parse the API result to extract individual scenes."""
    @overload
    def parse_scenes(self, result_data: object) -> list[Any]:
        """Parse the API result to extract individual scenes."""
    def _convert_json_to_text_format(
        self, json_scenes: Iterable[SceneRecord | Mapping[str, Any]]
    ) -> list[str]:
        """Convert JSON scene format to text format for compatibility."""
    def _parse_text_scenes(self, result_text: str) -> list[str]:
        """Parse text format scenes (legacy support)."""
    def analyze_scene_connections(self, scenes: Sequence[str] | None) -> list[int]:
        """Analyze scenes to identify connected sequences and group them."""
    def _scenes_are_similar(self, scene1: str, scene2: str) -> bool:
        """Simple similarity check based on shared keywords."""
    def extract_scene_metadata(self, scene_content: str) -> SceneMetadata:
        """Extract metadata from a scene for better analysis."""
