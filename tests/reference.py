"""Pure-Python rendition of the `storyboard` extension module.

The yardstick for benchmarks and differential tests: the same class and methods written as
plain Python, with the same calls on the host's objects in the same order.
"""

import json  # noqa: F401  (a global of the module, as the extension has one)
import re

from config.constants import SCENE_SEPARATOR


class Storyboard:
    """Handles scene parsing and analysis for continuity grouping."""

    def __init__(self):
        self.location_keywords = [
            "same location",
            "same place",
            "same area",
            "same room",
            "same building",
            "continues in",
            "still in",
            "remains in",
            "same scene",
            "same setting",
            "previous frame",
            "continuing from",
            "same environment",
            "same spot",
            "action bridge",
            "seamlessly continuing",
            "match frame",
            "motion continuity",
        ]
        self.camera_angle_keywords = [
            "wide shot",
            "close-up",
            "medium shot",
            "over-shoulder",
            "different angle",
            "reverse shot",
            "cut to",
            "camera moves",
            "camera pans",
            "zoom in",
            "zoom out",
            "tracking shot",
            "dolly",
            "crane shot",
            "aerial view",
            "bird's eye",
            "low angle",
            "high angle",
            "dutch angle",
            "point of view",
            "pov",
        ]

    def parse_scenes(self, result_data):
        """Parse the API result to extract individual scenes."""
        if isinstance(result_data, dict) and "scenes" in result_data:
            # The value is read first, then the method is looked up and called with it.
            scenes = result_data["scenes"]
            return self._convert_json_to_text_format(scenes)
        elif isinstance(result_data, str):
            return self._parse_text_scenes(result_data)
        elif isinstance(result_data, list):
            return result_data
        return []

    def _convert_json_to_text_format(self, json_scenes):
        """Convert JSON scene format to text format for compatibility."""
        text_scenes = []
        for scene in json_scenes:
            scene_text = f"**SCENE {scene.get('scene_number', 1)}**\n"

            video_data = scene.get("video", {})
            scene_text += "**VIDEO:**\n"
            if video_data.get("visual_style"):
                scene_text += f"* **Visual Style:** {video_data['visual_style']}\n"
            if video_data.get("description"):
                scene_text += f"* **Description:** {video_data['description']}\n"
            if video_data.get("camera_motion"):
                scene_text += f"* **Camera Motion:** {video_data['camera_motion']}\n"
            if video_data.get("lighting"):
                scene_text += f"* **Lighting:** {video_data['lighting']}\n"
            if video_data.get("color_palette"):
                scene_text += f"* **Color Palette:** {video_data['color_palette']}\n"
            if video_data.get("composition"):
                scene_text += f"* **Composition:** {video_data['composition']}\n"

            audio_data = scene.get("audio", {})
            scene_text += "**AUDIO:**\n"
            if audio_data.get("dialogue"):
                scene_text += f"* **Dialogue/V.O.:** {audio_data['dialogue']}\n"
            if audio_data.get("sound_effects"):
                scene_text += f"* **Sound Effects (SFX):** {audio_data['sound_effects']}\n"
            if audio_data.get("ambiance"):
                scene_text += f"* **Ambiance:** {audio_data['ambiance']}\n"
            if audio_data.get("music_state"):
                scene_text += f"* **Music:** [**STATE:** {audio_data['music_state']}]"
                if audio_data.get("music_transition"):
                    scene_text += f" [**TRANSITION:** {audio_data['music_transition']}]"
                scene_text += "\n"

            continuity_data = scene.get("continuity", {})
            scene_text += "**CONTINUITY:**\n"
            if continuity_data.get("group_id"):
                scene_text += f"* **Group ID:** {continuity_data['group_id']}\n"
            if continuity_data.get("veo3_frame_reference"):
                scene_text += (
                    f"* **VEO3 FRAME REFERENCE:** {continuity_data['veo3_frame_reference']}\n"
                )
            if continuity_data.get("motion_continuity"):
                scene_text += f"* **MOTION CONTINUITY:** {continuity_data['motion_continuity']}\n"

            text_scenes.append(scene_text)
        return text_scenes

    def _parse_text_scenes(self, result_text):
        """Parse text format scenes (legacy support)."""
        scenes = [s.strip() for s in result_text.split(SCENE_SEPARATOR) if s.strip()]

        if len(scenes) <= 1 and SCENE_SEPARATOR not in result_text:
            potential_scenes = re.split(r"(?im)(?=\*\*Scene \d+|\bScene \d+)", result_text)
            scenes = [s.strip() for s in potential_scenes if s.strip() and "scene" in s.lower()]

            if len(scenes) <= 1:
                potential_scenes = re.split(
                    r"(?im)(?=SCENE \d+|Scene \d+:|VIDEO:|AUDIO:)", result_text
                )
                scenes = [s.strip() for s in potential_scenes if s.strip() and len(s) > 20]

        cleaned_scenes = []
        for scene in scenes:
            scene = re.sub(
                r"^(SCENE \d+:?\s*|Scene \d+:?\s*|\*\*Scene \d+\*\*:?\s*)",
                "",
                scene,
                flags=re.IGNORECASE,
            )
            scene = scene.strip()
            if len(scene) > 30:
                cleaned_scenes.append(scene)
        return cleaned_scenes

    def analyze_scene_connections(self, scenes):
        """Analyze scenes to identify connected sequences and group them."""
        if not scenes:
            return []

        scene_groups = [0] * len(scenes)
        current_group = 1

        for i, scene in enumerate(scenes):
            scene_lower = scene.lower()

            is_connected = False
            for keyword in self.location_keywords:
                if keyword in scene_lower:
                    is_connected = True
                    break

            if not is_connected and i > 0:
                for keyword in self.camera_angle_keywords:
                    if keyword in scene_lower:
                        prev_scene = scenes[i - 1].lower()
                        shared_words = set(scene_lower.split()) & set(prev_scene.split())
                        if len(shared_words) > 5:
                            is_connected = True
                        break

            if is_connected and i > 0:
                if scene_groups[i - 1] > 0:
                    scene_groups[i] = scene_groups[i - 1]
                else:
                    scene_groups[i - 1] = current_group
                    scene_groups[i] = current_group
                    current_group += 1
            elif i > 0 and scene_groups[i - 1] > 0:
                prev_group = scene_groups[i - 1]
                group_scenes = [j for j, g in enumerate(scene_groups[:i]) if g == prev_group]
                if group_scenes and self._scenes_are_similar(scene, scenes[group_scenes[-1]]):
                    scene_groups[i] = prev_group

        return scene_groups

    def _scenes_are_similar(self, scene1, scene2):
        """Simple similarity check based on shared keywords."""
        words1 = set(scene1.lower().split())
        words2 = set(scene2.lower().split())
        shared = words1 & words2
        total = words1 | words2
        if not total:
            return False
        return len(shared) / len(total) > 0.3

    def extract_scene_metadata(self, scene_content):
        """Extract metadata from a scene for better analysis."""
        metadata = {
            "location": None,
            "characters": [],
            "camera_movement": None,
            "lighting": None,
            "audio_elements": [],
        }
        scene_lower = scene_content.lower()

        location_patterns = [
            r"location[:\s]+([^.]+)",
            r"setting[:\s]+([^.]+)",
            r"in (?:the\s+)?([^.]+?)(?:\s+where|\s+as|\s+,)",
        ]
        for pattern in location_patterns:
            match = re.search(pattern, scene_lower)
            if match:
                metadata["location"] = match.group(1).strip()
                break

        camera_patterns = [
            r"camera[:\s]+([^.]+)",
            r"shot[:\s]+([^.]+)",
            r"angle[:\s]+([^.]+)",
        ]
        for pattern in camera_patterns:
            match = re.search(pattern, scene_lower)
            if match:
                metadata["camera_movement"] = match.group(1).strip()
                break

        return metadata
