"""Scaling out over processes: analyzer objects pickle, and a process pool gets what one
process gets (examples/pool.py)."""

import os
import pickle
import re
import subprocess
import sys
from pathlib import Path

import pytest

from storyboard import Storyboard
from support import GROUPED, SCENE, TEXT

EXAMPLES = Path(__file__).parents[1] / "examples"
RESULTS = sorted((EXAMPLES / "results").iterdir())


class Tuned(Storyboard):
    """A host's own analyzer class, defined at module level as pickle requires."""

    def _scenes_are_similar(self, scene1, scene2):
        return False


def calls(analyzer):
    return (
        analyzer.parse_scenes({"scenes": [{"scene_number": 1}, {"scene_number": 2}]}),
        analyzer.parse_scenes(TEXT),
        analyzer.analyze_scene_connections(GROUPED),
        analyzer.extract_scene_metadata(SCENE),
    )


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("cls", [Storyboard, Tuned])
def test_an_analyzer_pickles_with_its_keyword_lists(cls, protocol):
    analyzer = cls()
    analyzer.location_keywords = [*analyzer.location_keywords, "same harbor"]
    analyzer.camera_angle_keywords = analyzer.camera_angle_keywords[:3]
    analyzer.note = "a host's own attribute"
    copy = pickle.loads(pickle.dumps(analyzer, protocol))
    assert type(copy) is cls
    assert vars(copy) == vars(analyzer)
    assert copy.location_keywords is not analyzer.location_keywords
    assert calls(copy) == calls(analyzer)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_methods_pickle_by_name(protocol):
    # The class's functions come back as themselves; a bound method, bound to a copy.
    function = Storyboard.analyze_scene_connections
    assert pickle.loads(pickle.dumps(function, protocol)) is function
    bound = pickle.loads(pickle.dumps(Storyboard().analyze_scene_connections, protocol))
    assert type(bound.__self__) is Storyboard
    assert bound.__func__ is function
    assert bound(GROUPED) == Storyboard().analyze_scene_connections(GROUPED)


def test_an_analyzer_pickled_here_works_in_a_fresh_process():
    # The other process imports storyboard itself to unpickle the object.
    analyzer = Storyboard()
    analyzer.camera_angle_keywords = ["close-up"]
    unpickle = "import pickle, sys; print(vars(pickle.load(sys.stdin.buffer)))"
    done = subprocess.run(
        [sys.executable, "-c", unpickle],
        input=pickle.dumps(analyzer),
        capture_output=True,
        env=dict(os.environ, PYTHONPATH=str(EXAMPLES)),
        check=True,
    )
    assert done.stdout.decode().strip() == repr(vars(analyzer))


def run_example(program, *args):
    return subprocess.run(
        [sys.executable, str(EXAMPLES / program), *args, *map(str, RESULTS)],
        capture_output=True,
        text=True,
        timeout=120,
    )


@pytest.mark.parametrize("start_method", ["fork", "forkserver", "spawn"])
def test_a_two_process_pool_gets_what_one_process_gets(start_method):
    alone = run_example("host.py")
    pooled = run_example("pool.py", "--workers", "2", "--start-method", start_method)
    assert (pooled.returncode, pooled.stderr) == (0, "")
    heading = re.match(r"host process (\d+), (\d+) worker processes\n", pooled.stdout)
    host, workers = heading.groups()
    assert workers == "2"
    # Each result analysed in a worker process, the output otherwise host.py's.
    used = re.findall(r"\n\n\[worker process (\d+)\]\n", pooled.stdout)
    assert len(used) == len(RESULTS)
    assert host not in used
    assert len(set(used)) <= 2
    rendered = re.sub(r"\n\n\[worker process \d+\]\n", "\n\n", pooled.stdout.split("\n", 1)[1])
    assert rendered.removeprefix("\n\n") == alone.stdout
