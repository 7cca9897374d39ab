"""Checks the wheels in dist/ and an sdist: each one installs and works on its own, and a
package index would take it.

Usage: .venv/bin/python tools/dist_check.py [--jobs N] [VERSION ...]   (what `make dist-check`
       runs, after `make wheels`; the default versions are 3.12 and 3.13)

1. dist/ must hold one wheel for each version, tagged manylinux2014 (manylinux_2_17), and
   `auditwheel show` must find it fit for that platform (tools/build_wheels.py makes them).
   `python -m build --sdist` writes the sdist to dist/, with build isolation (scikit-build-core
   from the index, in the version requirements.lock pins).
2. The sdist must hold every file that git tracks less those that pyproject.toml excludes from
   it (sdist.exclude), and nothing of .venv, build/, dist/ or the caches of the tools.
3. `twine check --strict` must pass the wheels and the sdist (their metadata and the README
   as the long description).
4. Each wheel is installed into a new venv of its interpreter, the sdist (compiled anew there)
   into one of the first version; there the three modules must import from that venv, the
   distribution's version must match pyproject.toml, and mypy --strict, pointed at that
   venv's interpreter, must find the stubs there for stubs/checks/host_usage.py.
5. In each wheel's venv, requirements-test.txt is installed beside the wheel and the whole test
   suite runs there (over N pytest-xdist workers, one per usable core by default), from outside
   the work tree: the tests import the installed modules (tests/test_installed.py checks where
   from).

The interpreter that runs this script must have `auditwheel`, `build`, `mypy` and `twine`
(requirements-dev.txt); tools/find-python finds the interpreter of each version.
"""

from __future__ import annotations

import argparse
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import tomllib
from pathlib import Path, PurePosixPath

ROOT = Path(__file__).resolve().parents[1]
DIST = ROOT / "dist"
VERSIONS = ("3.12", "3.13")
DISTRIBUTION = "storyboard-native"
MODULES = ("storyboard", "genres", "moodboard")
# Files an installation from the sdist cannot do without, whether or not git is at hand.
REQUIRED_IN_SDIST = (
    "pyproject.toml",
    "CMakeLists.txt",
    "LICENSE",
    "README.md",
    "CHANGELOG.md",
    *(f"stubs/{module}-stubs/__init__.pyi" for module in MODULES),
)
# Path components that mark a local environment, build output or a tool's cache.
FORBIDDEN_IN_SDIST = {
    ".git",
    "build",
    "dist",
    "__pycache__",
    ".pytest_cache",
    ".hypothesis",
    ".mypy_cache",
}
FORBIDDEN_SUFFIXES = (".so", ".pyc", ".o", ".whl")
# The platform every wheel must be fit for: glibc 2.17 and newer (manylinux2014).
PLATFORM = "manylinux_2_17_x86_64"

# Run inside each new venv, from a directory outside the work tree.
IMPORT_CHECK = textwrap.dedent(
    """
    import importlib.metadata, sys
    from pathlib import Path

    import config.constants  # the example host's, from PYTHONPATH
    import genres, moodboard, storyboard

    prefix = Path(sys.prefix).resolve()
    for module in (storyboard, genres, moodboard):
        where = Path(module.__file__).resolve()
        assert prefix in where.parents, f"{module.__name__} imported from {where}"
        stub = where.parent / f"{module.__name__}-stubs" / "__init__.pyi"
        assert stub.is_file(), f"no stub package at {stub}"
    version, expected = importlib.metadata.version(sys.argv[1]), sys.argv[2]
    assert version == expected, f"version {version}, pyproject.toml says {expected}"
    metadata = importlib.metadata.metadata(sys.argv[1])
    for field in ("Summary", "License", "Requires-Python", "Classifier"):
        assert metadata.get(field), f"metadata without {field}"
    running = "Programming Language :: Python :: %d.%d" % sys.version_info[:2]
    assert running in metadata.get_all("Classifier"), f"no classifier {running!r}"
    board = storyboard.Storyboard()
    second = {"scene_number": 2, "continuity": {"motion_continuity": "The ferry turns"}}
    scenes = board.parse_scenes({"scenes": [{"scene_number": 1}, second]})
    assert board.analyze_scene_connections(scenes) == [1, 1], scenes
    assert len(genres.MOVIE_GENRES) == 63 and len(moodboard.OUTPUT_TYPES) == 22
    print(f"{version}: " + ", ".join(m.__name__ for m in (storyboard, genres, moodboard)))
    """
)


def run(*command: str | Path, **options: object) -> subprocess.CompletedProcess[str]:
    printable = " ".join(
        "'...'" if "\n" in str(part) else str(part)  # a script given with -c
        for part in command
    )
    print(f"dist-check: $ {printable}", flush=True)
    done = subprocess.run(
        [str(part) for part in command], text=True, capture_output=True, **options
    )
    if done.returncode != 0:
        sys.exit(
            f"dist-check: failed ({done.returncode}): {printable}\n{done.stdout}\n{done.stderr}"
        )
    return done


def only(directory: Path, pattern: str) -> Path:
    (found,) = directory.glob(pattern)
    return found


def excluded_from_sdist(name: str) -> bool:
    """Whether pyproject.toml's sdist.exclude names the file: a directory (ending in /) that
    holds it, or the file itself."""
    config = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    return any(
        name.startswith(entry) if entry.endswith("/") else name == entry
        for entry in config["sdist"]["exclude"]
    )


def tracked_files() -> set[str] | None:
    """The files git tracks in the work tree that still exist, or None without git."""
    try:
        listed = subprocess.run(
            ["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, text=True, check=True
        ).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return {name for name in listed.split("\0") if name and (ROOT / name).is_file()}


def check_sdist(sdist: Path) -> None:
    with tarfile.open(sdist) as archive:
        names = [PurePosixPath(member.name) for member in archive.getmembers() if member.isfile()]
    top = {name.parts[0] for name in names}
    assert len(top) == 1, f"sdist with several top directories: {top}"
    inside = {PurePosixPath(*name.parts[1:]) for name in names}
    problems = [
        f"unwanted {name}"
        for name in sorted(inside)
        if FORBIDDEN_IN_SDIST.intersection(name.parts)
        or any(part.startswith(".venv") for part in name.parts)  # .venv-asan and the like
        or name.suffix in FORBIDDEN_SUFFIXES
        or excluded_from_sdist(str(name))
    ]
    wanted = {name for name in tracked_files() or () if not excluded_from_sdist(name)}
    wanted |= set(REQUIRED_IN_SDIST)
    problems += [f"missing {name}" for name in sorted(wanted - {str(p) for p in inside})]
    if problems:
        sys.exit(f"dist-check: {sdist.name}:\n  " + "\n  ".join(problems))
    print(
        f"dist-check: {sdist.name} holds {len(inside)} files:"
        " every tracked file less those pyproject.toml excludes"
    )


def check_platform(wheel: Path) -> None:
    """The wheel's tag and auditwheel's own reading of its modules both say manylinux2014."""
    assert PLATFORM in wheel.name, f"{wheel.name}: not tagged {PLATFORM} (make wheels)"
    shown = run(Path(sys.executable).parent / "auditwheel", "show", wheel).stdout
    found = re.search(r'consistent\s+with\s+the\s+following\s+platform\s+tag:\s+"([^"]+)"', shown)
    assert found, f"auditwheel show {wheel.name}:\n{shown}"
    assert found.group(1) == PLATFORM, f"{wheel.name}: auditwheel says {found.group(1)}"
    print(f"dist-check: auditwheel show {wheel.name}: consistent with {found.group(1)}")


def run_suite(kind: str, work: Path, jobs: str) -> None:
    """The whole test suite in the venv of `kind`, against the modules installed there."""
    interpreter = work / f"venv-{kind}" / "bin" / "python"
    lock = str(ROOT / "requirements.lock")
    requirements = ROOT / "requirements-test.txt"
    run(interpreter, "-m", "pip", "install", "--quiet", "--constraint", lock, "-r", requirements)
    started = time.monotonic()
    print(f"dist-check: {kind}: the whole test suite against the installed wheel", flush=True)
    command = [interpreter, "-m", "pytest", "-p", "no:cacheprovider", "-n", jobs]
    command += ["--rootdir", ROOT, ROOT / "tests"]
    # From a directory outside the work tree, so that nothing there shadows the installed
    # modules; the output is shown as it comes.
    done = subprocess.run([str(part) for part in command], cwd=work)
    if done.returncode != 0:
        sys.exit(f"dist-check: {kind}: the test suite failed ({done.returncode})")
    print(f"dist-check: {kind}: the test suite passed in {time.monotonic() - started:.0f} s")


def check_install(kind: str, artifact: Path, work: Path, python: str, version: str) -> None:
    venv = work / f"venv-{kind}"
    run(python, "-m", "venv", venv)
    interpreter = venv / "bin" / "python"
    # An sdist is built with build isolation there, in the tools' locked versions.
    lock = str(ROOT / "requirements.lock")
    env = dict(os.environ, PIP_CONSTRAINT=lock)
    run(interpreter, "-m", "pip", "install", "--quiet", artifact, env=env)
    env = dict(os.environ, PYTHONPATH=str(ROOT / "examples"))
    done = run(interpreter, "-c", IMPORT_CHECK, DISTRIBUTION, version, cwd=work, env=env)
    print(f"dist-check: {kind}: imported {done.stdout.strip()}")
    # mypy asks that interpreter for its site-packages and finds the stubs in it alone.
    run(
        sys.executable,
        "-m",
        "mypy",
        "--strict",
        "--python-executable",
        interpreter,
        "--cache-dir",
        work / f"mypy-cache-{kind}",
        ROOT / "stubs" / "checks" / "host_usage.py",
    )
    print(f"dist-check: {kind}: mypy --strict finds the installed stubs")


def find_python(version: str) -> str:
    env = dict(os.environ, PYTHON=version)
    return run(ROOT / "tools" / "find-python", env=env).stdout.strip()


def main() -> None:
    started = time.monotonic()
    parser = argparse.ArgumentParser(description="Checks the wheels in dist/ and an sdist.")
    parser.add_argument(
        "--jobs",
        default=str(len(os.sched_getaffinity(0))),
        help="pytest-xdist workers of each suite run (default: the cores this process may use)",
    )
    parser.add_argument("versions", nargs="*", default=VERSIONS, metavar="VERSION")
    args = parser.parse_args()
    versions = args.versions
    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    wheels = {}
    for python_version in versions:
        tag = "cp" + python_version.replace(".", "")
        wheel = only(DIST, f"*-{tag}-{tag}-*.whl")
        check_platform(wheel)
        wheels[python_version] = wheel
    for old in DIST.glob("*.tar.gz"):
        old.unlink()
    env = dict(os.environ, PIP_CONSTRAINT=str(ROOT / "requirements.lock"))
    run(sys.executable, "-m", "build", "--sdist", "--outdir", DIST, ROOT, env=env)
    sdist = only(DIST, "*.tar.gz")
    check_sdist(sdist)
    run(sys.executable, "-m", "twine", "check", "--strict", *wheels.values(), sdist)
    print(f"dist-check: twine check --strict passes {len(wheels)} wheels and the sdist")
    with tempfile.TemporaryDirectory(prefix="dist-check-") as temporary:
        work = Path(temporary)
        for python_version, wheel in wheels.items():
            python = find_python(python_version)
            check_install(f"wheel-{python_version}", wheel, work, python, version)
            run_suite(f"wheel-{python_version}", work, args.jobs)
        check_install(f"sdist-{versions[0]}", sdist, work, find_python(versions[0]), version)
    names = ", ".join(wheel.name for wheel in wheels.values())
    print(f"dist-check: {names} and {sdist.name} passed in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
