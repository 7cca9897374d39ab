"""Runs a long command so that it never goes quiet: the lines worth seeing of its output as they
come (pip's steps, scikit-build-core's, ninja's `[n/N]` for each compile and link), a line every
few seconds while it prints none of them (with the last step shown), and its whole output if it
fails.

Usage: python tools/progress_run.py LABEL COMMAND [ARG ...]
       (the Makefile runs `pip install --verbose` of the extensions through it)

tools/build_wheels.py and tools/dist_check.py use `run` from here for their long steps.
"""

from __future__ import annotations

import re
import subprocess
import sys
import threading
import time
from collections.abc import Callable
from pathlib import Path

# A command that prints nothing worth showing for this long gets a line saying it still runs.
QUIET_SECONDS = 8
# The lines of pip's verbose output worth showing: its steps, scikit-build-core's (`*** ...`)
# and ninja's `[n/N]` for each compile and link.
PROGRESS = re.compile(
    r"^\s*(\[\d+/\d+\] |\*\*\* |(Installing build dependencies|Getting requirements"
    r"|Preparing metadata|Building wheel for|Building editable for)[^:]*: (started|finished)"
    r"|Successfully (installed|built) )"
)


def shows_progress(line: str) -> bool:
    return PROGRESS.match(line) is not None


def run(
    *command: str | Path,
    label: str,
    show: Callable[[str], bool] | None = shows_progress,
    **options: object,
) -> subprocess.CompletedProcess[str]:
    """Runs `command`, printing `label: ` and the lines `show` picks as they come (none when it
    is None), and a line whenever it has printed none for QUIET_SECONDS; exits with its whole
    output if it fails, and returns that output (stdout and stderr together) if not."""
    shown = " ".join("'...'" if "\n" in str(part) else str(part) for part in command)
    print(f"{label}: $ {shown}", flush=True)
    started = time.monotonic()
    last_said = [started]  # when a line was last printed, shared with the heartbeat
    step = ["started"]  # the last line shown, which the heartbeat repeats
    process = subprocess.Popen(
        [str(part) for part in command],
        text=True,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        **options,
    )
    finished = threading.Event()

    def heartbeat() -> None:
        while not finished.wait(1):
            now = time.monotonic()
            if now - last_said[0] >= QUIET_SECONDS:
                print(f"{label}: still running ({now - started:.0f} s; {step[0]})", flush=True)
                last_said[0] = now

    beat = threading.Thread(target=heartbeat, daemon=True)
    beat.start()
    assert process.stdout is not None
    lines = []
    for line in process.stdout:
        lines.append(line)
        if show is not None and show(line):
            step[0] = line.strip()
            print(f"{label}: {step[0]}", flush=True)
            last_said[0] = time.monotonic()
    returncode = process.wait()
    finished.set()
    beat.join()
    output = "".join(lines)
    if returncode != 0:
        sys.exit(f"{label}: failed ({returncode}): {shown}\n{output}")
    return subprocess.CompletedProcess(process.args, returncode, output, "")


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    label, *command = sys.argv[1:]
    started = time.monotonic()
    run(*command, label=label)
    print(f"{label}: done in {time.monotonic() - started:.0f} s", flush=True)


if __name__ == "__main__":
    main()
