"""analyze_scene_connections and the lifetimes of the host's objects: what the call holds, it
lets go when plain Python's method lets it go, so finalisers run at the same moments, and
nothing of a call is left behind once it returns."""

import pytest

from support import HOST, load_reference, run_python


class Finaliser:
    """An object that runs `action` as it is freed."""

    def __init__(self, action):
        self.action = action

    def __del__(self):
        self.action()


# --- a keyword list replaced during the call ------------------------------------------------


@pytest.mark.parametrize(
    "fresh, change, expected",
    [
        (["zebra"], list.clear, [0, 0, 0]),
        (["giraffe"], lambda phrases: phrases.append(5), TypeError),
    ],
    ids=["emptied", "grown"],
)
def test_a_replaced_keyword_list_whose_release_changes_the_new_one(impl, fresh, change, expected):
    # The second scene's `lower` puts a finaliser into the list the first scene was scanned
    # with and replaces the list; freeing the old list then empties or grows the new one
    # before any of its phrases is read.
    analyzer = impl.Storyboard()

    class Replacing(str):
        def lower(self):
            analyzer.location_keywords.append(Finaliser(lambda: change(fresh)))
            analyzer.location_keywords = fresh
            return str.lower(self)

    scenes = ["Night street.", Replacing("A zebra crosses."), "A zebra again."]
    if expected is TypeError:
        with pytest.raises(TypeError, match="requires string as left operand, not int"):
            analyzer.analyze_scene_connections(scenes)
    else:
        assert analyzer.analyze_scene_connections(scenes) == expected


# --- when a dropped keyword list goes --------------------------------------------------------


class SubclassLowered(str):
    pass


@pytest.mark.parametrize(
    "name, scenes, lowered",
    [
        # The scene that drops the camera list passes the location test, so no camera scan
        # follows until the next scene.
        ("camera_angle_keywords", ["Night street.", "Nothing here.", "Drop: same room."], str),
        # The scene that drops the location list lowers to a str subclass, which is searched
        # phrase by phrase.
        ("location_keywords", ["Night street.", "Drop it."], SubclassLowered),
    ],
    ids=["camera-scan-skipped", "lowered-to-a-subclass"],
)
def test_a_dropped_keyword_list_is_freed_where_plain_python_frees_it(impl, name, scenes, lowered):
    log = []
    analyzer = impl.Storyboard()
    dropped = []

    class Logged(str):
        def lower(self):
            log.append(("lower", str(self)))
            if self.startswith("Drop") and not dropped:
                dropped.append(True)
                old = getattr(analyzer, name)
                setattr(analyzer, name, list(old))
                old.append(Finaliser(lambda: log.append("freed")))
            return lowered(str.lower(self))

    analyzer._scenes_are_similar = lambda scene1, scene2: False
    analyzer.analyze_scene_connections([Logged(s) for s in [*scenes, "Later on."]])
    lowers = [("lower", s) for s in scenes]
    # The old list goes with the `lower` that drops it, before the next scene's.
    assert log == [*lowers, "freed", ("lower", "Later on.")]


# --- every held object, against plain Python ------------------------------------------------


def _lifetime_log(module, texts, *, fresh_keywords=False):
    """The log of a grouping over scenes that are new objects at every read, each of which,
    like its lower case, logs as it is freed; with `fresh_keywords`, each `lower` also gives
    the object a new location list of phrases that log as they are freed."""
    log = []
    analyzer = module.Storyboard()
    serial = iter(range(1_000_000))

    class Phrase(str):
        def __del__(self):
            log.append(("phrase freed", self.tag, str(self)))

    class Lowered(str):
        def __del__(self):
            log.append(("lower freed", str(self)))

    class Tracked(str):
        def __del__(self):
            log.append(("scene freed", str(self)))

        def lower(self):
            log.append(("lower", str(self)))
            if fresh_keywords:
                tag = next(serial)
                phrases = []
                for text in ("same room", "still in"):
                    phrase = Phrase(text)
                    phrase.tag = tag
                    phrases.append(phrase)
                analyzer.location_keywords = phrases
            return Lowered(str.lower(self))

    class Fresh:
        """Scenes made anew at each read: only the call holds them."""

        def __init__(self, texts):
            self.texts = texts

        def __len__(self):
            return len(self.texts)

        def __iter__(self):
            return (Tracked(text) for text in self.texts)

        def __getitem__(self, index):
            return Tracked(self.texts[index])

    groups = analyzer.analyze_scene_connections(Fresh(texts))
    # What the object still holds goes with it, whenever the collector takes the cycle of
    # the classes above: the log up to here.
    return [*log, ("returned", groups)]


LIFETIME_SCENES = {
    "camera": [
        "Night falls.",
        "The old man sits at the wooden table in the kitchen",
        "Close-up of the old man at the wooden table in the kitchen",
        "Close-up of a cat",
    ],
    "similarity": [
        "A quiet harbor at dawn",
        "Same location, fishing boats drift in the quiet harbor at dawn",
        "Fishing boats drift in the quiet harbor at dawn",
        "Nothing alike at all",
    ],
}


@pytest.mark.parametrize("fresh_keywords", [False, True], ids=["lists-kept", "lists-replaced"])
@pytest.mark.parametrize("texts", LIFETIME_SCENES.values(), ids=LIFETIME_SCENES.keys())
def test_scenes_lower_cases_and_phrases_are_freed_as_plain_python_frees_them(texts, fresh_keywords):
    import storyboard

    native = _lifetime_log(storyboard, texts, fresh_keywords=fresh_keywords)
    reference = _lifetime_log(load_reference(), texts, fresh_keywords=fresh_keywords)
    assert native == reference
    assert ("lower freed", texts[0].lower()) in native


# --- nothing kept after the call -------------------------------------------------------------

_KEPT_AFTER_A_CALL = """
    import ctypes, gc, sys
    sys.path.insert(0, {tests!r})
    if {reference!r}:
        from support import load_reference
        module = load_reference()
    else:
        import storyboard as module
    libc = ctypes.CDLL("libc.so.6")
    PAGE = ctypes.CDLL(None).getpagesize()

    def resident():
        gc.collect()
        libc.malloc_trim(0)
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * PAGE

    scenes = ["Night street.", "A quiet harbor.", "Close-up of the harbor."]
    module.Storyboard().analyze_scene_connections(scenes)
    base = resident()
    analyzer = module.Storyboard()
    analyzer.location_keywords = {phrases}
    analyzer.camera_angle_keywords = list(analyzer.location_keywords)
    analyzer.analyze_scene_connections(scenes)
    del analyzer
    print(resident() - base)
"""


@pytest.mark.parametrize(
    "phrases",
    ['["x" * 30_000_000]', '[f"phrase {k}" for k in range(300_000)]'],
    ids=["one-long-phrase", "many-short-phrases"],
)
def test_no_memory_of_a_keyword_list_stays_after_the_call(impl, phrases):
    code = _KEPT_AFTER_A_CALL.format(
        tests=str(HOST.parent), reference=impl.__name__ != "storyboard", phrases=phrases
    )
    kept = int(run_python(code).stdout)
    assert kept < 4 << 20, f"{kept / (1 << 20):.1f} MiB kept"
