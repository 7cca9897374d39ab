"""Throughput of the example host over saved results on disk, in results per second: one
process, and process pools of 2 and 4 workers (examples/pool.py), doing the same work: read
each file, decode it (JSON or text), analyse it, keep the compact rows.

    python benchmarks/throughput.py [--count N] [--workers 2 4]   (make bench runs it too)

The results are the example host's three saved results (examples/results), copied COUNT times
over into build/bench/results/COUNT (10,000 files by default; they are read once before timing, so
the page cache holds them). Each figure is the best of REPEAT runs over all the files; a pool
is started, and its workers have imported `storyboard`, before its runs are timed. The rows a
pool gives must equal those of one process. The speed-up of a pool is bounded by the cores the
process may use (os.sched_getaffinity), which the table says.
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
EXAMPLES = ROOT / "examples"
RESULTS = ROOT / "build" / "bench" / "results"
COUNT = 10_000
WORKERS = (2, 4)
REPEAT = 3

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


def best(run, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def measure(count: int = COUNT, workers=WORKERS, repeat: int = REPEAT, say=print) -> dict:
    """Results per second of one process and of each pool size, over `count` files."""
    paths = saved_results(count)
    expected = same_rows(pool.analyse_files(paths))
    say(f"  one process, {count} files", flush=True)
    alone = best(lambda: pool.analyse_files(paths), repeat)
    rates = {1: count / alone}
    for size in workers:
        say(f"  a pool of {size} workers, {count} files", flush=True)
        with ProcessPoolExecutor(max_workers=size) as executor:
            # Starts every worker (each imports pool and storyboard) before the timing.
            list(executor.map(pool.analyse_files, [paths[:1]] * size * 2))
            got = same_rows(list(pool.in_pool(executor, pool.analyse_files, paths)))
            if got != expected:
                raise SystemExit(f"a pool of {size} gave other rows than one process")
            elapsed = best(lambda: list(pool.in_pool(executor, pool.analyse_files, paths)), repeat)
        rates[size] = count / elapsed
    return {
        "count": count,
        "chunk": pool.CHUNK,
        "cores": len(os.sched_getaffinity(0)),
        "rates": rates,
    }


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


def markdown(found: dict) -> str:
    """The section docs/benchmarks.md gets."""
    body = [
        "## Throughput over saved results",
        "",
        f"{found['count']:,} saved results on disk (the example host's three, copied over and "
        "over), each read, decoded and analysed, its rows kept: in one process, and in "
        f"`examples/pool.py`'s process pools, whose workers take {found['chunk']} paths a task "
        "and do all of that themselves (benchmarks/throughput.py). Best of "
        f"{REPEAT} runs; the process could use {found['cores']} cores.",
        "",
        "| " + " | ".join(HEADERS) + " |",
        "|---|---:|---:|",
        *("| " + " | ".join(row) + " |" for row in rows(found)),
    ]
    return "\n".join(body) + "\n"


def append_to(document: Path, found: dict) -> None:
    document.write_text(document.read_text().rstrip("\n") + "\n\n" + markdown(found))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=COUNT, help="saved results (files)")
    parser.add_argument("--workers", type=int, nargs="+", default=WORKERS, help="pool sizes")
    parser.add_argument("--repeat", type=int, default=REPEAT, help="runs of each, the best kept")
    args = parser.parse_args()
    found = measure(args.count, args.workers, args.repeat)
    print(table(found))


if __name__ == "__main__":
    main()
