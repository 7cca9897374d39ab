"""Example host that analyses saved API results on a Dask cluster (`dask[distributed]`).

Usage: python examples/dask_pool.py [--scheduler ADDRESS] [--workers N] [--chunk N] FILE ...

The same work as pool.py, on an existing engine: each task is a chunk of file paths, and
`pool.analyse_files` (or `pool.report_files`, which this program runs) runs on a Dask worker,
which reads, decodes and analyses the files itself and sends back only the compact rows. Dask
pickles the function by reference, so each worker imports `pool`, and with it `storyboard` and
the host's `config.constants`, for itself: the workers need the `storyboard-native` distribution
installed and the host's code (this directory) on their path, e.g. started as
`PYTHONPATH=examples dask worker ADDRESS`, with the files at the same paths (a shared file
system). Without --scheduler, a LocalCluster of N worker processes on this machine stands in for
a cluster.

The output is that of pool.py: host.py's report of each file, with the worker that made it.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Iterator, Sequence
from pathlib import Path

from dask.distributed import Client, LocalCluster

EXAMPLES_DIR = Path(__file__).resolve().parent
if sys.path[:1] != [str(EXAMPLES_DIR)]:
    sys.path.insert(0, str(EXAMPLES_DIR))

import pool  # noqa: E402


def on_cluster[T](
    client: Client,
    task: Callable[[Sequence[str]], list[T]],
    paths: Sequence[str],
    chunk: int | None = None,
) -> Iterator[T]:
    """What `task` (pool.analyse_files or pool.report_files) gives for each file, in order,
    from the workers of `client`'s cluster, `chunk` paths a task (by default, the files cut as
    pool.py cuts them for as many tasks at once as the cluster runs now: its workers' threads)."""
    if chunk is None:
        threads = client.nthreads()  # type: ignore[no-untyped-call]
        chunk = pool.chunk_for(len(paths), sum(threads.values()))
    futures = client.map(task, list(pool.chunks(paths, chunk)), pure=False)
    # (distributed's Client, LocalCluster and gather carry no type annotations.)
    for part in client.gather(futures):  # type: ignore[no-untyped-call]
        yield from part


def local_cluster(workers: int) -> LocalCluster:
    """A stand-in for a cluster: `workers` worker processes of one thread each."""
    return LocalCluster(  # type: ignore[no-untyped-call]
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0"
    )


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="dask_pool.py", description="Analyse saved storyboard API results with Dask."
    )
    parser.add_argument("--scheduler", help="the address of a Dask scheduler (tcp://HOST:PORT)")
    parser.add_argument(
        "--workers",
        type=pool.positive_int,
        default=2,
        help="worker processes of a local cluster (default 2)",
    )
    parser.add_argument(
        "--chunk",
        type=pool.positive_int,
        help=f"files per task (default: {pool.TASKS_PER_WORKER} tasks a worker, "
        f"{pool.MIN_CHUNK} to {pool.MAX_CHUNK} files each)",
    )
    parser.add_argument("files", nargs="+", type=Path, metavar="FILE", help="a saved API result")
    args = parser.parse_args(argv)

    paths = [str(path.resolve()) for path in args.files]
    status = 0
    cluster = None if args.scheduler else local_cluster(args.workers)
    with Client(args.scheduler or cluster) as client:  # type: ignore[no-untyped-call]
        for worker, report, error in on_cluster(client, pool.report_files, paths, args.chunk):
            if error is not None:
                print(f"{parser.prog}: {error}", file=sys.stderr)
                status = 1
                continue
            print(f"\n\n[worker process {worker}]\n" + report, flush=True)
    if cluster is not None:
        cluster.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
