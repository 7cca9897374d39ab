"""Every code block of README.md runs here and does what the README says of it.

Each block is taken by what its text shows: a Python block followed by "prints" and a text
block must print that text; one whose traceback follows must fail with it; one whose lines say
their values in comments (`expr  # value`) must give those values; the block the README quotes
from the example host's config must be in that file; the Dask recipe runs against a local
cluster in place of the scheduler it names; a shell block's `make` commands must be targets of
the Makefile and its `.venv/bin/python` commands must run. A block that fits none of these
fails the test of its own, so that a new block gets its test."""

import ast
import glob
import os
import re
import shlex
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[1]
README = (ROOT / "README.md").read_text()
BLOCK = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)
# The file name the README gives the failing host of its error example.
ERROR_EXAMPLE_PATH = "/tmp/host/record_error.py"
# The scheduler the Dask recipe points at, replaced here by a LocalCluster's.
SCHEDULER = re.compile(r'Client\("(tcp://[^"]+)"\)')


def blocks():
    """(language, code, the text after the block up to the next one, the next block's language
    and code, the line it starts on), for each block that is not the output of the one before
    it (a text block after a Python block)."""
    found = list(BLOCK.finditer(README))
    for index, match in enumerate(found):
        if match.group(1) == "text" and index > 0 and found[index - 1].group(1) == "python":
            continue
        following = found[index + 1] if index + 1 < len(found) else None
        between = README[match.end() : following.start() if following else len(README)]
        yield (
            match.group(1),
            match.group(2),
            between,
            following.groups() if following else None,
            README.count("\n", 0, match.start()) + 1,
        )


def python(code, cwd=ROOT, **options):
    """Runs `code` in a fresh interpreter from the top of the work tree, as the README says."""
    return subprocess.run(
        [sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True, timeout=120,
        **options,
    )  # fmt: skip


def check_prints(code, output):
    done = python(code)
    assert done.stderr == ""
    assert done.stdout == output


def check_traceback(code, traceback, tmp_path):
    script = tmp_path / "record_error.py"
    script.write_text(code)
    # Without the carets under the failing expression: 3.13 draws them where 3.12, whose
    # traceback the README shows, does not.
    done = subprocess.run(
        [sys.executable, "-X", "no_debug_ranges", str(script)],
        cwd=ROOT, capture_output=True, text=True, timeout=120,
    )  # fmt: skip
    assert done.returncode == 1
    assert done.stderr.replace(str(script), ERROR_EXAMPLE_PATH) == traceback


def check_commented_values(code):
    """Each `expression  # value` line: the expression's repr is the value, or starts with it
    where the value ends in `...'`."""
    lines = code.splitlines()
    imports = [line for line in lines if line.startswith("import ")]
    checks = []
    for line in lines:
        if "#" in line and not line.startswith("import"):
            expression, value = (part.strip() for part in line.split("#", 1))
            checks.append(f"print(repr({expression}))")
            checks.append(f"print({value!r})")
    done = python("\n".join(["import sys", "sys.path.insert(0, 'examples')", *imports, *checks]))
    assert done.stderr == ""
    printed = done.stdout.splitlines()
    assert checks
    assert len(printed) == len(checks)
    for got, said in zip(printed[::2], printed[1::2], strict=True):
        if said.endswith("...'"):
            assert got.startswith(said.removesuffix("...'"))
        else:
            assert got == said


def check_quoted_config(code):
    constants = (ROOT / "examples" / "config" / "constants.py").read_text()
    assert code in constants
    ast.parse(code)


def check_dask_recipe(code):
    pytest.importorskip("distributed")
    (address,) = SCHEDULER.findall(code)
    assert not address.startswith("tcp://127.")  # it names a real scheduler's address
    on_a_local_cluster = (
        textwrap.dedent(
            """
        import sys
        sys.path.insert(0, "examples")
        import dask_pool
        cluster = dask_pool.local_cluster(2)
        """
        )
        + code.replace(f'"{address}"', "cluster.scheduler_address")
        + "\ncluster.close()\n"
    )
    return python(on_a_local_cluster)


def check_shell(code):
    for line in code.splitlines():
        command = line.split("#", 1)[0].strip()
        if not command:
            continue
        words = shlex.split(command)
        if words[0] == "make":
            # make itself without the sanitizer runtime that make asan preloads for the suite.
            env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
            done = subprocess.run(
                ["make", "-n", *words[1:]], cwd=ROOT, capture_output=True, text=True, env=env
            )
            assert done.returncode == 0, done.stderr
        elif words[0] == ".venv/bin/python":
            # The shell's expansion of a pattern such as examples/results/*.
            arguments = [
                match
                for word in words[1:]
                for match in sorted(glob.glob(word, root_dir=ROOT)) or [word]
            ]
            done = subprocess.run(
                [sys.executable, *arguments], cwd=ROOT, capture_output=True, text=True,
                timeout=120,
            )  # fmt: skip
            assert (done.returncode, done.stderr) == (0, "")
            assert done.stdout
        else:
            pytest.fail(f"no check for the shell command {command!r}")


CASES = list(blocks())


@pytest.mark.parametrize(
    "language, code, after, following, line",
    [
        # A recipe that starts a cluster of worker processes is slow to start.
        pytest.param(
            *case,
            id=f"line {case[-1]}",
            marks=[pytest.mark.slow] if SCHEDULER.search(case[1]) else [],
        )
        for case in CASES
    ],
)
def test_the_code_block(language, code, after, following, line, tmp_path):
    tail = after.strip()
    if language == "sh":
        check_shell(code)
    elif language != "python":
        pytest.fail(f"a {language or 'plain'} block without a check")
    elif SCHEDULER.search(code):
        done = check_dask_recipe(code)
        assert done.stderr == ""
        assert following is not None
        assert tail == "prints"
        assert done.stdout == following[1]
    elif following and following[0] == "text" and tail == "prints":
        check_prints(code, following[1])
    elif following and following[0] == "text" and following[1].startswith("Traceback"):
        check_traceback(code, following[1], tmp_path)
    elif re.search(r"^\S.*  # ", code, re.M):
        check_commented_values(code)
    elif code.startswith("SCENE_SEPARATOR"):
        check_quoted_config(code)
    else:
        pytest.fail("a Python block without a check")
