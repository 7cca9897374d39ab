"""Example host that fans the analysis of saved API results out over worker processes.

Usage: python examples/pool.py [--workers N] [--chunk N] [--start-method METHOD] FILE [FILE ...]

The extension modules keep their objects in process-wide storage, so they load into one
interpreter per process: a host scales out with processes, not with sub-interpreters. Here a
`concurrent.futures.ProcessPoolExecutor` runs N worker processes, and each task is a chunk of
file paths: the worker reads, decodes and analyses those files itself (`analyse_files`), and
only the compact rows come back, plain tuples of numbers and strs (this program has the workers
render host.py's reports too, `report_files`, and prints what comes back). What dominates the
work (the reading and JSON decoding, then the analysis) so runs in the workers; what crosses
between the processes is a list of paths one way and the rows the other, both cheap to pickle.
(Sending the decoded results to the workers would cost more than analysing them: pickling a
result's nested dicts into a worker takes longer than the 60 to 100 µs of its analysis.)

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
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import Executor, ProcessPoolExecutor
from pathlib import Path

# The host's `config` package and host.py sit next to this file. A worker started with "spawn"
# or "forkserver" runs this module's top level again, so it finds them, and `storyboard`, the
# same way.
EXAMPLES_DIR = Path(__file__).resolve().parent
if sys.path[:1] != [str(EXAMPLES_DIR)]:
    sys.path.insert(0, str(EXAMPLES_DIR))

import storyboard  # noqa: E402
from host import ResultError, analyse, load_result, render  # noqa: E402

# How the files are cut into tasks: TASKS_PER_WORKER tasks for each worker, so that a worker
# slowed by a busy neighbour leaves the others little to wait for at the end, and few enough
# that a task's round trip, and the wait of a worker for its next one, cost little beside its
# work (the parent's share of the work falls by a third from 128 files a task to 600); at least
# MIN_CHUNK files a task, and at most MAX_CHUNK, so that the rows of a task stay a small message.
TASKS_PER_WORKER = 8
MIN_CHUNK = 32
MAX_CHUNK = 1024

# What the analysis of one scene comes to: its number, group, location and camera (a SceneRow
# less the scene text, which the host has in its input).
Row = tuple[int, int, str | None, str | None]
# What a worker sends back for one file: its process id, the file's path and kind of result,
# and either the rows of its scenes or the message of the error that stopped it. Plain tuples,
# which pickle and unpickle fast.
Analysed = tuple[int, str, str, list[Row], str | None]
# The same for a file whose report the worker rendered: its process id, host.py's report of the
# file or "", and the error message or None.
Reported = tuple[int, str, str | None]


def analyse_files(paths: Sequence[str]) -> list[Analysed]:
    """What a worker does with one chunk: reads, decodes and analyses each file itself, with
    an analyzer of its own, and returns the compact rows of each, in order."""
    board = storyboard.Storyboard()
    worker = os.getpid()
    analysed: list[Analysed] = []
    for path in paths:
        try:
            result = load_result(Path(path))
            rows = [
                (row.number, row.group, row.location, row.camera) for row in analyse(board, result)
            ]
        except ResultError as error:
            analysed.append((worker, path, "", [], str(error)))
            continue
        analysed.append((worker, path, result.kind, rows, None))
    return analysed


def report_files(paths: Sequence[str]) -> list[Reported]:
    """The same, and the worker renders host.py's report of each file too (the rendering, with
    its text wrapping, takes longer than the analysis)."""
    board = storyboard.Storyboard()
    worker = os.getpid()
    reported: list[Reported] = []
    for path in paths:
        try:
            result = load_result(Path(path))
            reported.append((worker, render(result, analyse(board, result)), None))
        except ResultError as error:
            reported.append((worker, "", str(error)))
    return reported


def chunk_for(count: int, workers: int) -> int:
    """Files per task for `count` files over `workers` workers."""
    return min(MAX_CHUNK, max(MIN_CHUNK, -(-count // (max(workers, 1) * TASKS_PER_WORKER))))


def positive_int(text: str) -> int:
    """An argument that counts something (workers, files a task): a whole number above 0."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number above 0, not {text!r}")
    return value


def chunks(paths: Sequence[str], size: int) -> Iterator[list[str]]:
    for start in range(0, len(paths), size):
        yield list(paths[start : start + size])


def in_pool[T](
    pool: Executor,
    task: Callable[[Sequence[str]], list[T]],
    paths: Sequence[str],
    chunk: int,
) -> Iterator[T]:
    """What `task` gives for each file, in order, from the workers of `pool`, `chunk` paths a
    task."""
    for part in pool.map(task, chunks(paths, chunk)):
        yield from part


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="pool.py", description="Analyse saved storyboard API results in worker processes."
    )
    parser.add_argument(
        "--workers", type=positive_int, default=2, help="worker processes (default 2)"
    )
    parser.add_argument(
        "--chunk",
        type=positive_int,
        help=f"files per task (default: {TASKS_PER_WORKER} tasks a worker, "
        f"{MIN_CHUNK} to {MAX_CHUNK} files each)",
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
        paths = [str(path) for path in args.files]
        chunk = args.chunk if args.chunk is not None else chunk_for(len(paths), args.workers)
        for worker, report, error in in_pool(pool, report_files, paths, chunk):
            if error is not None:
                print(f"{parser.prog}: {error}", file=sys.stderr)
                status = 1
                continue
            print(f"\n\n[worker process {worker}]\n" + report, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
