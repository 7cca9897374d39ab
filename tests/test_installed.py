"""The suite tests the modules as installed: from the site-packages of the running venv (by
`make install`, or a wheel in `make dist-check`), never from the build tree or the sources."""

import importlib
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


@pytest.mark.parametrize("name", ["storyboard", "genres", "moodboard"])
def test_the_modules_come_from_the_installation(name):
    where = Path(importlib.import_module(name).__file__).resolve()
    site = Path(sysconfig.get_paths()["platlib"]).resolve()
    assert where.parent == site
    for tree in (ROOT / "build", ROOT / "src", ROOT / "tests"):
        assert not where.is_relative_to(tree)
