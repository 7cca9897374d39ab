"""Builds the project's wheel and sdist and checks that each one installs and works on its own.

Usage: .venv/bin/python tools/dist_check.py   (what `make dist-check` runs)

1. `pip wheel .` builds the wheel from the work tree, in a build directory of its own (build/
   keeps the incremental build of `make`, whose cached CMake options must not reach a wheel);
   `python -m build --sdist` makes the sdist. Both use build isolation: pip takes
   scikit-build-core from its index, here the package cache.
2. The sdist must hold every file that git tracks and nothing of .venv, build/, dist/ or the
   caches of the tools.
3. Each of the two is installed into a new venv of its own (the sdist is compiled anew there),
   where the three modules must import from that venv, the distribution's version must match
   pyproject.toml, and mypy --strict, pointed at that venv's interpreter, must find the stubs
   there for stubs/checks/host_usage.py.

The interpreter that runs this script must have `build` and `mypy` (requirements-dev.txt); the
venvs are made with the Python 3.12 that tools/find-python finds.
"""

from __future__ import annotations

import os
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import tomllib
from pathlib import Path, PurePosixPath

ROOT = Path(__file__).resolve().parents[1]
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
    ]
    wanted = set(REQUIRED_IN_SDIST) | (tracked_files() or set())
    problems += [f"missing {name}" for name in sorted(wanted - {str(p) for p in inside})]
    if problems:
        sys.exit(f"dist-check: {sdist.name}:\n  " + "\n  ".join(problems))
    print(f"dist-check: {sdist.name} holds {len(inside)} files, every tracked file among them")


def check_install(kind: str, artifact: Path, work: Path, python: str, version: str) -> None:
    venv = work / f"venv-{kind}"
    run(python, "-m", "venv", venv)
    interpreter = venv / "bin" / "python"
    run(interpreter, "-m", "pip", "install", "--quiet", artifact)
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


def main() -> None:
    started = time.monotonic()
    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    python = run(ROOT / "tools" / "find-python").stdout.strip()
    with tempfile.TemporaryDirectory(prefix="dist-check-") as temporary:
        work = Path(temporary)
        dist = work / "dist"
        run(
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--quiet",
            "--no-deps",
            "--wheel-dir",
            dist,
            "--config-settings",
            f"build-dir={work / 'build'}",
            ROOT,
        )
        run(sys.executable, "-m", "build", "--sdist", "--outdir", dist, ROOT)
        wheel, sdist = only(dist, "*.whl"), only(dist, "*.tar.gz")
        check_sdist(sdist)
        check_install("wheel", wheel, work, python, version)
        check_install("sdist", sdist, work, python, version)
    print(f"dist-check: wheel and sdist passed in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
