import os

import pytest

# Importing support puts the test host (tests/host, the host application's `config.constants`)
# on sys.path.
from support import load_reference

# Prints what is running whenever the run has been quiet for a few seconds (tests/progress.py).
pytest_plugins = ["progress"]


def pytest_collection_finish(session):
    """Moves what collection made (the test modules, their parameters, Hypothesis's strategies:
    hundreds of thousands of objects that live to the end of the run) out of the garbage
    collector's sight. Every full collection would walk them all, and the leak tests make
    thousands: they took three quarters of the whole run. Objects the tests make are collected
    as before; a frozen object is still freed when its last reference goes."""
    import gc

    gc.collect()
    gc.freeze()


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
