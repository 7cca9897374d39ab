#!/usr/bin/env python3
"""Coverage-guided differential fuzzing of `storyboard` against its pure-Python twin.

The fuzzer's bytes are read (atheris.FuzzedDataProvider) as a small program: an analyzer, a
few calls of its methods, and the host objects the calls get. Those objects are str, dict
and list subclasses and plain objects whose methods run host code on a script fixed by the
bytes: they mutate the records, sections, scene lists and keyword lists being walked,
rebind the module globals and the `re` functions the methods use, rebind the analyzer's
attributes, call the analyzer again (to a bounded depth), raise, or answer something odd.

The object graph is built afresh from the same bytes for each implementation, so both see
the same host behaviour. Their outcomes must match: what each call returned (or raised),
and the calls the host's objects saw, in order. A mismatch raises AssertionError, which
atheris reports as a finding; a memory fault is AddressSanitizer's to report. Everything the
host code may have changed outside the graph (module globals, the `re` modules, builtins)
is put back after each run, so that inputs stay independent.

Host code comes at more moments than the calls of host objects' methods. The graph holds
finalisers (objects whose release runs an effect) in keyword lists, records and scene lists,
which the effects replace while a call runs; an effect may fork the process while the
analyzer is in use, the child using it on a thread of its own (its failure is a finding).
Built as `make fuzz-native` builds it (the chaos build, src/common/host_code.hpp), the
extension calls a hook at every moment at which the contract of its native paths says host
code may run: the last bytes of an input choose a plan for that hook. Either it changes
storage and identities but no content at those moments (the lists filled anew with copies of
their strs, the records rebuilt from copies, the keyword lists replaced by copies), and the
outcomes are compared with the twin's as before; or it runs effects like those of the host's
objects (clearing and growing lists, popping keys, rebinding keyword lists and the module's
globals, nested calls), which plain Python has no moment for, and the extension runs alone,
where only a crash or a SystemError is a finding. The last bytes may also choose a thread with
a small stack for the whole run.

Run by `make fuzz-native`; `python fuzz/storyboard_fuzz.py FILE...` replays inputs, and
FUZZ_VERBOSE=1 prints both outcomes."""

import builtins
import contextlib
import gc
import os
import re
import sys
import threading
from pathlib import Path

import atheris

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
# support puts the test host on sys.path, where the import of storyboard finds config.constants.
from support import METHODS, RECORD_SECTIONS, load_reference  # isort: split

import storyboard

reference = load_reference()
IMPLEMENTATIONS = (storyboard, reference)
VERBOSE = os.environ.get("FUZZ_VERBOSE") == "1"
# FUZZ_MASK=compiler,... leaves out the host moves of those names (EFFECT_NAMES; "chaos" the
# chaos hook, "small-stack" the threads with small stacks), so that a
# known finding does not hide the others while its fix is on the way.
MASKED = set(filter(None, os.environ.get("FUZZ_MASK", "").split(",")))
SEPARATOR = storyboard.SCENE_SEPARATOR


class HostError(Exception):
    """What the host's objects raise."""


CHAOS_HOOK = "_storyboard_chaos_hook"  # called by the chaos build at every host-code moment
CHILD_FAILURES = []  # what forked children that used the analyzer died of


# --- text material --------------------------------------------------------------------------

FRAGMENTS = [
    "Scene 1:",
    "Scene 12 ",
    "scene 3: ",
    "**Scene 2**",
    "**Scene 4**: ",
    "SCENE 5",
    "SCENE 6:\n",
    "scene",
    "VIDEO:",
    "AUDIO:",
    "location: ",
    "Location ",
    "setting: ",
    "in the ",
    "in ",
    " where ",
    " as ",
    " ,",
    "camera: ",
    "Camera ",
    "shot: ",
    "angle ",
    "same room",
    "still in",
    "close-up",
    "wide shot",
    "pov",
    "zoom in",
    "camera pans",
    ".",
    "\n",
    " ",
    "\t",
    "\r\n",
    SEPARATOR,
    "the hero walks into the harbor at dawn",
    "gulls circle over the quay",
    "we stay in the room, quiet and calm",
    "rain falls on the old town square",
    "a b c d e f g h",
]
# Characters of every str kind and of the cases where lower-casing, \s, \d, \b or
# IGNORECASE reach past ASCII: long s and the Kelvin sign match s and k under IGNORECASE,
# dotted capital I lower-cases to two characters, Arabic-Indic digits are \d, and U+001C,
# U+0085, U+00A0 and U+2003 are whitespace to str.split and str.strip.
CHARACTERS = (
    "\xe9\xc9\xdf\u017f\u212a\u0130\u0131\u03a9\u03c9\u0663\u2003\x85\xa0\x1c\u200b\U0001d4ae\U0001f600\ufb01"
    "0123456789"
)


class Script:
    """The actions a hooked object runs, one per call of each of its methods, in order."""

    __slots__ = ("actions", "calls")

    def __init__(self, actions):
        self.actions = actions  # method name -> list of (effect, answer)
        self.calls = {}

    def next(self, method):
        actions = self.actions.get(method)
        if not actions:
            return None
        n = self.calls.get(method, 0)
        self.calls[method] = n + 1
        return actions[n] if n < len(actions) else None


class Run:
    """One implementation's run of one input: the graph, its log and its limits."""

    def __init__(self, module):
        self.module = module
        self.error = HostError("from the host")
        self.analyzer = None
        # The dicts of the records (hooked ones' contents included). Nothing else of the graph
        # is held here, so that what host code removes from it is freed.
        self.records = []
        self.lists = []  # scene lists and json_scenes lists
        self.pool = []  # the hooked objects built, for answers and nested calls
        self.log = []
        self.active = True
        self.budget = 60  # actions, so that a mutation inside a loop cannot go on for ever
        self.depth = 0
        self.current = None  # the object whose host code runs

    def holders(self, obj):
        """The dict that holds `obj` as a key or value (a record, a section or a section's
        nested dict), and the dict that holds that one, found by identity."""

        def search(mapping, parent, depth):
            inner = []
            for key, value in dict.items(mapping):
                if key is obj or value is obj:
                    return mapping, parent
                if type(value) is HObj:
                    if value._data is obj:
                        return value._data, mapping
                    value = value._data
                if isinstance(value, dict) and depth < 3:
                    inner.append(value)
            for value in inner:
                found = search(value, mapping, depth + 1)
                if found:
                    return found
            return None

        for record in self.records:
            found = search(record, None, 0)
            if found:
                return found
        return None, None

    def pick(self, items, k):
        return items[k % len(items)] if items else None


RUN = None  # the run in progress; hooks do nothing outside one


def hook(obj, method, *args):
    """Logs a call of a hooked method, runs its effect and returns its answer (None: the
    method's own behaviour)."""
    run = RUN
    if run is None or not run.active or obj._run is not run:
        return None
    detail = tuple(a if isinstance(a, (str, int, type(None))) else type(a).__name__ for a in args)
    run.log.append((obj._label, method, *detail))
    step = obj._script.next(method)
    if step is None:
        return None
    effect, answer = step
    if effect is not None and run.budget > 0:
        run.budget -= 1
        run.current = obj
        fill_free_lists()  # so that what the effect frees is freed
        effect(run)
    return answer


def answered(answer, run):
    """An answer as built: `("pool", k)` stands for the k-th object of the run's pool."""
    if isinstance(answer, tuple) and answer and answer[0] == "pool":
        return run.pick(run.pool, answer[1])
    return answer


class Hooked:
    """What every hooked class shares: a label, a script and a deterministic repr/hash."""

    def _setup(self, run, script):
        self._run = run
        self._script = script
        self._label = f"h{len(run.pool)}"
        run.pool.append(self)

    def __repr__(self):
        return f"<{self._label}>"


def _answer_or(obj, method, default, *args):
    answer = hook(obj, method, *args)
    if answer is None:
        return default()
    return answered(answer, obj._run)


class HStr(Hooked, str):
    """A str subclass whose methods and protocols are host code."""

    def lower(self):
        return _answer_or(self, "lower", lambda: str.lower(self))

    def split(self, *args, **kwargs):
        return _answer_or(self, "split", lambda: str.split(self, *args, **kwargs))

    def strip(self, *args):
        return _answer_or(self, "strip", lambda: str.strip(self, *args))

    def __contains__(self, item):
        return _answer_or(self, "__contains__", lambda: str.__contains__(self, item), item)

    def __len__(self):
        return _answer_or(self, "__len__", lambda: str.__len__(self))

    def __iter__(self):
        return _answer_or(self, "__iter__", lambda: str.__iter__(self))

    def __eq__(self, other):
        return _answer_or(self, "__eq__", lambda: str.__eq__(self, other), other)

    def __hash__(self):
        return _answer_or(self, "__hash__", lambda: str.__hash__(self))

    def __format__(self, spec):
        return _answer_or(self, "__format__", lambda: str.__format__(self, spec), spec)

    def __bool__(self):
        return _answer_or(self, "__bool__", lambda: str.__len__(self) > 0)

    def __del__(self):
        deleted(self)


class PlainStr(str):
    """A str subclass that changes nothing."""


class HKey(Hooked):
    """A dict key with a chosen hash (that of a layout key, say) and host code for `==`."""

    def __init__(self, hash_of):
        self._hash_of = hash_of

    def __hash__(self):
        hook(self, "__hash__")
        return hash(self._hash_of)

    def __eq__(self, other):
        answer = hook(self, "__eq__", other)
        return False if answer is None else answered(answer, self._run)


class HDict(Hooked, dict):
    """A dict subclass whose lookups are host code."""

    def get(self, key, *default):
        return _answer_or(self, "get", lambda: dict.get(self, key, *default), key)

    def __getitem__(self, key):
        return _answer_or(self, "__getitem__", lambda: dict.__getitem__(self, key), key)

    def __contains__(self, key):
        return _answer_or(self, "__contains__", lambda: dict.__contains__(self, key), key)

    def __iter__(self):
        return _answer_or(self, "__iter__", lambda: dict.__iter__(self))

    def __len__(self):
        return _answer_or(self, "__len__", lambda: dict.__len__(self))

    def __bool__(self):
        return _answer_or(self, "__bool__", lambda: dict.__len__(self) > 0)

    def __del__(self):
        deleted(self)


class PlainDict(dict):
    """A dict subclass that changes nothing."""


class HList(Hooked, list):
    """A list subclass whose iteration, length and items are host code."""

    def __iter__(self):
        return _answer_or(self, "__iter__", lambda: list.__iter__(self))

    def __len__(self):
        return _answer_or(self, "__len__", lambda: list.__len__(self))

    def __getitem__(self, index):
        return _answer_or(self, "__getitem__", lambda: list.__getitem__(self, index), index)

    def __bool__(self):
        return _answer_or(self, "__bool__", lambda: list.__len__(self) > 0)

    def __contains__(self, item):
        return _answer_or(self, "__contains__", lambda: list.__contains__(self, item), item)

    def __del__(self):
        deleted(self)


class HObj(Hooked):
    """Not a str, dict or list: a text and a mapping at once, all of it host code."""

    def __init__(self, text, data):
        self._text = text
        self._data = data

    def lower(self):
        return _answer_or(self, "lower", lambda: self._text.lower())

    def split(self, *args, **kwargs):
        return _answer_or(self, "split", lambda: self._text.split(*args, **kwargs))

    def strip(self, *args):
        return _answer_or(self, "strip", lambda: self._text.strip(*args))

    def get(self, key, *default):
        return _answer_or(self, "get", lambda: self._data.get(key, *default), key)

    def __getitem__(self, key):
        return _answer_or(self, "__getitem__", lambda: self._data[key], key)

    def __contains__(self, item):
        return _answer_or(self, "__contains__", lambda: item in self._text, item)

    def __iter__(self):
        return _answer_or(self, "__iter__", lambda: iter(self._data))

    def __len__(self):
        return _answer_or(self, "__len__", lambda: len(self._text))

    def __format__(self, spec):
        return _answer_or(self, "__format__", lambda: f"[{self._text}]", spec)

    def __bool__(self):
        return _answer_or(self, "__bool__", lambda: bool(self._text))

    def __eq__(self, other):
        return _answer_or(self, "__eq__", lambda: self is other, other)

    def __hash__(self):
        return _answer_or(self, "__hash__", lambda: 7)

    def __del__(self):
        deleted(self)


def deleted(obj):
    """__del__: the effect, if any, runs (without a log entry, as the moment a reference is
    released is no part of the behaviour compared); an exception would be unraisable."""
    run = RUN
    if run is None or not run.active or getattr(obj, "_run", None) is not run:
        return
    step = obj._script.next("__del__")
    if step and step[0] is not None and run.budget > 0:
        run.budget -= 1
        run.current = obj
        fill_free_lists()
        with contextlib.suppress(Exception):  # nowhere to report it from __del__
            step[0](run)


class Mortal:
    """An object whose finaliser is host code: its release runs an effect."""

    __slots__ = ("_effect", "_run")

    def __init__(self, run, effect):
        self._run, self._effect = run, effect

    def __del__(self):
        run = RUN
        if run is None or not run.active or self._run is not run or run.budget <= 0:
            return
        run.budget -= 1
        run.current = None
        fill_free_lists()
        with contextlib.suppress(Exception):  # nowhere to report it from __del__
            self._effect(run)


def fork_and_use(run, stack_size):
    """Forks while the analyzer is in use; the child starts and ends a thread, then calls the
    analyzer on a thread with `stack_size` bytes of stack, and exits 0 (returned), 3 (raised)
    or otherwise (crashed: a finding). Returns the child's exit code."""
    global RUN
    pid = os.fork()
    if pid == 0:
        # The child's calls run plainly: no host effects, no chaos hook, no further forks.
        RUN = None
        with contextlib.suppress(AttributeError):
            delattr(sys, CHAOS_HOOK)
        code = 0
        try:
            throwaway = threading.Thread(target=lambda: None)
            throwaway.start()
            throwaway.join()
            outcome = []

            def use():
                try:
                    analyzer = run.module.Storyboard()
                    analyzer.analyze_scene_connections([FRAGMENTS[0] + FRAGMENTS[-4]] * 3)
                    analyzer.extract_scene_metadata(FRAGMENTS[11] + FRAGMENTS[-3])
                    outcome.append(0)
                except Exception:  # noqa: BLE001 - told to the parent by the exit code
                    outcome.append(3)

            threading.stack_size(stack_size)
            worker = threading.Thread(target=use)
            worker.start()
            worker.join()
            code = outcome[0] if outcome else 4
        except BaseException:  # noqa: BLE001 - the child must not return into the fuzzer
            code = 5
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 3):
        CHILD_FAILURES.append((run.module.__name__, code))
    return code


# --- the chaos build's hook -----------------------------------------------------------------


def copy(value):
    """A new str equal to an exact str (other objects as they are)."""
    if type(value) is str and len(value) > 1:
        return (value + "\0")[:-1]
    return value


class ChaosHook:
    """Called by the chaos build at each host-code moment of the extension: runs the plan's
    next step, in the `same` way (storage and identities change, content does not) or as an
    effect (None: nothing this time)."""

    def __init__(self, run, plan, same):
        self.run, self.plan, self.same = run, plan, same
        self.index = 0
        self.budget = 200

    def __call__(self):
        run = self.run
        if not run.active or self.budget <= 0 or not self.plan:
            return
        self.budget -= 1
        step = self.plan[self.index % len(self.plan)]
        self.index += 1
        if step is None:
            return
        run.current = None
        fill_free_lists()
        if self.same:
            self.preserve(step)
        else:
            with contextlib.suppress(Exception):  # the hook has no caller to report to
                step(run)

    def preserve(self, step):
        run = self.run
        if step & 1:
            for items in run.lists:
                list.__setitem__(items, slice(None), [copy(item) for item in list.__iter__(items)])
        if step & 2:
            for record in run.records:
                if type(record) is dict and all(type(key) is str for key in dict.keys(record)):
                    pairs = [(copy(k), copy(v)) for k, v in dict.items(record)]
                    dict.clear(record)
                    dict.update(record, pairs)
        if step & 4:
            for name in ("location_keywords", "camera_angle_keywords"):
                keywords = vars(run.analyzer).get(name)
                if type(keywords) is list and all(type(k) is str for k in keywords):
                    object.__setattr__(run.analyzer, name, [copy(k) for k in keywords])


# --- what the host's `re` may be ------------------------------------------------------------

REAL_COMPILE = re._compiler.compile
REAL = {name: getattr(re, name) for name in ("split", "sub", "search", "_compile")}
# What a call of each reads from the function object; restored after every input.
REAL_PARTS = {f: (f.__code__, f.__defaults__, f.__kwdefaults__) for f in REAL.values()}


def host_compile(pattern, flags):
    """The code that re._compile is given: run with re's globals, where the host put
    _host_compile."""
    return _host_compile(pattern, flags)  # noqa: F821 - found in re's globals


class Match:
    """A match object of the host's: its truth test and group are host code."""

    def __init__(self, run, group, truthy):
        self._run, self._group, self._truthy = run, group, truthy

    def __bool__(self):
        if self._truthy is None:
            raise self._run.error
        return self._truthy

    def group(self, n):
        if self._run.active:
            self._run.log.append(("match", "group", n))
        return answered(self._group, self._run)


def wrapper(run, name, mode, arg):
    """A replacement for re.<name>: logs, then calls the real function (0), raises (1),
    answers an object of the pool (2), or answers a host match object (3)."""
    real = REAL_COMPILE if name == "compile" else REAL[name]

    def replacement(*args, **kwargs):
        if run.active:
            run.log.append(("re", name, *(a for a in args if isinstance(a, (int, str)))))
        if mode == 1:
            raise run.error
        if mode == 2:
            return run.pick(run.pool, arg)
        if mode == 3 and name == "search":
            return Match(run, ("pool", arg), (True, False, None)[arg % 3])
        if mode == 3 and name == "compile":
            # Compiles another pattern: the searches of the twin (which go through the
            # cache and so through compile) now look for something else.
            return real(re.escape("in "), *args[1:], **kwargs)
        return real(*args, **kwargs)

    return replacement


def fail(run):
    raise run.error


class FakeRe:
    """An object standing in for the `re` module."""


# --- reading the bytes ----------------------------------------------------------------------


class Builder:
    """Builds one run's objects from the bytes."""

    def __init__(self, data, run):
        self.fdp = atheris.FuzzedDataProvider(data)
        self.run = run
        self.depth = 0  # of scripts within scripts
        self.deep = False  # a deeply nested value was made
        self.texts = []  # the exact strs made, for reuse in later texts

    def int(self, n):
        """A number in 0..n-1 (0 once the bytes run out)."""
        return self.fdp.ConsumeIntInRange(0, n - 1)

    def chance(self, one_in):
        return self.int(one_in) == 0

    # Texts.

    def raw_text(self):
        parts = []
        for _ in range(self.int(10)):
            k = self.int(len(FRAGMENTS) + 3)
            if k < len(FRAGMENTS):
                parts.append(FRAGMENTS[k])
            elif k == len(FRAGMENTS):
                parts.append(CHARACTERS[self.int(len(CHARACTERS))])
            elif k == len(FRAGMENTS) + 1:
                parts.append(self.fdp.ConsumeUnicodeNoSurrogates(self.int(12)))
            else:
                parts.append(self.run.pick(self.texts, self.int(8)) or "")
        return "".join(parts)

    def text(self, hooked_share=4):
        """A scene text: mostly an exact str, else a str subclass or a text-like object."""
        raw = self.raw_text()
        kind = self.int(hooked_share + 3)
        if kind == 0:
            obj = HStr(raw)
            obj._setup(
                self.run,
                self.script(
                    (
                        "lower",
                        "split",
                        "strip",
                        "__contains__",
                        "__len__",
                        "__iter__",
                        "__eq__",
                        "__hash__",
                        "__format__",
                        "__bool__",
                        "__del__",
                    )
                ),
            )
            return obj
        if kind == 1:
            return PlainStr(raw)
        if kind == 2:
            obj = HObj(raw, {})
            obj._setup(
                self.run,
                self.script(
                    (
                        "lower",
                        "split",
                        "strip",
                        "__contains__",
                        "__len__",
                        "__format__",
                        "__bool__",
                        "__del__",
                    )
                ),
            )
            return obj
        self.texts.append(raw)
        return raw

    # Scripts: effects and answers.

    def script(self, methods):
        actions = {}
        if self.depth > 3:
            return Script(actions)
        self.depth += 1
        for _ in range(self.int(4)):
            method = methods[self.int(len(methods))]
            steps = actions.setdefault(method, [])
            for _ in range(1 + self.int(3)):
                steps.append((self.effect(), self.answer(method)))
        self.depth -= 1
        return Script(actions)

    def answer(self, method):
        """None (the method's own behaviour) or what the method answers instead."""
        if self.int(3):
            return None
        k = self.int(16)
        if method in ("__len__",):
            return (0, 21, 31, 1000, -1)[k % 5] if k < 10 else ("pool", k)
        if method in ("__bool__", "__contains__", "__eq__"):
            return (True, False, NotImplemented, ("pool", k))[k % 4]
        if method == "__hash__":
            return (hash("visual_style"), hash("scenes"), 0, -1)[k % 4]
        if method == "split":
            return (["a", "b"], ("x y",), [], "ab", 5, ("pool", k))[k % 6]
        if method == "__iter__":
            return (iter(["scene", {}]), iter(()), ("pool", k))[k % 3]
        if method == "__format__":
            return ("formatted", "", 3, ("pool", k))[k % 4]
        return (("pool", k), "", "same room close-up", "x" * 40, 0, None)[k % 6]

    def effect(self):
        """None, or a function of the run: the host code a hooked call runs first. A masked
        effect is made all the same, so that the bytes read the same with or without a mask."""
        kind = []
        made = self.make_effect(kind)
        return None if MASKED & {EFFECT_NAMES.get(kind[0])} else made

    def make_effect(self, kind):
        k = self.int(26)
        kind.append(k)
        a, b = self.int(256), self.int(256)
        if k == 0:
            return fail
        if k in (1, 2, 3, 23):  # a record or a section loses a key, gets a value, or is emptied
            # The dict: one of the records, the one holding the object whose host code runs (a
            # key, a value, a section), the one holding that, or a section of one of the records.
            where = a % 4
            names = (RECORD_KEYS, LAYOUT_KEYS, RECORD_KEYS, SECTION_FIELDS)[where]
            key = names[self.int(32) % len(names)]
            value = self.value(depth=2) if k == 2 else None

            def mutate(run):
                if where in (1, 2):
                    target = run.holders(run.current)[where - 1]
                else:
                    target = run.pick(run.records, b)
                    if where == 3 and target is not None:
                        sections = [v for v in dict.values(target) if isinstance(v, dict)]
                        target = run.pick(sections, a // 4)
                if target is None:
                    return
                if k == 2:
                    dict.__setitem__(target, key, value)
                elif k == 3:
                    dict.clear(target)
                else:
                    dict.pop(target, key, None)

            return mutate
        if k == 4:
            item = self.text()
            return lambda run: list.append(run.pick(run.lists, b), item) if run.lists else None
        if k == 5:
            return lambda run: list.clear(run.pick(run.lists, b)) if run.lists else None
        if k == 6:
            item = self.text()

            def replace_item(run):
                target = run.pick(run.lists, b)
                if target:
                    list.__setitem__(target, a % len(target), item)

            return replace_item
        if k == 7:

            def pop_item(run):
                target = run.pick(run.lists, b)
                if target:
                    list.pop(target, a % len(target))

            return pop_item
        if k in (8, 9):  # the keyword lists, in place or rebound
            name = ("location_keywords", "camera_angle_keywords")[a % 2]
            phrase = self.text(hooked_share=1)
            mode = b % 4

            def keywords(run):
                analyzer = run.analyzer
                current = getattr(analyzer, name, None)
                if mode == 0 and isinstance(current, list) and current:
                    current[b % len(current)] = phrase
                elif mode == 1 and isinstance(current, list):
                    current.append(phrase)
                elif mode == 2 and isinstance(current, list):
                    current.clear()
                else:
                    setattr(analyzer, name, [phrase, "same room"])

            return keywords
        if k == 10:
            mode = a % 4

            def similar(*args):
                if mode == 0:
                    raise RUN.error
                return (True, False, RUN.pick(RUN.pool, b))[mode - 1]

            return lambda run: setattr(run.analyzer, "_scenes_are_similar", similar)
        if k == 11:  # the separator
            value = (SEPARATOR, "\n", " ", "Scene", "", None)[a % 6]
            if value is None:
                return lambda run: run.module.__dict__.pop("SCENE_SEPARATOR", None)
            if b % 3 == 0:
                value = self.text(hooked_share=1)
            return lambda run: setattr(run.module, "SCENE_SEPARATOR", value)
        if k == 12:  # the separator from the builtins, the module's own gone
            return lambda run: (
                run.module.__dict__.pop("SCENE_SEPARATOR", None),
                setattr(builtins, "SCENE_SEPARATOR", "Scene"),
            )
        if k in (13, 14, 15):  # a function of the real `re` replaced
            name = ("split", "sub", "search", "_compile")[a % 4]
            mode = b % 4
            return lambda run: setattr(re, name, wrapper(run, name, mode, a))
        if k == 16:  # re._compile keeps its object, its code calls the host's compiler
            mode = (0, 1, 3)[b % 3]

            def compiler(run):
                re._host_compile = wrapper(run, "compile", mode, a)
                REAL["_compile"].__code__ = host_compile.__code__

            return compiler
        if k == 17:  # the real re.split given other defaults: it cuts once at most

            def defaults(run):
                split = REAL["split"]
                if split.__kwdefaults__ and "maxsplit" in split.__kwdefaults__:
                    split.__kwdefaults__ = {**split.__kwdefaults__, "maxsplit": 1}
                else:
                    split.__defaults__ = (1, *split.__defaults__[1:])

            return defaults
        if k == 18:  # the module's `re` replaced by an object of the host's
            mode = b % 4

            def fake_re(run):
                if mode == 0:
                    run.module.re = None
                    return
                fake = FakeRe()
                fake.split = wrapper(run, "split", mode - 1, a)
                fake.sub = wrapper(run, "sub", mode - 1, a)
                fake.search = wrapper(run, "search", mode, a)
                fake.IGNORECASE = re.IGNORECASE if a % 2 else 0
                run.module.re = fake

            return fake_re
        if k == 19:
            return lambda run: run.module.__dict__.pop("re", None)
        if k == 20:  # the analyzer called again from inside, to a bounded depth
            method = METHODS[a % len(METHODS)]
            arg = ("pool", b)
            return lambda run: nested(run, method, arg)
        if k == 21:
            return lambda run: setattr(re, "IGNORECASE", (0, re.IGNORECASE | re.MULTILINE)[a % 2])
        if k == 22:  # one of the analyzer's methods rebound
            name = ("_parse_text_scenes", "_convert_json_to_text_format")[a % 2]
            answer = ("pool", b)
            return lambda run: setattr(run.analyzer, name, lambda *args: answered(answer, run))
        if k == 24:  # a fork while the analyzer is in use
            size = (256, 512, 1024, 65536)[a % 4] * 1024
            return lambda run: run.log.append(("fork", fork_and_use(run, size)))
        if k == 25 and self.depth < 3:  # a finaliser in a keyword list, a record, a scene list
            self.depth += 1
            mortal_effect = self.effect()
            self.depth -= 1
            where = a % 3

            def place(run):
                mortal = Mortal(run, mortal_effect)
                if where == 0:
                    keywords = vars(run.analyzer).get(
                        ("location_keywords", "camera_angle_keywords")[b % 2]
                    )
                    if isinstance(keywords, list):
                        list.append(keywords, mortal)
                elif where == 1 and run.records:
                    dict.__setitem__(run.pick(run.records, b), "extra", mortal)
                elif run.lists:
                    list.append(run.pick(run.lists, b), mortal)

            return place
        return None

    # Values, sections, records.

    def value(self, depth):
        k = self.int(20)
        if k < 6:
            return self.text(hooked_share=2)
        simple = ("", 0, 1, -7, 2**70, True, False, None, 2.5, 0.0, [], {}, ["Thunder", "Rain"])
        if k < 6 + len(simple):
            return simple[k - 6]
        if k == 19 and depth > 0:
            return self.mapping(depth - 1, SECTION_KEYS[self.int(3)])
        nested_list = []
        for _ in range(self.int(3) * 1000 * self.int(2)):
            nested_list = [nested_list]
            self.deep = True  # its repr recurses in C: no small stack for this run
        return nested_list

    def key(self, name):
        """A key equal to `name` (the literal, an equal str made at run time, a str subclass)
        or a key with its hash whose comparison is host code."""
        k = self.int(8)
        if k < 4:
            return name
        if k == 4:
            return "".join(list(name))  # equal, but not the same object
        if k == 5:
            obj = HStr(name)
            obj._setup(self.run, self.script(("__eq__", "__hash__", "__del__")))
            return obj
        if k == 6:
            return PlainStr(name)
        obj = HKey(name)
        obj._setup(self.run, self.script(("__eq__", "__hash__")))
        return obj

    def mapping(self, depth, keys):
        """A record or a section: an exact dict, a dict subclass or a mapping-like object."""
        entries = []
        order = [*keys, "extra"]
        for _ in range(self.int(len(order) + 1)):
            name = order[self.int(len(order))]
            entries.append((self.key(name), self.value_for(name, depth)))
        kind = self.int(6)
        if kind < 3:
            target = {}
        elif kind == 3:
            target = PlainDict()
        elif kind == 4:
            target = HDict()
            target._setup(
                self.run,
                self.script(
                    (
                        "get",
                        "__getitem__",
                        "__contains__",
                        "__iter__",
                        "__len__",
                        "__bool__",
                        "__del__",
                    )
                ),
            )
        else:
            target = {}
        for key, value in entries:
            with contextlib.suppress(Exception):  # a key whose hash or comparison raised
                dict.__setitem__(target, key, value)
        if keys is RECORD_KEYS:
            self.run.records.append(target)
        if kind == 5:
            obj = HObj("", target)
            obj._setup(
                self.run, self.script(("get", "__getitem__", "__bool__", "__format__", "__del__"))
            )
            return obj
        return target

    def value_for(self, name, depth):
        if name in RECORD_SECTIONS and depth > 0 and self.int(8):
            return self.mapping(depth - 1, RECORD_SECTIONS[name])
        return self.value(depth)

    def record(self):
        return self.mapping(2, RECORD_KEYS)

    def sequence(self, item, hooked=True):
        items = [item() for _ in range(self.int(6))]
        kind = self.int(5) if hooked else 0
        if kind == 0:
            target = items
        elif kind == 1:
            target = HList(items)
            target._setup(
                self.run,
                self.script(
                    ("__iter__", "__len__", "__getitem__", "__bool__", "__contains__", "__del__")
                ),
            )
        elif kind == 2:
            return tuple(items)
        elif kind == 3:
            return iter(items)
        else:
            target = items
        self.run.lists.append(target)
        return target

    def api_result(self):
        k = self.int(7)
        if k < 2:
            result = {"scenes": self.sequence(self.record)}
            if self.chance(3):
                colliding = HKey("scenes")
                colliding._setup(self.run, self.script(("__eq__", "__hash__")))
                result = {colliding: 1, **result}
            return result
        if k == 2:
            result = HDict(scenes=self.sequence(self.record))
            result._setup(self.run, self.script(("__contains__", "__getitem__", "get")))
            return result
        if k == 3:
            return self.sequence(self.text)
        if k == 4:
            return (None, 3, b"Scene 1:", ())[self.int(4)]
        return self.text()

    def analyzer(self):
        module = self.run.module
        k = self.int(4)
        if k == 0:
            script = self.script(("__setattr__",))
            log = self.run

            class Sub(module.Storyboard):
                def __setattr__(self, name, value):
                    answer = hook(self, "__setattr__", name)
                    object.__setattr__(
                        self, name, value if answer is None else answered(answer, log)
                    )

            Sub._run, Sub._script, Sub._label = log, script, "analyzer"
            return Sub()
        return module.Storyboard()

    def call(self):
        """One call: the method and its arguments."""
        k = self.int(len(METHODS) + 1)
        if k == len(METHODS):
            return "__init__", ()
        method = METHODS[k]
        if method == "parse_scenes":
            return method, (self.api_result(),)
        if method == "_convert_json_to_text_format":
            return method, (self.sequence(self.record),)
        if method == "analyze_scene_connections":
            return method, (self.sequence(self.text),)
        if method == "_scenes_are_similar":
            return method, (self.text(), self.text())
        return method, (self.text(),)


RECORD_KEYS = ("scene_number", "video", "audio", "continuity")
SECTION_KEYS = tuple(RECORD_SECTIONS.values())
SECTION_FIELDS = tuple(k for keys in SECTION_KEYS for k in keys)
LAYOUT_KEYS = RECORD_KEYS + SECTION_FIELDS
REAL_COMPILER = re._compiler


EFFECT_NAMES = {
    16: "compiler",
    17: "defaults",
    18: "fake-re",
    19: "fake-re",
    22: "rebind-method",
    24: "fork",
    25: "finaliser",
}


def nested(run, method, arg):
    if run.depth >= 2:
        return
    run.depth += 1
    try:
        getattr(run.analyzer, method)(
            *([answered(arg, run)] * (2 if method == "_scenes_are_similar" else 1))
        )
        run.log.append(("nested", method, "returned"))
    except Exception as error:  # noqa: BLE001 - the nested outcome is logged and compared
        run.log.append(("nested", method, type(error).__name__))
    finally:
        run.depth -= 1


# --- comparing ------------------------------------------------------------------------------


def described(value, depth=0):
    """A value as compared: host objects by label, strs with their type, containers
    element by element."""
    if depth > 20:
        return "..."
    if isinstance(value, Hooked):
        return value._label
    if isinstance(value, str):
        return (type(value).__name__, str.__str__(value))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [described(v, depth + 1) for v in value])
    if isinstance(value, dict):
        return (
            "dict",
            [(described(k, depth + 1), described(v, depth + 1)) for k, v in dict.items(value)],
        )
    if isinstance(value, (int, float, type(None))):
        return (type(value).__name__, repr(value))
    return type(value).__name__


SAVED = {}


def save_globals():
    for space in [m.__dict__ for m in IMPLEMENTATIONS] + [
        re.__dict__,
        REAL_COMPILER.__dict__,
        builtins.__dict__,
    ]:
        SAVED[id(space)] = (space, dict(space))


def restore_globals():
    for space, saved in SAVED.values():
        if space.keys() != saved.keys() or any(space[k] is not v for k, v in saved.items()):
            for key in [k for k in space if k not in saved]:
                del space[key]
            space.update(saved)
    for function, (code, defaults, kwdefaults) in REAL_PARTS.items():
        function.__code__, function.__defaults__ = code, defaults
        function.__kwdefaults__ = kwdefaults
    re.purge()


def fill_free_lists():
    """Fills the interpreter's free lists of dicts, lists, tuples and floats. A dict or list
    freed while its free list has room is kept there, not freed, so a use after free of it
    goes unseen; with the lists full (before each call, and again right before host code
    mutates anything), what host code frees goes back to malloc, where AddressSanitizer
    watches it."""
    spare = [({}, [], (k,), float(k)) for k in range(100)]
    del spare


class Plan:
    """What the last bytes of an input choose: the chaos hook's plan and the thread's stack."""

    def __init__(self, builder):
        k = builder.int(4)
        self.chaos = "none" if "chaos" in MASKED else ("none", "none", "same", "havoc")[k]
        steps = 1 + builder.int(12)
        if self.chaos == "same":
            self.steps = [builder.int(8) or None for _ in range(steps)]
        elif self.chaos == "havoc":
            self.steps = [builder.effect() if builder.int(4) else None for _ in range(steps)]
        else:
            self.steps = []
        sizes = (0, 0, 0, 64, 128, 256, 1024)
        self.stack = sizes[builder.int(len(sizes))] * 1024
        if builder.deep or "small-stack" in MASKED:
            self.stack = 0


def run_one(data, module, chaos=True):
    """One implementation's run: its outcomes and log, and the input's Plan."""
    global RUN
    run = Run(module)
    builder = Builder(data, run)
    outcomes = []
    RUN = run
    run.active = False  # the objects behave plainly while they are built
    try:
        run.analyzer = builder.analyzer()
        calls = [builder.call() for _ in range(1 + builder.int(3))]
        plan = Plan(builder)
        del builder  # and with it the texts it kept
        if chaos and plan.chaos != "none":
            setattr(sys, CHAOS_HOOK, ChaosHook(run, plan.steps, plan.chaos == "same"))
        fill_free_lists()
        run.active = True
        if VERBOSE:
            print(module.__name__, "calls:", [(m, described(a)) for m, a in calls])
        for method, args in calls:
            try:
                if method == "__init__":
                    result = type(run.analyzer)()
                else:
                    result = getattr(run.analyzer, method)(*args)
                outcomes.append(("returned", described(result)))
            except RecursionError:
                outcomes.append(("raised", "RecursionError"))
            except Exception as error:  # noqa: BLE001 - every outcome is compared
                same = error is run.error if isinstance(error, HostError) else None
                outcomes.append(("raised", type(error).__name__, str(error), same))
    finally:
        run.active = False
        RUN = None
        with contextlib.suppress(AttributeError):
            delattr(sys, CHAOS_HOOK)
        restore_globals()
    return (outcomes, run.log), plan


def on_thread(stack_size, function, *args):
    """function(*args) on a new thread with `stack_size` bytes of stack (0: the main thread)."""
    if not stack_size:
        return function(*args)
    result = []

    def body():
        try:
            result.append(("ok", function(*args)))
        except BaseException as error:  # noqa: BLE001 - raised again on the main thread
            result.append(("error", error))

    previous = threading.stack_size(stack_size)
    try:
        thread = threading.Thread(target=body)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    kind, value = result[0]
    if kind == "error":
        raise value
    return value


def test_one_input(data):
    CHILD_FAILURES.clear()
    # The plan is read with the rest of the input; a first reading (that runs nothing) tells
    # the stack size before the runs.
    stack = plan_of(data).stack
    native, plan = on_thread(stack, run_one, data, storyboard)
    if CHILD_FAILURES:
        raise AssertionError(f"a forked child that used the analyzer failed: {CHILD_FAILURES}")
    if plan.chaos == "havoc":
        # Plain Python has no moments to run the hook at: only a crash or SystemError tells.
        for outcome in native[0]:
            if outcome[0] == "raised" and outcome[1] == "SystemError":
                raise AssertionError(f"SystemError under the chaos hook: {outcome}")
        gc.collect()
        return
    twin, _ = on_thread(stack, run_one, data, reference, False)
    if VERBOSE:
        print("native:", native, "\ntwin:  ", twin, sep="\n")
    if native != twin:
        raise AssertionError(
            f"the extension and its twin differ:\nnative: {native}\ntwin:   {twin}"
        )


def plan_of(data):
    """The Plan of an input, read as run_one reads it, with no run active."""
    global RUN
    run = Run(reference)
    builder = Builder(data, run)
    saved, RUN = RUN, None
    try:
        builder.analyzer()
        for _ in range(1 + builder.int(3)):
            builder.call()
        return Plan(builder)
    finally:
        RUN = saved
        restore_globals()


def main():
    # libFuzzer ends the run (and LeakSanitizer checks) while this frame and the module's are
    # still running. Their frame objects, once made (a traceback made from a frame they
    # called makes them), are held only by the interpreter's frame stack, mapped memory that
    # LeakSanitizer does not scan, and would be reported as leaks; held here, they are not.
    global RUNNING_FRAMES
    RUNNING_FRAMES = (sys._getframe(), sys._getframe(1))
    save_globals()
    # The twin's and the builder's own branches count as coverage too, so that inputs making
    # new shapes of graph (a colliding key in an exact section, host code that empties its
    # record) are kept. FUZZ_PYTHON_COVERAGE=0 leaves them out, so that cov: counts the
    # extension's edges alone (to measure a corpus, with -runs=0).
    if os.environ.get("FUZZ_PYTHON_COVERAGE") != "0":
        for function in [*vars(reference.Storyboard).values(), *vars(Builder).values()]:
            if callable(function):
                atheris.instrument_func(function)
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
