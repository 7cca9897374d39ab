"""Example host that fans the analysis of saved API results out over worker processes.

Usage: python examples/pool.py [--workers N] [--chunk N] [--start-method METHOD] FILE [FILE ...]

The extension modules keep their objects in process-wide storage, so they load into one
interpreter per process: a host scales out with processes, not with sub-interpreters. Here a
`concurrent.futures.ProcessPoolExecutor` runs N worker processes, and each task is a chunk of
file paths: the worker reads, decodes and analyses those files itself (`analyse_files`), and
only the compact rows come back, plain tuples of numbers and strs. What dominates the work (the
reading and JSON decoding, then the analysis) so runs in the workers; what crosses between the
processes is a list of paths one way and the rows the other, both cheap to pickle. (Sending the
decoded results to the workers would cost more than analysing them: pickling a result's
nested dicts into a worker takes longer than the 60 to 100 µs of its analysis.)

Every worker imports `storyboard`, and with it the host's `config.constants`, for itself: a
worker started with "spawn" or "forkserver" runs this module's top level, which puts the
host's directory on its path as host.py does. The same `analyse_files` runs on a Dask cluster
(dask_pool.py).

A pool of sub-interpreters in one process (one interpreter per worker thread) cannot load the
modules: the second interpreter's `import storyboard` raises ImportError "Interpreter change
detected - this module can only be loaded into one interpreter per process.".

The output is that of host.py for the same files, each report with the worker process that
analysed it; the exit status is that of host.py too.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import sys
from collections.abc import Iterator, Sequence
from concurrent.futures import Executor, ProcessPoolExecutor
from pathlib import Path
from typing import NamedTuple

# The host's `config` package and host.py sit next to this file. A worker started with "spawn"
# or "forkserver" runs this module's top level again, so it finds them, and `storyboard`, the
# same way.
EXAMPLES_DIR = Path(__file__).resolve().parent
if sys.path[:1] != [str(EXAMPLES_DIR)]:
    sys.path.insert(0, str(EXAMPLES_DIR))

import storyboard  # noqa: E402
from host import Result, ResultError, SceneRow, analyse, load_result, render  # noqa: E402

# Files per task: enough that a task's round trip costs little beside its work.
CHUNK = 32

# One scene as it comes back: number, text, group, location, camera (a SceneRow's fields).
Row = tuple[int, str, int, str | None, str | None]


class Analysed(NamedTuple):
    """What a worker sends back for one file: the worker's process id, the file's path and
    kind of result, and either its rows or the message of the error that stopped it."""

    worker: int
    path: str
    kind: str
    rows: list[Row]
    error: str | None

    def report(self) -> str:
        """host.py's report of the file."""
        rows = [SceneRow(*row) for row in self.rows]
        return render(Result(Path(self.path), self.kind, None), rows)


def analyse_files(paths: Sequence[str]) -> list[Analysed]:
    """What a worker does with one chunk: reads, decodes and analyses each file itself, with
    an analyzer of its own, and returns the compact rows of each, in order."""
    board = storyboard.Storyboard()
    worker = os.getpid()
    analysed = []
    for path in paths:
        try:
            result = load_result(Path(path))
            rows = [
                (row.number, row.text, row.group, row.location, row.camera)
                for row in analyse(board, result)
            ]
        except ResultError as error:
            analysed.append(Analysed(worker, path, "", [], str(error)))
            continue
        analysed.append(Analysed(worker, path, result.kind, rows, None))
    return analysed


def chunks(paths: Sequence[str], size: int = CHUNK) -> Iterator[list[str]]:
    for start in range(0, len(paths), size):
        yield list(paths[start : start + size])


def analyse_in_pool(pool: Executor, paths: Sequence[str], chunk: int = CHUNK) -> Iterator[Analysed]:
    """The files' results, in order, from the workers of `pool`, a chunk of paths a task."""
    for part in pool.map(analyse_files, chunks(paths, chunk)):
        yield from part


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="pool.py", description="Analyse saved storyboard API results in worker processes."
    )
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument(
        "--chunk", type=int, default=CHUNK, help=f"files per task (default {CHUNK})"
    )
    parser.add_argument(
        "--start-method",
        choices=multiprocessing.get_all_start_methods(),
        help="how the workers are started (default: the platform's)",
    )
    parser.add_argument("files", nargs="+", type=Path, metavar="FILE", help="a saved API result")
    args = parser.parse_args(argv)

    context = multiprocessing.get_context(args.start_method)
    print(f"host process {os.getpid()}, {args.workers} worker processes", flush=True)
    status = 0
    with ProcessPoolExecutor(max_workers=args.workers, mp_context=context) as pool:
        for analysed in analyse_in_pool(pool, [str(path) for path in args.files], args.chunk):
            if analysed.error is not None:
                print(f"{parser.prog}: {analysed.error}", file=sys.stderr)
                status = 1
                continue
            print(f"\n\n[worker process {analysed.worker}]\n" + analysed.report(), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
