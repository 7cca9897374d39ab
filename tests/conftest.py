import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

# The test suite plays the host application: its `config.constants` comes from tests/host.
HOST = Path(__file__).parent / "host"
sys.path.insert(0, str(HOST))


def run_python(code: str, *, pythonpath: list[Path] = (HOST,), check: bool = True):
    """Runs `code` in a fresh interpreter and returns the finished process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(map(str, pythonpath)))
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    if check and done.returncode != 0:
        pytest.fail(f"subprocess failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done
