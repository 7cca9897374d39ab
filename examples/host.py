"""Example host application: analyses saved storyboard API results with `storyboard`.

Usage: python examples/host.py FILE [FILE ...]

Each FILE is one answer of the storyboard service, saved as it arrived: a JSON object with a
"scenes" list of scene records, or free text. For every file the host prints the scene texts
that `Storyboard.parse_scenes` makes of it, then a table with the continuity group of each scene
and the location and camera description found in its text.

Exit status: 0 when every file was analysed, 1 when a file could not be read or analysed (the
other files are still analysed), 2 for a usage error.
"""

from __future__ import annotations

import argparse
import json
import sys
import textwrap
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

# `storyboard` imports SCENE_SEPARATOR from the host's `config.constants` when it is loaded, so
# the host's own `config` package (next to this file) must be importable, and imported, first.
EXAMPLES_DIR = Path(__file__).resolve().parent
if sys.path[:1] != [str(EXAMPLES_DIR)]:
    sys.path.insert(0, str(EXAMPLES_DIR))

import storyboard  # noqa: E402
from config import constants  # noqa: E402

INDENT = "    "
TEXT_WIDTH = 92  # scene text lines are wrapped to this width, continuation lines indented
LOCATION_WIDTH = 28
CAMERA_WIDTH = 40
MISSING = "-"


class ResultError(Exception):
    """A result file that cannot be read, or whose content the analyzer rejects."""


@dataclass(frozen=True)
class Result:
    """One API result as loaded from its file."""

    path: Path
    kind: str  # "JSON" or "text"
    data: object


@dataclass(frozen=True)
class SceneRow:
    """What the analyzer found out about one scene."""

    number: int
    text: str
    group: int
    location: str | None
    camera: str | None


def load_result(path: Path) -> Result:
    """Reads a saved API result: JSON for a JSON suffix or content that looks like a JSON object,
    free text otherwise."""
    try:
        content = path.read_text(encoding=constants.RESULT_ENCODING)
    except OSError as error:
        raise ResultError(f"cannot read {path}: {error.strerror or error}") from error
    except UnicodeDecodeError as error:
        raise ResultError(
            f"cannot read {path}: not {constants.RESULT_ENCODING} text ({error.reason}"
            f" at byte {error.start})"
        ) from error
    is_json_file = path.suffix.lower() in constants.JSON_SUFFIXES
    if is_json_file or content.lstrip().startswith("{"):
        try:
            return Result(path, "JSON", json.loads(content))
        except json.JSONDecodeError as error:
            if is_json_file:
                raise ResultError(f"cannot read {path}: invalid JSON: {error}") from error
    return Result(path, "text", content)


def analyse(board: storyboard.Storyboard, result: Result) -> list[SceneRow]:
    """Runs the analyzer over one result: scene texts, group numbers, metadata."""
    try:
        scenes = board.parse_scenes(result.data)
        groups = board.analyze_scene_connections(scenes)
        metadata = [board.extract_scene_metadata(scene) for scene in scenes]
    except (AttributeError, KeyError, TypeError) as error:
        # A result the service got wrong (a scene record that is not an object, a "scenes"
        # entry that is not a list, ...): report it instead of stopping the whole run.
        raise ResultError(
            f"cannot analyse {result.path}: {type(error).__name__}: {error}"
        ) from error
    return [
        SceneRow(
            number=position,
            text=scene,
            group=group,
            location=record["location"],
            camera=record["camera_movement"],
        )
        for position, (scene, group, record) in enumerate(
            zip(scenes, groups, metadata, strict=True), start=1
        )
    ]


def clip(value: str | None, width: int) -> str:
    """One table cell: whitespace collapsed, cut to `width` characters; None shows as MISSING."""
    if value is None:
        return MISSING
    if not value:
        return '""'
    flat = " ".join(value.split())
    return flat if len(flat) <= width else flat[: width - 3] + "..."


def indent_text(text: str) -> str:
    """A scene text indented under its number, each long line wrapped at word boundaries."""
    lines: list[str] = []
    for line in text.rstrip("\n").splitlines():
        lines += textwrap.wrap(
            line,
            TEXT_WIDTH,
            initial_indent=INDENT,
            subsequent_indent=INDENT + "  ",
            break_long_words=False,
            break_on_hyphens=False,
        ) or [""]
    return "\n".join(lines)


def group_label(group: int) -> str:
    return str(group) if group > 0 else MISSING


def describe_groups(rows: Sequence[SceneRow]) -> str:
    """The continuity groups as ranges of scene numbers, e.g. "1 = scenes 1-3, 2 = scenes 5-6"."""
    members: dict[int, list[int]] = {}
    for row in rows:
        if row.group > 0:
            members.setdefault(row.group, []).append(row.number)
    if not members:
        return "none"
    return ", ".join(
        f"{group} = scenes {numbers[0]}-{numbers[-1]}" for group, numbers in members.items()
    )


def render(result: Result, rows: Sequence[SceneRow]) -> str:
    """The report of one result: heading, numbered scene texts, summary table."""
    heading = f"== {result.path}: {result.kind} result"
    if not rows:
        return f"{heading}, no scenes found =="
    count = len(rows)
    running_time = count * constants.SCENE_DURATION_SECONDS
    lines = [f"{heading}, {count} scene{'s' if count != 1 else ''} (about {running_time} s) =="]
    for row in rows:
        lines += ["", f"[{row.number}]", indent_text(row.text)]
    header = f"{'Scene':>5}  {'Group':>5}  {'Location':<{LOCATION_WIDTH}}  Camera"
    lines += ["", header, "-" * (len(header) - len("Camera") + CAMERA_WIDTH)]
    for row in rows:
        lines.append(
            f"{row.number:>5}  {group_label(row.group):>5}  "
            f"{clip(row.location, LOCATION_WIDTH):<{LOCATION_WIDTH}}  "
            f"{clip(row.camera, CAMERA_WIDTH)}".rstrip()
        )
    lines += ["", f"Continuity groups: {describe_groups(rows)}"]
    return "\n".join(lines)


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="host.py", description="Analyse saved storyboard API results."
    )
    parser.add_argument("files", nargs="+", type=Path, metavar="FILE", help="a saved API result")
    args = parser.parse_args(argv)

    board = storyboard.Storyboard()
    status = 0
    first = True
    for path in args.files:
        try:
            result = load_result(path)
            rows = analyse(board, result)
        except ResultError as error:
            print(f"{parser.prog}: {error}", file=sys.stderr)
            status = 1
            continue
        print(("" if first else "\n\n") + render(result, rows), flush=True)
        first = False
    return status


if __name__ == "__main__":
    sys.exit(main())
