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


# The interpreter's module for sub-interpreters with a GIL of their own: `_interpreters` from
# Python 3.13 on, `_xxsubinterpreters` in 3.12. Its run_string returns None once the code ran
# (3.13 returns a description of an uncaught exception; 3.12 raises it).
SUBINTERPRETERS = "_interpreters" if sys.version_info >= (3, 13) else "_xxsubinterpreters"


REFERENCE = Path(__file__).parents[1] / "benchmarks" / "reference.py"


def load_reference():
    """The pure-Python rendition of `storyboard`, loaded under its own module name."""
    import importlib.util

    spec = importlib.util.spec_from_file_location("storyboard_reference", REFERENCE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="session", params=["native", "reference"])
def impl(request):
    """The `storyboard` module under test: the extension, then its pure-Python twin.

    Behaviour tests take this fixture so that one suite runs over both; tests of what only
    the extension has (method objects, argument messages, traceback entries) import
    `storyboard` directly."""
    if request.param == "native":
        import storyboard

        return storyboard
    return load_reference()


@pytest.fixture
def analyzer(impl):
    """A new analyzer object of the implementation under test."""
    return impl.Storyboard()


# Hypothesis profiles: "test" (the default, for `make test` and CI) and "fuzz" (`make fuzz`),
# chosen by HYPOTHESIS_PROFILE; FUZZ_EXAMPLES sets the example count of a fuzz run.
#
# "test" is derandomised: every run draws the same examples (seeded from each test itself) and
# reads no database of earlier failures, so a run passes or fails as the one before it did;
# the inputs that once found a bug stay with their tests as @example. The timing health check
# is off there, so that a slow moment of a shared machine cannot fail a run either. "fuzz"
# draws from a fresh seed every run, keeps what fails in the local database and prints what
# reproduces a failure.
from hypothesis import HealthCheck, settings  # noqa: E402

settings.register_profile(
    "test",
    max_examples=150,
    deadline=None,
    derandomize=True,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile(
    "fuzz",
    max_examples=int(os.environ.get("FUZZ_EXAMPLES", "10000")),
    deadline=None,
    derandomize=False,
    print_blob=True,
)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "test"))
