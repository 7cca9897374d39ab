"""Scaling out over processes: analyzer objects pickle, and a process pool gets what one
process gets (examples/pool.py)."""

import json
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


def test_a_pool_of_chunks_reports_a_bad_file_as_host_py_does(tmp_path):
    broken = tmp_path / "broken.json"
    broken.write_text('{"scenes": [')
    files = [str(RESULTS[0]), str(broken), *map(str, RESULTS[1:])]

    def run(*command):
        return subprocess.run(
            [sys.executable, *command, *files], capture_output=True, text=True, timeout=120
        )

    alone = run(str(EXAMPLES / "host.py"))
    # One file a task, so that the reports come from both workers and back in order.
    pooled = run(str(EXAMPLES / "pool.py"), "--workers", "2", "--chunk", "1")
    assert (pooled.returncode, alone.returncode) == (1, 1)
    assert pooled.stderr == alone.stderr.replace("host.py:", "pool.py:")
    assert "broken.json: invalid JSON" in pooled.stderr
    rendered = re.sub(r"\n\n\[worker process \d+\]\n", "\n\n", pooled.stdout.split("\n", 1)[1])
    assert rendered.removeprefix("\n\n") == alone.stdout


@pytest.mark.parametrize("program", ["pool.py", "dask_pool.py"])
@pytest.mark.parametrize(
    "option, value",
    [("--chunk", "0"), ("--chunk", "-5"), ("--workers", "0"), ("--chunk", "two")],
)
def test_the_pool_programs_refuse_a_count_below_one(program, option, value):
    # A usage error before any worker starts, not a run that silently analyses nothing.
    if program == "dask_pool.py":
        pytest.importorskip("distributed")
    done = run_example(program, option, value)
    assert done.returncode == 2
    assert done.stdout == ""
    assert f"argument {option}: must be a whole number above 0, not '{value}'" in done.stderr


# In a fresh interpreter: a LocalCluster of two worker processes runs examples/dask_pool.py's
# analysis; each worker has imported `storyboard` and the host's `config.constants` itself.
ON_A_DASK_CLUSTER = """
import json, os, sys

sys.path.insert(0, sys.argv[1])
import dask_pool, pool


def where_the_modules_come_from():
    return os.getpid(), [sys.modules[name].__file__ for name in ("storyboard", "config.constants")]


def main():
    paths = sys.argv[2:]
    with dask_pool.local_cluster(2) as cluster, dask_pool.Client(cluster) as client:
        remote = list(dask_pool.on_cluster(client, pool.analyse_files, paths, chunk=1))
        # The chunks cut for the cluster's workers, as the program does.
        cut = list(dask_pool.on_cluster(client, pool.analyse_files, paths))
        workers = list(client.run(where_the_modules_come_from).values())
    local = pool.analyse_files(paths)
    found = {"here": os.getpid(), "remote": remote, "cut": cut, "local": local}
    print(json.dumps({**found, "workers": workers}))


if __name__ == "__main__":
    main()
"""


@pytest.mark.slow  # a cluster of worker processes takes seconds to start
def test_a_dask_local_cluster_gets_what_one_process_gets():
    pytest.importorskip("distributed")
    paths = [str(path) for path in RESULTS] * 2
    done = subprocess.run(
        [sys.executable, "-W", "error", "-c", ON_A_DASK_CLUSTER, str(EXAMPLES), *paths],
        capture_output=True,
        text=True,
        timeout=180,
    )
    assert done.returncode == 0, done.stderr
    found = json.loads(done.stdout)
    remote, local = found["remote"], found["local"]
    # Everything but the process that made it is the same as analysed in-process.
    assert [entry[1:] for entry in remote] == [entry[1:] for entry in local]
    assert [entry[1:] for entry in found["cut"]] == [entry[1:] for entry in local]
    assert [entry[1] for entry in remote] == paths
    assert all(entry[4] is None for entry in remote)
    assert sum(len(entry[3]) for entry in remote) > 0
    pids = {pid for pid, _ in found["workers"]}
    assert len(pids) == 2
    assert found["here"] not in pids
    assert {entry[0] for entry in remote} <= pids
    for _, (module, constants) in found["workers"]:
        assert Path(constants) == EXAMPLES / "config" / "constants.py"
        assert Path(module).name.startswith("storyboard.")
