"""The example host, examples/host.py, run as a program on the bundled results and on bad input."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).parents[1] / "examples"
HOST_PROGRAM = EXAMPLES / "host.py"
RESULTS = EXAMPLES / "results"

# What the host reports for each bundled result: the kind, then per scene its group cell, its
# location cell and its camera cell, as the summary table shows them ("-" for none).
BUNDLED = {
    "last_ferry.json": (
        "JSON",
        [
            ("1", "outer harbor", "motion:** slow descending drone move ..."),
            ("1", "-", "motion:** tracking shot following mar..."),
            ("2", "passenger cabin", "motion:** locked-off frame from the c..."),
            ("2", "-", "motion:** close-up on the envelope, s..."),
            ("-", "-", "motion:** handheld, lurching with the..."),
            ("3", "-", "motion:** locked-off long lens, no mo..."),
            ("3", "hallsund", "motion:** crane shot rising over the ..."),
            ("3", "-", "motion:** crane settles to eye level,..."),
        ],
    ),
    "night_market.txt": (
        "text",
        [
            ("1", "a covered night market on...", "wide shot from a footbridge, slow til..."),
            ("1", "market", "medium shot across the counter, steam..."),
            ("2", "a narrow alley behind the...", "handheld, following at shoulder height"),
            ("2", "-", "slow push-in over her shoulder toward..."),
            ("-", "a rooftop garden above th...", "slow orbit around the two of them, th..."),
            ("-", "-", "locked-off frame on the river path, s..."),
        ],
    ),
    "orchard_frost.txt": (
        "text",
        [
            ("1", "an apple orchard on a hil...", "wide, the rows running toward a pale sky"),
            ("1", "-", "close-up on her gloved hands, her bre..."),
            ("2", "-", "low, from the frosted grass as he passes"),
            ("2", "barn", "slow dolly along the shelves of old c..."),
            ("2", "-", "-"),
        ],
    ),
}


def run_host(*args, cwd=None, pythonpath=()):
    """Runs the host program; `pythonpath` goes in front of any PYTHONPATH already set."""
    paths = [str(path) for path in pythonpath]
    if os.environ.get("PYTHONPATH"):
        paths.append(os.environ["PYTHONPATH"])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
    return subprocess.run(
        [sys.executable, *map(str, args)],
        cwd=cwd,
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )


def reports(stdout):
    """The host's output cut into one report per file: {file name: report text}."""
    found = {}
    for chunk in re.split(r"^(?===)", stdout, flags=re.MULTILINE):
        if chunk.strip():
            heading = chunk.splitlines()[0]
            found[Path(heading[3:].split(":")[0]).name] = chunk
    return found


def table(report):
    """The summary table rows of one report: [(scene, group, location, camera), ...]."""
    lines = report.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Scene  Group"))
    rows = []
    for line in lines[start + 2 :]:
        if not line.strip():
            break
        rows.append(tuple(re.split(r" {2,}", line.strip())))
    return rows


def test_every_bundled_result_has_its_expectations():
    assert sorted(path.name for path in RESULTS.iterdir()) == sorted(BUNDLED)


@pytest.fixture(scope="module")
def bundled_output(tmp_path_factory):
    """One run over all bundled results, from a directory other than the project's."""
    done = run_host(HOST_PROGRAM, *sorted(RESULTS.iterdir()), cwd=tmp_path_factory.mktemp("cwd"))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return reports(done.stdout)


@pytest.mark.parametrize("name", sorted(BUNDLED))
def test_bundled_result_report(bundled_output, name):
    kind, expected = BUNDLED[name]
    report = bundled_output[name]
    heading = report.splitlines()[0]
    assert f": {kind} result, {len(expected)} scenes " in heading
    # One numbered block per scene, in order, then the table with the same scenes.
    assert re.findall(r"^\[(\d+)\]$", report, flags=re.MULTILINE) == [
        str(n) for n in range(1, len(expected) + 1)
    ]
    assert table(report) == [(str(n), *row) for n, row in enumerate(expected, start=1)]


def test_scene_texts_are_printed_as_the_analyzer_returns_them(bundled_output):
    ferry = bundled_output["last_ferry.json"]
    assert "[5]\n    **SCENE 5**\n    **VIDEO:**\n" in ferry
    assert "    * **Sound Effects (SFX):** ['Tarp snapping', 'Wave slamming the hull'," in ferry
    # Headings are removed by the analyzer: bold ones after a separator, titled ones in text.
    orchard = bundled_output["orchard_frost.txt"]
    assert "[1]\n    Setting: an apple orchard" in orchard
    assert "**Scene" not in orchard
    assert "SCENE BREAK" not in orchard
    market = bundled_output["night_market.txt"]
    assert "[2]\n    The Dumpling Stall\n    Still in the market" in market
    assert "Title: Lanterns After Rain" not in market


def test_continuity_groups_line(bundled_output):
    assert (
        "Continuity groups: 1 = scenes 1-2, 2 = scenes 3-4, 3 = scenes 6-8"
        in bundled_output["last_ferry.json"]
    )
    assert (
        "Continuity groups: 1 = scenes 1-2, 2 = scenes 3-5" in bundled_output["orchard_frost.txt"]
    )


def test_host_uses_its_own_config_whatever_else_is_on_the_path(tmp_path):
    # A `config` package earlier on PYTHONPATH, and a start through runpy (so that the script's
    # directory is not put on sys.path by the interpreter): the host's own one must still win.
    decoy = tmp_path / "decoy" / "config"
    decoy.mkdir(parents=True)
    (decoy / "__init__.py").write_text("")
    (decoy / "constants.py").write_text("raise ImportError('the decoy config was imported')\n")
    start = (
        "import runpy, sys; sys.argv = sys.argv[1:]; "
        "runpy.run_path(sys.argv[0], run_name='__main__')"
    )
    done = run_host(
        "-c",
        start,
        HOST_PROGRAM,
        RESULTS / "orchard_frost.txt",
        cwd=tmp_path,
        pythonpath=[tmp_path / "decoy"],
    )
    assert done.returncode == 0, done.stderr
    assert ": text result, 5 scenes " in done.stdout


BAD_INPUTS = {
    "missing": (None, "No such file or directory"),
    "directory": ("dir", "Is a directory"),
    "invalid.json": ('{"scenes": [', "invalid JSON"),
    "latin1.txt": (b"Sc\xe8ne 1: caf\xe9 on the corner, early morning light", "not utf-8 text"),
    "null_scenes.json": ('{"scenes": null}', "cannot analyse"),
    "bad_record.json": ('{"scenes": ["a scene record given as a string"]}', "cannot analyse"),
}


@pytest.mark.parametrize("name", sorted(BAD_INPUTS))
def test_bad_file_is_reported_and_the_rest_still_analysed(tmp_path, name):
    content, reason = BAD_INPUTS[name]
    bad = tmp_path / name
    if content == "dir":
        bad.mkdir()
    elif isinstance(content, bytes):
        bad.write_bytes(content)
    elif content is not None:
        bad.write_text(content)
    good = RESULTS / "night_market.txt"
    done = run_host(HOST_PROGRAM, bad, good)
    assert done.returncode == 1
    assert str(bad) in done.stderr
    assert reason in done.stderr
    assert "Traceback" not in done.stderr
    assert list(reports(done.stdout)) == ["night_market.txt"]


@pytest.mark.parametrize(
    "name, content",
    [
        ("no_scenes_key.json", '{"title": "Untitled", "model": "veo3"}'),
        ("empty_scenes.json", '{"scenes": []}'),
        ("too_short.txt", "Scene 1: Dark."),
    ],
)
def test_result_without_scenes(tmp_path, name, content):
    path = tmp_path / name
    path.write_text(content)
    done = run_host(HOST_PROGRAM, path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().endswith("no scenes found ==")
    assert "Scene  Group" not in done.stdout


def test_json_content_without_json_suffix(tmp_path):
    # A JSON answer saved under another name is still decoded; free text starting with "{" that
    # is not JSON stays text.
    saved = tmp_path / "answer.out"
    saved.write_text((RESULTS / "last_ferry.json").read_text())
    brace = tmp_path / "braces.txt"
    brace.write_text("{draft} Location: a lighthouse gallery in high wind, gulls below.")
    done = run_host(HOST_PROGRAM, saved, brace)
    assert done.returncode == 0, done.stderr
    found = reports(done.stdout)
    assert ": JSON result, 8 scenes " in found["answer.out"]
    assert ": text result, 1 scene " in found["braces.txt"]
    assert table(found["braces.txt"])[0][2] == "a lighthouse gallery in h..."


def test_usage_error_without_files():
    done = run_host(HOST_PROGRAM)
    assert done.returncode == 2
    assert "usage: host.py" in done.stderr
