"""Constants of the example host application.

`storyboard` imports `SCENE_SEPARATOR` from here when it is loaded, so this module has to be
importable as `config.constants` before `storyboard` is imported.
"""

# The line the storyboard service puts between two scenes of a plain-text answer.
SCENE_SEPARATOR = "---SCENE BREAK---"

# Every saved API result is UTF-8 text, whether it holds JSON or free text.
RESULT_ENCODING = "utf-8"

# File suffixes under which the host keeps JSON answers; any other file is free text.
JSON_SUFFIXES = (".json",)

# Length of one generated clip; the service plans every scene for one clip.
SCENE_DURATION_SECONDS = 8
