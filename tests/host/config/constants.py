"""The host's constants as the test suite provides them to `storyboard`."""

SCENE_SEPARATOR = "---SCENE BREAK---"
