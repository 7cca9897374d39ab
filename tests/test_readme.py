"""The worked example of README.md prints what the README shows."""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).parents[1]


def test_worked_example_prints_the_output_shown():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("### A worked example", 1)[1]
    example = re.search(r"```python\n(.*?)```\n\nprints\n\n```text\n(.*?)```", section, re.S)
    code, output = example.groups()
    # From the top of the work tree, as the README says: the code puts examples/ on the path.
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True, timeout=60
    )
    assert done.stderr == ""
    assert done.stdout == output
