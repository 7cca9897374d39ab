"""The load steps of `storyboard`: its imports and how each of their failures ends the load."""

import textwrap

import pytest

from support import run_python

# Each case: the host's config package as files, and what importing storyboard then gives.
CASES = {
    "no config at all": ({}, "ModuleNotFoundError: No module named 'config'"),
    "no constants module": (
        {"config/__init__.py": ""},
        "ModuleNotFoundError: No module named 'config.constants'",
    ),
    "constants without the separator": (
        {"config/__init__.py": "", "config/constants.py": "OTHER = 1\n"},
        "ImportError: cannot import name SCENE_SEPARATOR",
    ),
    "constants that fail to import": (
        {"config/__init__.py": "", "config/constants.py": "raise ValueError('broken host')\n"},
        "ValueError: broken host",
    ),
    "constants registered as an object without a module name": (
        {
            "config/__init__.py": ("import sys\nsys.modules['config.constants'] = object()\n"),
        },
        "ImportError: cannot import name SCENE_SEPARATOR",
    ),
}


def write_tree(root, files):
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(content))


@pytest.mark.parametrize("case", CASES)
def test_a_failed_import_leaves_nothing_and_a_later_one_starts_afresh(tmp_path, case):
    files, expected = CASES[case]
    broken, working = tmp_path / "broken", tmp_path / "working"
    broken.mkdir()
    write_tree(broken, files)
    write_tree(
        working, {"config/__init__.py": "", "config/constants.py": "SCENE_SEPARATOR = '@@'\n"}
    )
    done = run_python(
        f"""
        import sys
        sys.path.insert(0, {str(broken)!r})
        try:
            import storyboard
        except Exception as error:
            print(f"{{type(error).__name__}}: {{error}}")
        assert "storyboard" not in sys.modules
        for name in [n for n in sys.modules if n == "config" or n.startswith("config.")]:
            del sys.modules[name]
        sys.path[0] = {str(working)!r}
        import storyboard
        assert storyboard.SCENE_SEPARATOR == "@@"
        pieces = storyboard.Storyboard()._parse_text_scenes("a" * 40 + "@@" + "b" * 40)
        assert pieces == ["a" * 40, "b" * 40]
        """,
        pythonpath=[],
    )
    assert done.stdout.strip() == expected


# Separators the load takes as they are: the host's files, a program run over them, and what
# it prints.
SEPARATORS = {
    # Registered, but not bound as an attribute of the package: the import finds it all the same.
    "a registered submodule": (
        {
            "config/__init__.py": "",
            "config/constants/__init__.py": """
                import sys, types
                sys.modules[__name__ + ".SCENE_SEPARATOR"] = types.ModuleType("separator")
            """,
        },
        """
        import sys, storyboard
        assert storyboard.SCENE_SEPARATOR is sys.modules["config.constants.SCENE_SEPARATOR"]
        print("ok")
        """,
        "ok",
    ),
    # Not checked at load: the split that uses it raises.
    "not a str": (
        {"config/__init__.py": "", "config/constants.py": "SCENE_SEPARATOR = 7\n"},
        """
        import storyboard
        try:
            storyboard.Storyboard()._parse_text_scenes("text")
        except TypeError as error:
            print(error)
        """,
        "must be str or None, not int",
    ),
}


@pytest.mark.parametrize("separator", SEPARATORS)
def test_the_separator_is_taken_as_the_host_gives_it(tmp_path, separator):
    files, program, expected = SEPARATORS[separator]
    write_tree(tmp_path, files)
    done = run_python(program, pythonpath=[tmp_path])
    assert done.stdout.strip() == expected


@pytest.mark.parametrize("catches", ["ImportError", "nothing"])
def test_an_import_from_within_the_load_gets_the_same_module(tmp_path, catches):
    # The host's constants drop storyboard from sys.modules and import it again while its
    # load is still under way (catching an ImportError if it asks to): that import yields the
    # module as made so far, and every later import the whole module, never an empty one.
    inner = "import storyboard as inner"
    if catches == "ImportError":
        inner = f"try:\n    {inner}\nexcept ImportError:\n    inner = None"
    write_tree(
        tmp_path,
        {
            "config/__init__.py": "",
            "config/constants.py": "import sys\n"
            'sys.modules.pop("storyboard", None)\n'
            f"{inner}\n"
            'SCENE_SEPARATOR = "@@"\n',
        },
    )
    done = run_python(
        """
        import importlib, sys
        import storyboard
        import config.constants
        assert config.constants.inner is storyboard
        for _ in range(2):
            del sys.modules["storyboard"]
            assert importlib.import_module("storyboard") is storyboard
        names = sorted(name for name in vars(storyboard) if not name.startswith("__"))
        print(names, storyboard.Storyboard()._parse_text_scenes("a" * 40 + "@@" + "b" * 40))
        """,
        pythonpath=[tmp_path],
    )
    assert done.stdout.strip() == (
        "['SCENE_SEPARATOR', 'Storyboard', 'json', 're'] " + str(["a" * 40, "b" * 40])
    )
