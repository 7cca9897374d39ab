"""Throughput of the example host over saved results on disk, in results per second: one
process, and process pools of 2 and 4 workers (examples/pool.py), doing the same work: read
each file, decode it (JSON or text), analyse it, keep the compact rows.

    python benchmarks/throughput.py [--count N] [--workers 2 4] [--cores N] [--json]

make bench runs it as a program of its own (`in_fresh_process`), so that the pools are forked
from a small interpreter, as a host's would be, and not from the bench's heap of inputs.

The results are the example host's three saved results (examples/results), copied COUNT times
over into build/bench/results/COUNT (10,000 files by default; they are read once before timing, so
the page cache holds them). Each figure is the best of REPEAT runs over all the files, the runs
of one process and of the pools taking turns; a pool is started, and its workers have imported
`storyboard`, before any run is timed. The rows a
pool gives must equal those of one process. The speed-up of a pool is bounded by the cores the
process may use (os.sched_getaffinity), which the table says; with --cores N the process, and
with it every worker it starts, is held to N of them for the measurement (make bench measures
on all the cores and on two).
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import shutil
import subprocess
import sys
import time
from collections.abc import Iterator
from concurrent.futures import ProcessPoolExecutor
from contextlib import ExitStack, contextmanager
from functools import partial
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
EXAMPLES = ROOT / "examples"
RESULTS = ROOT / "build" / "bench" / "results"
COUNT = 10_000
WORKERS = (2, 4)
REPEAT = 7
# The cores of the second measurement of make bench: a small host's machine.
FEW_CORES = 2

sys.path.insert(0, str(EXAMPLES))
import pool  # noqa: E402


def saved_results(count: int) -> list[str]:
    """`count` result files, the example host's three saved results over and over, in a folder
    of their own (made once)."""
    sources = sorted((EXAMPLES / "results").iterdir())
    directory = RESULTS / str(count)
    paths = []
    for number in range(count):
        source = sources[number % len(sources)]
        target = directory / f"{number:05d}{source.suffix}"
        if not target.exists():
            directory.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, target)
        paths.append(str(target))
    for path in paths:  # into the page cache
        Path(path).read_bytes()
    return paths


def same_rows(analysed: list[pool.Analysed]) -> list[tuple[object, ...]]:
    return [entry[1:] for entry in analysed]  # all but the worker's process id


@contextmanager
def held_to(cores: int | None) -> Iterator[int]:
    """This process held to the first `cores` of the cores it may use (all of them for None),
    until the block ends; gives how many it may use. Processes started in the block inherit
    the set."""
    allowed = sorted(os.sched_getaffinity(0))
    if cores is None or cores >= len(allowed):
        yield len(allowed)
        return
    os.sched_setaffinity(0, allowed[:cores])
    try:
        yield cores
    finally:
        os.sched_setaffinity(0, allowed)


def measure(
    count: int = COUNT, workers=WORKERS, repeat: int = REPEAT, cores: int | None = None, say=print
) -> dict:
    """Results per second of one process and of each pool size, over `count` files, on
    `cores` of the cores this process may use (all of them for None).

    The pools are started first, and the runs interleaved (one process, then each pool, REPEAT
    times over), so that a busy spell of a shared machine weighs on all of them alike; each
    figure is the best of its runs."""
    with held_to(cores) as usable:
        found = _measure(count, workers, repeat, say)
    found["cores"] = usable
    return found


def _measure(count: int, workers, repeat: int, say) -> dict:
    paths = saved_results(count)
    expected = same_rows(pool.analyse_files(paths))
    # The rows to compare with live to the end: out of the garbage collector's sight, so that
    # its passes cost the timed runs only what they make themselves.
    gc.collect()
    gc.freeze()
    chunks = {size: pool.chunk_for(count, size) for size in workers}
    with ExitStack() as stack:
        runs = {1: lambda: pool.analyse_files(paths)}
        for size, chunk in chunks.items():
            executor = stack.enter_context(ProcessPoolExecutor(max_workers=size))
            # Starts every worker (each imports pool and storyboard) before the timing.
            list(executor.map(pool.analyse_files, [paths[:1]] * size * 2))
            runs[size] = lambda executor=executor, chunk=chunk: list(
                pool.in_pool(executor, pool.analyse_files, paths, chunk)
            )
            if same_rows(runs[size]()) != expected:
                raise SystemExit(f"a pool of {size} gave other rows than one process")
        times: dict[int, list[float]] = {size: [] for size in runs}
        for round_ in range(1, repeat + 1):
            say(f"  run {round_} of {repeat}: one process, then pools of {workers}", flush=True)
            for size, run in runs.items():
                start = time.perf_counter()
                run()
                times[size].append(time.perf_counter() - start)
    return {
        "count": count,
        "chunks": chunks,
        "repeat": repeat,
        "rates": {size: count / min(elapsed) for size, elapsed in times.items()},
    }


def in_fresh_process(
    count: int = COUNT, workers=WORKERS, cores: int | None = None, repeat: int = REPEAT
) -> dict:
    """`measure`'s figures, from this program run by the same interpreter in a process of its
    own; its progress lines pass through to stderr."""
    command = [sys.executable, __file__, "--json", "--count", str(count), "--repeat", str(repeat)]
    command += ["--workers", *map(str, workers)]
    if cores is not None:
        command += ["--cores", str(cores)]
    found = json.loads(subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout)
    for key in ("rates", "chunks"):  # JSON's keys are strs
        found[key] = {int(size): value for size, value in found[key].items()}
    return found


def rows(found: dict) -> list[list[str]]:
    alone = found["rates"][1]
    return [
        [
            "one process" if size == 1 else f"pool of {size} workers",
            f"{rate:,.0f}",
            f"{rate / alone:.2f}x",
        ]
        for size, rate in found["rates"].items()
    ]


HEADERS = ["reading, decoding and analysing saved results", "results per second", "speed-up"]


def table(found: dict) -> str:
    lines = [HEADERS, *rows(found)]
    widths = [max(len(line[i]) for line in lines) for i in range(len(HEADERS))]
    return "\n".join(
        "  ".join(cell.ljust(width) for cell, width in zip(line, widths, strict=True))
        for line in lines
    )


def markdown_table(found: dict) -> list[str]:
    return [
        "| " + " | ".join(HEADERS) + " |",
        "|---|---:|---:|",
        *("| " + " | ".join(row) + " |" for row in rows(found)),
    ]


def chunks_said(found: dict) -> str:
    return ", ".join(
        f"{chunk:,} paths a task for {size} workers" for size, chunk in found["chunks"].items()
    )


def markdown(found: dict, few: dict | None = None) -> str:
    """The section docs/benchmarks.md gets: the run on all the cores, and the one held to a few
    of them where there is one."""
    body = [
        "## Throughput over saved results",
        "",
        f"{found['count']:,} saved results on disk (the example host's three, copied over and "
        "over), each read, decoded and analysed, its rows kept: in one process, and in "
        "`examples/pool.py`'s process pools, whose workers take the paths in chunks "
        f"({chunks_said(found)}) and do all of that themselves (benchmarks/throughput.py). Best of "
        f"{found['repeat']} runs each, taking turns; the process could use {found['cores']} "
        "cores.",
        "",
        *markdown_table(found),
    ]
    if few is not None:
        body += [
            "",
            f"The same, the process and its workers held to {few['cores']} of those cores "
            "(os.sched_setaffinity), as on a small host:",
            "",
            *markdown_table(few),
        ]
    return "\n".join(body) + "\n"


def append_to(document: Path, found: dict, few: dict | None = None) -> None:
    document.write_text(document.read_text().rstrip("\n") + "\n\n" + markdown(found, few))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=COUNT, help="saved results (files)")
    parser.add_argument("--workers", type=int, nargs="+", default=WORKERS, help="pool sizes")
    parser.add_argument("--repeat", type=int, default=REPEAT, help="runs of each, the best kept")
    parser.add_argument("--cores", type=int, help="hold the process to this many of its cores")
    parser.add_argument(
        "--json", action="store_true", help="the figures as JSON on stdout, progress on stderr"
    )
    args = parser.parse_args()
    if args.json:
        say = partial(print, file=sys.stderr)
        found = measure(args.count, args.workers, args.repeat, args.cores, say=say)
        print(json.dumps(found))
    else:
        print(table(measure(args.count, args.workers, args.repeat, args.cores)))


if __name__ == "__main__":
    main()
