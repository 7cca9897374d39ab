"""What the tests share: the pure-Python twin, fresh interpreters, the host's sample inputs,
and host objects that record what the analyzer does to them.

Importing it puts the test host (tests/host, whose `config.constants` the modules import) on
sys.path."""

import importlib.util
import os
import re as _re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

HOST = Path(__file__).parent / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))

# The pure-Python rendition of `storyboard`: the oracle of the behaviour tests, the fuzz
# target's twin and the benchmark's yardstick.
REFERENCE = Path(__file__).parent / "reference.py"


def load_reference():
    """The pure-Python rendition of `storyboard`, loaded under its own module name."""
    spec = importlib.util.spec_from_file_location("storyboard_reference", REFERENCE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_python(code: str, *, pythonpath: list[Path] = (HOST,), check: bool = True):
    """Runs `code` in a fresh interpreter and returns the finished process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(map(str, pythonpath)))
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    if check and done.returncode != 0:
        pytest.fail(f"subprocess failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done


# The interpreter's module for sub-interpreters with a GIL of their own: `_interpreters` from
# Python 3.13 on, `_xxsubinterpreters` in 3.12. Its run_string returns None once the code ran
# (3.13 returns a description of an uncaught exception; 3.12 raises it).
SUBINTERPRETERS = "_interpreters" if sys.version_info >= (3, 13) else "_xxsubinterpreters"


# --- what the behaviour holds ---------------------------------------------------------------------

# The analyzer's methods, besides its constructor, in the order the class defines them.
METHODS = (
    "parse_scenes",
    "_convert_json_to_text_format",
    "_parse_text_scenes",
    "analyze_scene_connections",
    "_scenes_are_similar",
    "extract_scene_metadata",
)


class _AskedFor(dict):
    """A section that has every key: each `get` is logged in `asked`, under the section's name,
    and answers a truthy str, so that the rendering asks for every field of the section."""

    def __init__(self, asked, name):
        super().__init__()
        self.asked, self.name = asked, name

    def get(self, key, *default):
        self.asked.setdefault(self.name, []).append(key)
        return "x"

    def __getitem__(self, key):
        return "x"


class _AskedForSections(dict):
    """A record whose every `get` answers a section that logs what it is asked for."""

    def __init__(self, asked):
        super().__init__()
        self.asked = asked

    def get(self, key, *default):
        return _AskedFor(self.asked, key)


class _RecordingRe:
    """Stands in for `re` while the twin is asked for its patterns: records what is searched
    for, and matches every pattern or none."""

    IGNORECASE = _re.IGNORECASE

    def __init__(self, matching):
        self.matching = matching
        self.patterns = []

    def search(self, pattern, text):
        self.patterns.append(pattern)
        return self if self.matching else None

    def group(self, number):
        return "x"


def _the_twin_s_facts():
    """What the behaviour holds, as the pure-Python twin holds it, so that the tests write no
    copy of their own: its keyword lists, the keys of each record section in the order the
    rendering asks for them, and the patterns metadata extraction searches."""
    twin = load_reference()
    analyzer = twin.Storyboard()
    asked = {}
    analyzer._convert_json_to_text_format([_AskedForSections(asked)])
    # Matching nothing, every pattern is tried; matching everything, the first of each kind.
    tried = {}
    for matching in (False, True):
        twin.re = _RecordingRe(matching)
        analyzer.extract_scene_metadata("")
        tried[matching] = twin.re.patterns
    camera = tried[False].index(tried[True][1])
    patterns = tried[False][:camera], tried[False][camera:]
    return analyzer, {name: tuple(keys) for name, keys in asked.items()}, patterns


_twin, RECORD_SECTIONS, (LOCATION_PATTERNS, CAMERA_PATTERNS) = _the_twin_s_facts()

# The two keyword lists every new analyzer object starts with.
LOCATION_KEYWORDS = list(_twin.location_keywords)
CAMERA_ANGLE_KEYWORDS = list(_twin.camera_angle_keywords)

# The sections of a scene record and their fields, in the order the rendering reads them:
# RECORD_SECTIONS, from the twin's rendering above.

# The patterns metadata extraction searches, in the order it tries them: LOCATION_PATTERNS,
# then CAMERA_PATTERNS, from the twin above; the first match of each gives its value.


# --- the host's sample inputs ---------------------------------------------------------------------

# Scenes that take every rule of the grouping: a location phrase opens a group, similarity
# extends it, a camera phrase with six shared words extends it, and the last scene is
# compared and left out.
GROUPED = [
    "Night street in the old harbor town.",
    "We stay in the same room.",
    "We stay in the room, quiet.",
    "Close-up: we stay in the room, quiet. Calm.",
    "Gulls.",
]
TEXT = "Scene 1: The hero walks into the harbor at dawn.\nScene 2: Gulls circle over the quay."
SCENE = "Location: old harbor at dawn. Camera: slow dolly in. We wait in the rain as it falls."


def record(**video):
    """A scene record with a field in each section; `video` adds fields to its video section."""
    return {
        "scene_number": 3,
        "video": {"description": "A fox.", **video},
        "audio": {"music_state": "Soft", "music_transition": "Swells"},
        "continuity": {"group_id": 2},
    }


# --- host objects ---------------------------------------------------------------------------------


class HostError(Exception):
    """Raised by the host's objects in the hostile cases (hostile_cases.py)."""


class Host:
    """What a hostile case gets: the module under test, a fresh exception object of the host's
    and a way to rebind attributes until the run ends."""

    def __init__(self, module, monkeypatch):
        self.module = module
        self.Storyboard = module.Storyboard
        self.error = HostError("from the host")
        self.setattr = monkeypatch.setattr
        self.delattr = monkeypatch.delattr
        self.cleanups = []

    def fail(self, *args, **kwargs):
        raise self.error

    def clean_up(self):
        """Runs what the case asked to run after its call, before the attributes return."""
        for cleanup in self.cleanups:
            cleanup()


class LoggingDict(dict):
    """A dict subclass whose `get` and subscription append what they were asked to `log`."""

    def __init__(self, log, name, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.log = log
        self.name = name

    def get(self, *args, **kwargs):
        self.log.append((self.name, "get", args, kwargs))
        return super().get(*args, **kwargs)

    def __getitem__(self, key):
        self.log.append((self.name, "[]", key))
        return super().__getitem__(key)


class LoggingMapping:
    """A look-alike mapping, not derived from dict, with only `get` and subscription."""

    def __init__(self, log, name, *args, **kwargs):
        self.data = dict(*args, **kwargs)
        self.log = log
        self.name = name

    def get(self, *args, **kwargs):
        self.log.append((self.name, "get", args, kwargs))
        return self.data.get(*args, **kwargs)

    def __getitem__(self, key):
        self.log.append((self.name, "[]", key))
        return self.data[key]


MAPPING_TYPES = [LoggingDict, LoggingMapping]


def logging_record(mapping_type, log, record):
    """`record` rebuilt from `mapping_type`: the record is named "scene", each dict section
    after its key, so that every `get` and subscription lands in `log` in call order."""
    fields = {
        key: mapping_type(log, key, value) if isinstance(value, dict) else value
        for key, value in record.items()
    }
    return mapping_type(log, "scene", fields)


class RecordingRe:
    """Stands in for the module `re`: records every call, then does what `re` does."""

    IGNORECASE = _re.IGNORECASE

    def __init__(self):
        self.calls = []

    def split(self, *args, **kwargs):
        self.calls.append(("split", args, kwargs))
        return _re.split(*args, **kwargs)

    def sub(self, *args, **kwargs):
        self.calls.append(("sub", args, kwargs))
        return _re.sub(*args, **kwargs)

    def search(self, *args, **kwargs):
        self.calls.append(("search", args, kwargs))
        return _re.search(*args, **kwargs)


# --- checks ---------------------------------------------------------------------------------------


def assert_well_formed(value):
    """Checks every str in `value` (a str, or lists, tuples and dicts holding strs, keys
    included): its `isascii()` agrees with its widest character, it is stored as narrowly as
    its characters allow (it equals a copy rebuilt from its code points), and its UTF-8
    encoding is that of the copy and decodes back to it. A str that claims to be ASCII while it
    holds Latin-1 characters compares equal to the right text, but fails here."""
    if isinstance(value, str):
        # The code points as the UTF-32 encoder reads them, by the str's own width. Iterating
        # over a str that wrongly claims to be ASCII may read out of bounds, so it is not done.
        codes = memoryview(value.encode("utf-32-le", "surrogatepass")).cast("I").tolist()
        rebuilt = "".join(map(chr, codes))
        widest = max(codes, default=0)
        assert value.isascii() == (widest < 0x80), (
            f"{rebuilt!r}: isascii() is {value.isascii()}, its widest character U+{widest:04X}"
        )
        assert value == rebuilt, f"{rebuilt!r} is stored wider than its characters need"
        encoded = value.encode("utf-8", "surrogatepass")
        assert encoded == rebuilt.encode("utf-8", "surrogatepass"), f"{rebuilt!r} encodes wrongly"
        assert str(encoded, "utf-8", "surrogatepass") == rebuilt
    elif isinstance(value, dict):
        for key, item in value.items():
            assert_well_formed(key)
            assert_well_formed(item)
    elif isinstance(value, (list, tuple)):
        for item in value:
            assert_well_formed(item)
