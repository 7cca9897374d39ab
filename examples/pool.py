"""Example host that fans the analysis of saved API results out over worker processes.

Usage: python examples/pool.py [--workers N] [--start-method METHOD] FILE [FILE ...]

The extension modules keep their objects in process-wide storage, so they load into one
interpreter per process: a host scales out with processes, not with sub-interpreters. Here a
`concurrent.futures.ProcessPoolExecutor` runs the analysis of each file in one of N worker
processes (any engine that runs Python worker processes works the same way). The host makes
one analyzer and sends it along with every file: a `Storyboard` object pickles like any
object of a module-level class (its class by name, its two keyword lists by value), and every
worker imports `storyboard` once, for itself. What comes back is plain data (the host's rows),
pickled in turn.

A pool of sub-interpreters in one process (one interpreter per worker thread) cannot load the
modules: the second interpreter's `import storyboard` raises ImportError "Interpreter change
detected - this module can only be loaded into one interpreter per process.".

The output is that of host.py for the same files, each with the worker process that analysed
it; the exit status is that of host.py too.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import sys
from collections.abc import Sequence
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

# The host's `config` package and host.py sit next to this file. A worker started with "spawn"
# or "forkserver" runs this module's top level again, so it finds them, and `storyboard`, the
# same way.
EXAMPLES_DIR = Path(__file__).resolve().parent
if sys.path[:1] != [str(EXAMPLES_DIR)]:
    sys.path.insert(0, str(EXAMPLES_DIR))

import storyboard  # noqa: E402
from host import Result, ResultError, SceneRow, analyse, load_result, render  # noqa: E402


def analyse_in_worker(board: storyboard.Storyboard, result: Result) -> tuple[int, list[SceneRow]]:
    """What a worker does for one file: the host's analysis, with the worker's process id."""
    return os.getpid(), analyse(board, result)


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="pool.py", description="Analyse saved storyboard API results in worker processes."
    )
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument(
        "--start-method",
        choices=multiprocessing.get_all_start_methods(),
        help="how the workers are started (default: the platform's)",
    )
    parser.add_argument("files", nargs="+", type=Path, metavar="FILE", help="a saved API result")
    args = parser.parse_args(argv)

    status = 0
    results = []
    for path in args.files:
        try:
            results.append(load_result(path))
        except ResultError as error:
            print(f"{parser.prog}: {error}", file=sys.stderr)
            status = 1

    board = storyboard.Storyboard()
    context = multiprocessing.get_context(args.start_method)
    print(f"host process {os.getpid()}, {args.workers} worker processes", flush=True)
    with ProcessPoolExecutor(max_workers=args.workers, mp_context=context) as pool:
        # One task per file; the analyzer travels, pickled, with each of them.
        futures = [pool.submit(analyse_in_worker, board, result) for result in results]
        for result, future in zip(results, futures, strict=True):
            try:
                worker, rows = future.result()
            except ResultError as error:
                print(f"{parser.prog}: {error}", file=sys.stderr)
                status = 1
                continue
            print(f"\n\n[worker process {worker}]\n" + render(result, rows), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
