"""`make bench`: the native module against the pure-Python reference and its Cython build.

One run times every workload with every implementation on the same inputs (the minimum of
repeats, as timeit does), checks that all three give the same results, measures scaling,
counts instructions under callgrind where valgrind is installed, prints a table and writes
docs/benchmarks.md with the scaling plot docs/benchmarks-scaling.png.

    python benchmarks/bench.py                  # timings, scaling, callgrind counts
    python benchmarks/bench.py --size           # also the size cases (100 MB, 10^5 items)
    python benchmarks/bench.py --no-callgrind   # skip the callgrind counts
    python benchmarks/bench.py --quick          # small inputs, no docs: a smoke test

The callgrind counts come from this script run under valgrind in its --measure mode (one
workload, one implementation, a given number of calls), twice: the difference of the two
totals, divided by the difference of the call counts, is the count of one call, free of
interpreter start-up and input building.
"""

import argparse
import concurrent.futures
import datetime
import gc
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
import time
import timeit
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import implementations  # noqa: E402
import throughput  # noqa: E402
import workloads  # noqa: E402

ROOT = implementations.ROOT
DOCS = ROOT / "docs"
OUT = ROOT / "build" / "bench"
IMPLS = ["native", "reference", "cython"]
TITLES = {"native": "native", "reference": "reference", "cython": "Cython"}


# --- workloads ------------------------------------------------------------------------------


@dataclass
class Workload:
    key: str
    title: str
    items: int  # what "per item" counts
    unit: str
    build: Callable[[], object]  # the input
    call: Callable[[object, object], Callable[[], object]]  # (analyzer, input) -> timed call
    method: str | tuple[str, ...]  # the native method bodies, for the callgrind profile
    target: float = 5.0  # the speed-up over the reference the native module must reach

    @property
    def methods(self):
        return (self.method,) if isinstance(self.method, str) else self.method


def _render(analyzer, records):
    method = analyzer._convert_json_to_text_format
    return lambda: method(records)


def _split(analyzer, text):
    method = analyzer._parse_text_scenes
    return lambda: method(text)


def _similar(analyzer, pairs):
    method = analyzer._scenes_are_similar

    def run():
        return [method(a, b) for a, b in pairs]

    return run


def _group(analyzer, scenes):
    method = analyzer.analyze_scene_connections
    return lambda: method(scenes)


def _metadata(analyzer, texts):
    method = analyzer.extract_scene_metadata

    def run():
        return [method(text) for text in texts]

    return run


def _whole_result(analyzer, result):
    """What a host does with one API result: the scene texts, their continuity groups and the
    metadata of each scene."""
    parse = analyzer.parse_scenes
    group = analyzer.analyze_scene_connections
    metadata = analyzer.extract_scene_metadata

    def run():
        scenes = parse(result)
        return scenes, group(scenes), [metadata(scene) for scene in scenes]

    return run


WHOLE_RESULT_METHODS = ("parse_scenes", "analyze_scene_connections", "extract_scene_metadata")


def main_workloads(scale=1.0):
    def n(count):
        return max(2, int(count * scale))

    return [
        Workload(
            "result_json",
            "one result of 12 JSON scene records: parse, group, metadata of each",
            12,
            "scene",
            lambda: workloads.json_result(12),
            _whole_result,
            WHOLE_RESULT_METHODS,
            target=16.0,
        ),
        Workload(
            "result_text",
            "one result of 12 scenes as free text with headings: parse, group, metadata of each",
            12,
            "scene",
            lambda: workloads.text_result(12),
            _whole_result,
            WHOLE_RESULT_METHODS,
            target=30.0,
        ),
        Workload(
            "render",
            f"render {n(200)} full JSON records",
            n(200),
            "record",
            lambda: workloads.records(n(200)),
            _render,
            "convert_json_to_text_format",
            target=6.0,
        ),
        Workload(
            "split_separator",
            f"split {n(200)} scenes joined by the separator",
            n(200),
            "scene",
            lambda: workloads.text_with_separators(n(200)),
            _split,
            "parse_text_scenes",
            target=12.0,
        ),
        Workload(
            "split_headings",
            f"split {n(200)} scenes with headings only",
            n(200),
            "scene",
            lambda: workloads.text_with_headings(n(200)),
            _split,
            "parse_text_scenes",
            target=50.0,
        ),
        Workload(
            "similarity",
            f"similarity of {n(1000)} pairs of 100-word texts",
            n(1000),
            "pair",
            lambda: workloads.similarity_pairs(n(1000)),
            _similar,
            "scenes_are_similar",
            target=15.0,
        ),
        Workload(
            "grouping_200",
            f"group {n(200)} scenes",
            n(200),
            "scene",
            lambda: workloads.grouping_scenes(n(200)),
            _group,
            "analyze_scene_connections",
            target=16.0,
        ),
        Workload(
            "grouping",
            f"group {n(2000)} scenes",
            n(2000),
            "scene",
            lambda: workloads.grouping_scenes(n(2000)),
            _group,
            "analyze_scene_connections",
            target=25.0,
        ),
        Workload(
            "metadata",
            f"metadata of {n(1000)} texts",
            n(1000),
            "text",
            lambda: workloads.metadata_texts(n(1000)),
            _metadata,
            "extract_scene_metadata",
            target=9.0,
        ),
    ]


def scaling_workloads(sizes):
    out = []
    for size in sizes:
        out += [
            Workload(
                f"scale_group_{size}",
                f"group {size} scenes",
                size,
                "scene",
                lambda size=size: workloads.grouping_scenes(size),
                _group,
                "analyze_scene_connections",
            ),
            Workload(
                f"scale_separator_{size}",
                f"split {size} scenes (separator)",
                size,
                "scene",
                lambda size=size: workloads.text_with_separators(size),
                _split,
                "parse_text_scenes",
            ),
            Workload(
                f"scale_headings_{size}",
                f"split {size} scenes (headings)",
                size,
                "scene",
                lambda size=size: workloads.text_with_headings(size),
                _split,
                "parse_text_scenes",
            ),
        ]
    return out


SCALING_SERIES = [
    ("scale_group", "analyze_scene_connections"),
    ("scale_separator", "_parse_text_scenes, separator"),
    ("scale_headings", "_parse_text_scenes, headings only"),
]


def size_workloads():
    huge_scenes = workloads.huge_text_scenes(100)
    return [
        Workload(
            "size_text",
            f"split a {100} MB text ({huge_scenes} scenes, headings only)",
            huge_scenes,
            "scene",
            lambda: workloads.huge_text(100),
            _split,
            "parse_text_scenes",
        ),
        Workload(
            "size_text_separator",
            f"split a 100 MB text ({huge_scenes} scenes, separator)",
            huge_scenes,
            "scene",
            lambda: workloads.text_with_separators(huge_scenes),
            _split,
            "parse_text_scenes",
        ),
        Workload(
            "size_render",
            "render 10^5 full JSON records",
            100_000,
            "record",
            lambda: workloads.records(100_000),
            _render,
            "convert_json_to_text_format",
        ),
        Workload(
            "size_group",
            "group 10^5 scenes in one long group",
            100_000,
            "scene",
            lambda: workloads.long_group_scenes(100_000),
            _group,
            "analyze_scene_connections",
        ),
    ]


# The inputs of the flatness counts: instructions per item at each size, native only.
FLAT_SCENES = [200, 2_000, 20_000]
FLAT_BYTES = [1_000, 1_000_000, 100_000_000]


def _size_name(size):
    return {1_000: "1 KB", 1_000_000: "1 MB", 100_000_000: "100 MB"}.get(size, f"{size} B")


def _one_metadata(analyzer, text):
    method = analyzer.extract_scene_metadata
    return lambda: method(text)


def flat_workloads():
    out = [
        Workload(
            f"flat_group_{n}",
            f"group {n:,} scenes",
            n,
            "scene",
            lambda n=n: workloads.grouping_scenes(n),
            _group,
            "analyze_scene_connections",
        )
        for n in FLAT_SCENES
    ]
    for size in FLAT_BYTES:
        out += [
            Workload(
                f"flat_split_{size}",
                f"split {_size_name(size)} of scenes with headings",
                size // 1000,
                "KB",
                lambda size=size: workloads.text_of_size(size),
                _split,
                "parse_text_scenes",
            ),
            Workload(
                f"flat_metadata_{size}",
                f"metadata of a {_size_name(size)} one-byte text that no pattern matches",
                size // 1000,
                "KB",
                lambda size=size: workloads.metadata_text_of_size(size),
                _one_metadata,
                "extract_scene_metadata",
            ),
        ]
    return out


FLAT_SERIES = [
    ("flat_group", "analyze_scene_connections", FLAT_SCENES, "scene"),
    ("flat_split", "_parse_text_scenes, headings only", FLAT_BYTES, "KB"),
    ("flat_metadata", "extract_scene_metadata, one-byte text", FLAT_BYTES, "KB"),
]


def flat_extra_calls(workload):
    """The calls added to the one of the base run: enough that a small input's count stands
    clear of the interpreter's own noise (about 20 M instructions of work in all)."""
    per_item = 10_000 if workload.unit == "KB" else 5_000
    return max(1, min(400, 20_000_000 // (workload.items * per_item)))


def flatness_counts(jobs):
    """{key: native instructions per call} of the flatness inputs (one call against more)."""
    works = flat_workloads()
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {
            pool.submit(instructions_per_call, w.key, "native", flat_extra_calls(w)): w.key
            for w in reversed(works)
        }
        for future in concurrent.futures.as_completed(futures):
            key = futures[future]
            counts[key] = future.result()
            print(f"  callgrind {key:<24} native {counts[key] / 1e6:10.2f} M", flush=True)
    return counts


def flatness_figures(counts, prefix, sizes):
    """A series' instructions per item at each size; a call's own cost (what a call takes
    whatever its input's size: the line through the two smallest sizes at no items); and the
    growth of the cost of the items past it: the instructions per added item from the middle
    size to the largest over those from the smallest to the middle (1.00 is linear)."""
    items = {w.key: w.items for w in flat_workloads()}
    n = [items[f"{prefix}_{size}"] for size in sizes]
    c = [counts[f"{prefix}_{size}"] for size in sizes]
    per = [count / count_items for count, count_items in zip(c, n, strict=True)]
    low_slope = (c[1] - c[0]) / (n[1] - n[0])
    high_slope = (c[2] - c[1]) / (n[2] - n[1])
    own = c[0] - low_slope * n[0]
    return per, own, high_slope / low_slope


def flatness_rows(counts):
    rows = []
    for prefix, title, sizes, unit in FLAT_SERIES:
        per, own, growth = flatness_figures(counts, prefix, sizes)
        rows.append(
            [title, f"per {unit}"]
            + [f"{value:,.0f}" for value in per]
            + [f"{max(per) / min(per):.2f}", f"{own:,.0f}", f"{growth:.2f}"]
        )
    return rows


# The re check: instructions inside ReVerdict::check per check, from a profiled run of the
# metadata workload (each extract_scene_metadata call over an exact str checks once).
RE_CHECK_CALLS = 3


def re_check_instructions():
    build = unstripped_build()
    if build is None:
        return None
    workload = find("metadata")
    out = run_callgrind(
        "metadata",
        "native",
        RE_CHECK_CALLS,
        extra=["--toggle-collect=storyboard::ReVerdict::check(*"],
        tag=".re_check",
        pythonpath=build,
    )
    return callgrind_total(out) / (RE_CHECK_CALLS * workload.items)


# Peak memory of extract_scene_metadata over a 100 MB one-byte text whose location and camera
# stand in its first 100 bytes, measured in a process of its own: the peak resident set is
# reset once the text is made (Linux's /proc/self/clear_refs), so the peak after the call,
# less the resident set before it, is what the call added.
PEAK_TEXT_BYTES = 100_000_000
PEAK_HEAD = "Location: the harbor at dawn. Camera: a slow pan. "


def _status_kb(field):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def peak_mode(impl):
    """The --peak mode: prints the MB one call adds to the peak, and its time in seconds."""
    text = workloads.metadata_text_of_size(PEAK_TEXT_BYTES, head=PEAK_HEAD)
    analyzer = load(impl).Storyboard()
    analyzer.extract_scene_metadata("Location: warm-up.")
    gc.collect()
    Path("/proc/self/clear_refs").write_text("5")
    before = _status_kb("VmRSS")
    start = time.perf_counter()
    record = analyzer.extract_scene_metadata(text)
    elapsed = time.perf_counter() - start
    added = (_status_kb("VmHWM") - before) / 1000
    assert record["location"] == "the harbor at dawn", record
    print(json.dumps({"added_mb": added, "seconds": elapsed}))


def peak_memory(impls):
    """{impl: {"added_mb", "seconds"}}, or {} where /proc/self/clear_refs is missing."""
    if not Path("/proc/self/clear_refs").exists():
        return {}
    out = {}
    for impl in impls:
        done = subprocess.run(
            [sys.executable, str(Path(__file__).resolve()), "--peak", impl],
            capture_output=True,
            text=True,
            check=True,
        )
        out[impl] = json.loads(done.stdout.strip().splitlines()[-1])
        print(f"  peak {impl:<9} +{out[impl]['added_mb']:.1f} MB", flush=True)
    return out


def extras_lines(flat, re_check, peaks, times, counts):
    """The page's section on flatness, memory and the cost of the re check."""
    lines = ["## Flatness, memory and the `re` check", ""]
    if flat:
        headers = [
            "workload",
            "instructions",
            "smallest",
            "middle",
            "largest",
            "largest/least",
            "a call's own",
            "growth",
        ]
        lines += [
            "Native instructions per item under callgrind (a run of one call against one of "
            "more, so that start-up and input building drop out) from "
            f"{FLAT_SCENES[0]:,} to {FLAT_SCENES[-1]:,} scenes (the scenes of *grouping*) and "
            f"from {_size_name(FLAT_BYTES[0])} to {_size_name(FLAT_BYTES[-1])} of text: the "
            "heading split over the scenes of *split_headings* repeated, and the metadata of a "
            "one-byte text (Latin-1, not ASCII) in which no pattern matches, so that all six "
            "searches read the whole text. Sizes: "
            + ", ".join(f"{n:,}" for n in FLAT_SCENES)
            + " scenes; "
            + ", ".join(_size_name(n) for n in FLAT_BYTES)
            + ". *largest/least* is the highest count per item over the lowest: 1.00 is "
            "perfectly flat. It holds what every call costs whatever its input's size (taking "
            "its arguments, building its result, the `re` check), which weighs on the "
            "smallest size alone: *a call's own* is that cost, read off the line through the "
            "two smallest sizes at no items, and *growth* is how the cost of the items past it "
            "grows: the instructions per item added from the middle size to the largest, over "
            "those added from the smallest to the middle (1.00 is linear).",
            "",
            markdown_table(flatness_rows(flat), headers, ["l", "l", "r", "r", "r", "r", "r", "r"]),
            "",
        ]
    if peaks:
        rows = [
            [
                TITLES[impl],
                f"{peaks[impl]['added_mb']:.1f} MB",
                format_time(peaks[impl]["seconds"]),
            ]
            for impl in peaks
        ]
        lines += [
            f"Memory: `extract_scene_metadata` of a {PEAK_TEXT_BYTES // 1_000_000} MB one-byte "
            f"text that begins with `{PEAK_HEAD.strip()}`, in a process of its own; *added to "
            "the peak* is the peak resident set after the call less the resident set before it "
            "(the peak reset by /proc/self/clear_refs once the text is made). The native "
            "module matches a one-byte text as it is, its case folded by the matchers, and "
            "lower-cases only the captures; plain Python lower-cases the whole text first.",
            "",
            markdown_table(rows, ["implementation", "added to the peak", "time of the call"]),
            "",
        ]
    if re_check is not None:
        text = (
            f"The `re` check: {re_check:,.0f} instructions per check, inside "
            "`ReVerdict::check` (callgrind with `--toggle-collect` on it, over "
            f"{RE_CHECK_CALLS} calls of *metadata*, one check per `extract_scene_metadata` "
            "call)"
        )
        seconds = re_check_time(re_check, times, counts)
        if seconds is not None:
            rate = counts["metadata"]["native"] / times["metadata"]["native"] / 1e9
            text += (
                f"; at the rate of the native *metadata* workload ({rate:.2f} instructions "
                f"per ns) that is about {format_time(seconds)} a call"
            )
        lines += [text + ".", ""]
    return lines


def re_check_time(re_check, times, counts):
    """The re check's instructions as time, at the rate of the native metadata workload."""
    native_time = times.get("metadata", {}).get("native")
    native_count = counts.get("metadata", {}).get("native")
    if re_check is None or not native_time or not native_count:
        return None
    return re_check * native_time / native_count


def extras_summary(flat, re_check, peaks, times, counts):
    """The same figures as the page's section on flatness, memory and the re check, in a few
    lines for the README."""
    out = []
    if flat:
        parts = []
        for prefix, title, sizes, unit in FLAT_SERIES:
            per, own, growth = flatness_figures(flat, prefix, sizes)
            parts.append(
                f"{title} {max(per) / min(per):.2f} (per {unit}; growth {growth:.2f} past a "
                f"call's own {own:,.0f})"
            )
        out.append(
            "- Instructions per item, highest over lowest from "
            f"{FLAT_SCENES[0]:,} to {FLAT_SCENES[-1]:,} scenes and from "
            f"{_size_name(FLAT_BYTES[0])} to {_size_name(FLAT_BYTES[-1])} of text: "
            + "; ".join(parts)
            + "."
        )
    if "native" in peaks:
        out.append(
            f"- Metadata of a {PEAK_TEXT_BYTES // 1_000_000} MB one-byte text adds "
            f"{peaks['native']['added_mb']:.1f} MB to the peak memory"
            + (
                f" (plain Python: {peaks['reference']['added_mb']:.0f} MB)."
                if "reference" in peaks
                else "."
            )
        )
    if re_check is not None:
        text = f"- The `re` check: {re_check:,.0f} instructions per call"
        seconds = re_check_time(re_check, times, counts)
        if seconds is not None:
            text += f", about {format_time(seconds)}"
        out.append(text + ".")
    return out


def insert_extras(lines):
    page = DOCS / "benchmarks.md"
    text = page.read_text()
    at = text.find("## How to reproduce")
    block = "\n".join(lines) + "\n"
    page.write_text(text[:at] + block + text[at:] if at >= 0 else text + "\n" + block)


# The small input of the same kind that each size case is compared with, per item.
SIZE_SMALL = {
    "size_text": "split_headings",
    "size_text_separator": "split_separator",
    "size_render": "render",
    "size_group": "long_group_small",
}


def long_group_small():
    return Workload(
        "long_group_small",
        "group 1000 scenes in one long group",
        1000,
        "scene",
        lambda: workloads.long_group_scenes(1000),
        _group,
        "analyze_scene_connections",
    )


def find(key, scale=1.0):
    every = (
        main_workloads(scale)
        + flat_workloads()
        + size_workloads()
        + scaling_workloads(SCALE_SIZES)
        + [long_group_small()]
    )
    for workload in every:
        if workload.key == key:
            return workload
    raise SystemExit(f"unknown workload {key}")


SCALE_SIZES = [100, 300, 1000, 3000, 10000]
SCALE_N = 1000  # the "n against 10n" table compares this size with ten times it


# --- timing ---------------------------------------------------------------------------------


def best_time(function, repeat=5, min_total=0.2):
    """The least time of one call over `repeat` rounds, timeit-style: each round runs the call
    often enough to take at least `min_total` seconds (with the garbage collector off)."""
    timer = timeit.Timer(function)
    number, elapsed = timer.autorange() if min_total > 0 else (1, None)
    if elapsed is not None and elapsed / number > 2.0:  # a long call: fewer rounds
        repeat = min(repeat, 3)
    times = timer.repeat(repeat=repeat, number=number)
    return min(times) / number


def load(impl):
    return implementations.LOADERS[impl]()


def same_results(workload, data, modules):
    """The results of every implementation on `data`, checked equal to the native one."""
    results = {}
    for impl, module in modules.items():
        results[impl] = workload.call(module.Storyboard(), data)()
    expected = results["native"]
    for impl, result in results.items():
        if result != expected:
            raise SystemExit(f"{workload.key}: {impl} differs from native")


def time_workload(workload, modules, *, repeat=7, verbose=True):
    """{impl: seconds per call}. Each implementation's round repeats the call often enough to
    take at least 0.2 s (timeit's autorange); the rounds of the implementations take turns,
    so that a busy spell of the machine slows all of them alike, and the least time of each
    implementation's rounds counts."""
    data = workload.build()
    same_results(workload, data, modules)
    timers = {
        impl: timeit.Timer(workload.call(module.Storyboard(), data))
        for impl, module in modules.items()
    }
    numbers = {impl: timer.autorange()[0] for impl, timer in timers.items()}
    times = dict.fromkeys(timers, float("inf"))
    for _ in range(repeat):
        for impl, timer in timers.items():
            times[impl] = min(times[impl], timer.timeit(numbers[impl]) / numbers[impl])
    if verbose:
        for impl, seconds in times.items():
            print(f"  {workload.key:<22} {impl:<9} {format_time(seconds)}", flush=True)
    del data, timers
    gc.collect()
    return times


def _once(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def format_time(seconds):
    if seconds is None:
        return "—"
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            value = seconds / scale
            return f"{value:.3g} {unit}" if value < 100 else f"{value:.0f} {unit}"
    return f"{seconds * 1e9:.2f} ns"


def ratio(slow, fast):
    return None if slow is None or fast is None else slow / fast


def format_ratio(value, target=None):
    if value is None:
        return "—"
    text = f"{value:.1f}x" if value < 100 else f"{value:.0f}x"
    if target is not None:
        text += " ✓" if value >= target else " ✗"
    return text


# --- callgrind ------------------------------------------------------------------------------


def measure(key, impl, calls):
    """The --measure mode, run under valgrind: build the input, make `calls` calls."""
    workload = find(key)
    data = workload.build()
    run = workload.call(load(impl).Storyboard(), data)
    for _ in range(calls):
        run()


def callgrind_total(out_file):
    for line in Path(out_file).read_text().splitlines():
        if line.startswith(("summary:", "totals:")):
            return int(line.split()[1])
    raise RuntimeError(f"no totals in {out_file}")


def release_build_dir():
    """The release build of this interpreter, as pyproject.toml names it (`build/{wheel_tag}`):
    not the sanitizer, fuzzing or another interpreter's build that may stand beside it."""
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform_tag = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return ROOT / "build" / f"{version}-{version}{sys.abiflags}-{platform_tag}"


def unstripped_build():
    """The directory of the native module as built (with its symbols; the installed copy is
    stripped), or None."""
    build = release_build_dir()
    return build if any(build.glob("storyboard.*.so")) else None


def run_callgrind(key, impl, calls, extra=(), tag="", pythonpath=None):
    out = OUT / "callgrind" / f"{key}.{impl}.{calls}{tag}.out"
    out.parent.mkdir(parents=True, exist_ok=True)
    command = [
        "valgrind",
        "--tool=callgrind",
        f"--callgrind-out-file={out}",
        *extra,
        sys.executable,
        str(Path(__file__).resolve()),
        "--measure",
        key,
        impl,
        str(calls),
    ]
    env = dict(os.environ, PYTHONHASHSEED="0")
    if pythonpath:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(pythonpath), env.get("PYTHONPATH")]))
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"callgrind failed for {key}/{impl}:\n{done.stderr[-2000:]}")
    return out


CALLGRIND_EXTRA_CALLS = 2


def instructions_per_call(key, impl, extra_calls=CALLGRIND_EXTRA_CALLS):
    base = callgrind_total(run_callgrind(key, impl, 1))
    more = callgrind_total(run_callgrind(key, impl, 1 + extra_calls))
    return (more - base) / extra_calls


# The profiled run makes this many calls: the first call of a process also does what is done
# once (the first check of `re`, the first growth of caches), which is then a small share.
PROFILE_CALLS = 10


def native_profile(workload, top=8):
    """The costliest functions inside the native method body (its own instructions, the
    interpreter's functions it calls included), from callgrind_annotate."""
    build = unstripped_build()
    if build is None or not shutil.which("callgrind_annotate"):
        return []
    out = run_callgrind(
        workload.key,
        "native",
        PROFILE_CALLS,
        extra=[f"--toggle-collect=storyboard::{method}(*" for method in workload.methods],
        tag=".profile",
        pythonpath=build,
    )
    text = subprocess.run(
        ["callgrind_annotate", "--threshold=100", str(out)],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    rows = []
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*)$", line)
        if not match or "PROGRAM TOTALS" in line:
            continue
        function = match.group(3).strip()
        function = re.sub(r"\s*\[[^\]]*\]$", "", function)  # the object file
        function = re.sub(r"^(\?\?\?|[^\s:]+):(?!:)", "", function)  # the source file
        rows.append((float(match.group(2)), short_name(function)))
        if len(rows) == top:
            break
    return rows


def short_name(function):
    """A C++ symbol without its parameter list and template arguments, for the table."""
    function = function.replace("(anonymous namespace)::", "")
    function = re.sub(r"\s*\[clone [^\]]*\]", "", function).replace("'2", "")
    depth, out = 0, []
    for char in function:
        if char == "<":
            depth += 1
            if depth == 1:
                out.append("<…>")
        elif char == ">":
            depth = max(0, depth - 1)
        elif depth == 0:
            if char == "(":
                break
            out.append(char)
    name = "".join(out)
    return re.sub(r"^\S+\s+(?=\S*::)", "", name)  # a return type before a qualified name


SCALING_COUNTED = ["native", "reference"]


def callgrind_counts(works, impls, jobs, sizes=False):
    """{key: {impl: instructions per call}} for the workloads, for the scaling inputs and, with
    `sizes`, for the native size cases and their small counterparts; and {key: profile rows}.
    The valgrind runs go in parallel, the longest first."""
    scaling = [f"{prefix}_{size}" for prefix, _ in SCALING_SERIES for size in SCALE_SIZES]
    size_keys = [*SIZE_SMALL, "long_group_small"] if sizes else []
    counts = {key: {} for key in [w.key for w in works] + scaling + size_keys}
    profiles = {}
    jobs_list = [(key, "native", 1) for key in size_keys if key.startswith("size_")]
    jobs_list += [(w.key, impl, CALLGRIND_EXTRA_CALLS) for w in works for impl in impls]
    # The scaling inputs in the native module and the reference, for the plot's lower row.
    jobs_list += [(key, impl, 1) for key in reversed(scaling) for impl in SCALING_COUNTED]
    jobs_list += [
        (key, "native", CALLGRIND_EXTRA_CALLS) for key in size_keys if not key.startswith("size_")
    ]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {
            pool.submit(instructions_per_call, key, impl, extra): (key, impl)
            for key, impl, extra in jobs_list
        }
        profile_futures = {pool.submit(native_profile, w): w.key for w in works}
        for done, future in enumerate(concurrent.futures.as_completed(futures), start=1):
            key, impl = futures[future]
            counts[key][impl] = future.result()
            print(
                f"  [{done}/{len(futures)}] callgrind {key:<22} {impl:<9} "
                f"{counts[key][impl] / 1e6:10.2f} M",
                flush=True,
            )
        for future in concurrent.futures.as_completed(profile_futures):
            profiles[profile_futures[future]] = future.result()
    return counts, profiles


def scaling_count_rows(counts):
    rows = []
    for prefix, title in SCALING_SERIES:
        for impl in SCALING_COUNTED:
            small = counts.get(f"{prefix}_{SCALE_N}", {}).get(impl)
            large = counts.get(f"{prefix}_{SCALE_N * 10}", {}).get(impl)
            if small and large:
                per_small, per_large = small / SCALE_N, large / (SCALE_N * 10)
                rows.append(
                    [
                        title,
                        TITLES[impl],
                        f"{per_small:,.0f}",
                        f"{per_large:,.0f}",
                        f"{per_large / per_small:.2f}",
                    ]
                )
    return rows


def scaling_count_headers():
    return [
        "workload",
        "implementation",
        f"instructions per item, n = {SCALE_N}",
        f"n = {SCALE_N * 10}",
        "growth (1.00 = linear)",
    ]


# --- the machine ----------------------------------------------------------------------------


# Files that a run of the benchmark writes itself: a change to them is no change to what it
# measured.
WRITTEN_BY_BENCH = {"docs/benchmarks.md", "docs/benchmarks-scaling.png", "README.md"}


def source_state():
    """The commit the tree is at and the paths where the tree differs from it, read before the
    run writes anything."""

    def git(*command):
        return subprocess.run(
            ["git", "-C", str(ROOT), *command], capture_output=True, text=True
        ).stdout

    commit = git("rev-parse", "--short", "HEAD").strip() or "?"
    changed = []
    for line in git("status", "--porcelain").splitlines():
        path = line[3:].split(" -> ")[-1].strip('"')
        if path not in WRITTEN_BY_BENCH:
            changed.append(path)
    return {"commit": commit, "changed": changed}


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def machine(source):
    def read(path):
        try:
            return Path(path).read_text()
        except OSError:
            return ""

    cpu = re.search(r"model name\s*:\s*(.*)", read("/proc/cpuinfo"))
    memory = re.search(r"MemTotal:\s*(\d+) kB", read("/proc/meminfo"))
    compiler = None
    cmake_cache = release_build_dir() / "CMakeCache.txt"
    if cmake_cache.exists():
        found = re.search(r"CMAKE_CXX_COMPILER:\w+=(.*)", cmake_cache.read_text())
        if found:
            compiler = found.group(1)
    compiler_version = None
    if compiler and shutil.which(compiler):
        compiler_version = subprocess.run(
            [compiler, "--version"], capture_output=True, text=True
        ).stdout.splitlines()[0]
    commit = f"commit `{source['commit']}`"
    if source["changed"]:
        commit += ", with uncommitted changes to " + ", ".join(
            f"`{path}`" for path in source["changed"]
        )
    return {
        "date": datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": cpu.group(1).strip() if cpu else platform.processor() or platform.machine(),
        "cores": usable_cores(),
        "memory": f"{int(memory.group(1)) / 2**20:.0f} GiB" if memory else "?",
        "os": f"{platform.system()} {platform.release()} ({platform.machine()})",
        "python": f"{platform.python_implementation()} {platform.python_version()} "
        f"({' '.join(platform.python_build())}), {platform.python_compiler()}",
        "python_cflags": sysconfig.get_config_var("CFLAGS") or "",
        "cython": implementations.cython_version(),
        "native_compiler": compiler_version or "?",
        "commit": commit,
        "valgrind": subprocess.run(
            ["valgrind", "--version"], capture_output=True, text=True
        ).stdout.strip()
        if shutil.which("valgrind")
        else None,
    }


# --- the report -----------------------------------------------------------------------------


def table(rows, headers):
    widths = [max(len(str(r[i])) for r in [*rows, headers]) for i in range(len(headers))]

    def line(cells):
        return "  ".join(str(c).ljust(w) for c, w in zip(cells, widths, strict=False)).rstrip()

    return "\n".join([line(headers), line(["-" * w for w in widths])] + [line(r) for r in rows])


def markdown_table(rows, headers, align=None):
    align = align or ["l"] + ["r"] * (len(headers) - 1)
    marks = {"l": "---", "r": "---:"}
    out = ["| " + " | ".join(headers) + " |", "|" + "|".join(marks[a] for a in align) + "|"]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def main_rows(works, times, impls):
    rows = []
    for w in works:
        t = times[w.key]
        rows.append(
            [
                w.title,
                format_time(t["native"]),
                format_time(t.get("reference")),
                format_time(t.get("cython")),
                format_ratio(ratio(t.get("reference"), t["native"]), w.target),
                format_ratio(ratio(t.get("cython"), t["native"]), 2.0)
                if "cython" in impls
                else "—",
                format_time(t["native"] / w.items) + f"/{w.unit}",
            ]
        )
    return rows


MAIN_HEADERS = [
    "workload",
    "native",
    "reference",
    "Cython",
    "reference/native",
    "Cython/native",
    "native per item",
]


def scaling_rows(times, impls):
    rows = []
    for prefix, title in SCALING_SERIES:
        small, large = times[f"{prefix}_{SCALE_N}"], times[f"{prefix}_{SCALE_N * 10}"]
        for impl in impls:
            if small.get(impl) is None or large.get(impl) is None:
                continue
            per_small, per_large = small[impl] / SCALE_N, large[impl] / (SCALE_N * 10)
            rows.append(
                [
                    title,
                    TITLES[impl],
                    format_time(per_small),
                    format_time(per_large),
                    f"{per_large / per_small:.2f}",
                ]
            )
    return rows


def scaling_headers():
    return [
        "workload",
        "implementation",
        f"per item, n = {SCALE_N}",
        f"per item, n = {SCALE_N * 10}",
        "growth (1.00 = linear)",
    ]


def size_rows(works, times, impls, reference_per_item, counts=None):
    rows = []
    for w in works:
        t = times[w.key]
        small = reference_per_item.get(w.key)
        cells = [w.title, format_time(t["native"]), format_time(t["native"] / w.items)]
        cells.append(f"{(t['native'] / w.items) / small:.2f}" if small else "—")
        if counts is not None:
            cells.append(instructions_vs_small(counts, w))
        for impl in impls[1:]:
            cells.append(format_time(t.get(impl)) if t.get(impl) is not None else "not run")
        rows.append(cells)
    return rows


def instructions_vs_small(counts, workload):
    """The native instructions per item of a size case divided by those of its small
    counterpart, as text."""
    small_key = SIZE_SMALL[workload.key]
    large = counts.get(workload.key, {}).get("native")
    small = counts.get(small_key, {}).get("native")
    if not large or not small:
        return "—"
    small_items = (
        long_group_small().items
        if small_key == "long_group_small"
        else next(w.items for w in main_workloads() if w.key == small_key)
    )
    return f"{(large / workload.items) / (small / small_items):.2f}"


def plot(times, impls, path, counts=None):
    """Time per scene against n for the three scaling series; below, when there are
    callgrind counts, instructions per scene against n."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = 2 if counts else 1
    figure, axes = plt.subplots(
        rows, len(SCALING_SERIES), squeeze=False, figsize=(5 * len(SCALING_SERIES), 4.2 * rows)
    )
    styles = {
        "native": ("tab:blue", "o"),
        "reference": ("tab:red", "s"),
        "cython": ("tab:orange", "^"),
    }
    panels = [(times, impls, 1e6, "time per scene (µs)")]
    if counts:
        panels.append((counts, SCALING_COUNTED, 1, "instructions per scene (callgrind)"))
    for row, (values, shown, scale, label) in enumerate(panels):
        for axis, (prefix, title) in zip(axes[row], SCALING_SERIES, strict=True):
            for impl in shown:
                xs, ys = [], []
                for size in SCALE_SIZES:
                    value = values.get(f"{prefix}_{size}", {}).get(impl)
                    if value is not None:
                        xs.append(size)
                        ys.append(value / size * scale)
                color, marker = styles[impl]
                axis.plot(xs, ys, marker=marker, color=color, label=TITLES[impl])
            axis.set_xscale("log")
            axis.set_yscale("log")
            axis.set_title(title, fontsize=10)
            axis.set_xlabel("scenes in the input (n)")
            axis.set_ylabel(label)
            axis.grid(True, which="both", alpha=0.3)
            axis.legend(fontsize=8)
    figure.suptitle("Cost per scene against input size (flat = linear time)", fontsize=11)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def targets_text(works):
    by_target = {}
    for w in works:
        by_target.setdefault(w.target, []).append(f"*{w.key}*")
    parts = [
        f"{target:g}x on {', '.join(keys)}"
        for target, keys in sorted(by_target.items(), reverse=True)
    ]
    return (
        "Targets: at least "
        + "; ".join(parts)
        + " (✓/✗ in the reference column), and at least 2x the Cython build everywhere (✓/✗ "
        "in the Cython column)."
    )


README_SPEED_BEGIN = "<!-- speed summary: written by make bench -->"
README_SPEED_END = "<!-- end of speed summary -->"


def readme_speed(info, works, times, flat=None, re_check=None, peaks=None, counts=None):
    """The README's summary of speed: each workload's ratio to the reference as the table on
    docs/benchmarks.md gives it, with its target, and the page's figures of flatness, memory
    and the re check, from the same run."""
    rows = [
        [
            w.title,
            format_ratio(ratio(times[w.key].get("reference"), times[w.key]["native"]), w.target),
            f"{w.target:g}x",
        ]
        for w in works
    ]
    lines = [
        README_SPEED_BEGIN,
        f"From the run of {info['date']} on {info['commit']} "
        "([docs/benchmarks.md](docs/benchmarks.md)), the time of plain Python divided by "
        "the extension's:",
        "",
        markdown_table(rows, ["workload", "plain Python / extension", "target"]),
    ]
    extras = extras_summary(flat or {}, re_check, peaks or {}, times, counts or {})
    if extras:
        lines += ["", *extras]
    lines.append(README_SPEED_END)
    return "\n".join(lines).replace("\n\n" + README_SPEED_END, "\n" + README_SPEED_END)


def write_readme_block(begin_marker, end_marker, text):
    """Puts `text`, which begins with `begin_marker` and ends with `end_marker`, in place of
    the README's block between them."""
    readme = ROOT / "README.md"
    current = readme.read_text()
    begin, end = current.find(begin_marker), current.find(end_marker)
    if begin < 0 or end < begin:
        raise SystemExit(f"README.md has no {begin_marker} ... {end_marker} block")
    readme.write_text(current[:begin] + text + current[end + len(end_marker) :])


def write_readme_speed(text):
    write_readme_block(README_SPEED_BEGIN, README_SPEED_END, text)


README_THROUGHPUT_BEGIN = "<!-- throughput: written by make bench -->"
README_THROUGHPUT_END = "<!-- end of throughput -->"


def readme_throughput(pools, few_pools):
    """The README's throughput tables, from the same run as docs/benchmarks.md's."""
    lines = [README_THROUGHPUT_BEGIN, f"On all {pools['cores']} cores of the machine:", ""]
    lines += throughput.markdown_table(pools)
    if few_pools is not None:
        lines += ["", f"Held to {few_pools['cores']} cores:", ""]
        lines += throughput.markdown_table(few_pools)
    lines.append(README_THROUGHPUT_END)
    return "\n".join(lines)


# What bounds each workload now, as the profiles under "Where the native time goes" show it.
BOUNDS = {
    "result_json": "the grouping and the metadata of the 12 rendered scenes are most of the work: "
    "the phrase scan of each scene for the keyword phrases (`scan_avx2`), which finds a location "
    "phrase in every rendered scene (its label *motion continuity*), and the five metadata "
    "patterns matched over each long text as it is (`find_folded`, `next_ending_candidate`, "
    "`lowered_part`); the rendering (`convert_json_to_text_format`, `render_section`) is about a "
    "tenth.",
    "result_text": "the grouping is most of the work: the words of each scene read once into the "
    "call's word table, which gives at once its distinct words and those it shares with the "
    "scene before (`WordReadings::read`, a third), and the scan of each scene for the 39 keyword "
    "phrases (`scan_avx2`, with the phrase filter compiled for each list, "
    "`PhraseFilter::compile`). The heading split (`next_ends_avx2`, `next_heading_pairs_avx2`) "
    "and the metadata are a few per cent each.",
    "render": "walking the records: each record's dicts are read in one pass over their tables "
    "(`readable`, straight from the table on 3.12 and 3.13) and each field is appended "
    "after its label (`render_section`) into one buffer, made into one str per record (the "
    "copy and the allocation of the record's text, `memcpy` and `_int_malloc`).",
    "split_separator": "the separator search is a sixth of the call: one scan of the text "
    "that tests its first and last bytes at 32 positions a step (`next_ends_avx2`); the rest "
    "is stripping each piece and finding its heading (`clean_up`, `heading_end`) and making "
    "the 200 scene strs (`PyUnicode_New`, the copies).",
    "split_headings": "the heading scan, which finds `sc` (in any case) and `**` at 32 "
    "positions a step (`next_heading_pairs_avx2`) and tries the pattern only there, and the "
    "search that must first find no separator in the text (`next_ends_avx2`), are each about "
    "a fifth; the rest is cleaning up the pieces and making the scene strs.",
    "similarity": "the two word scans into the stamped word table (`StampedWordTable::add_words`) "
    "are all of the call: each word read as the 16 bytes from its start, its end found by one "
    "compare, its key padded past its end and looked up with one vector compare.",
    "grouping_200": "the words of each scene read once into the call's word table "
    "(`WordReadings::read`, half of the work), and the scan of each scene for the keyword "
    "phrases (`scan_avx2`, `found_in`, a fifth).",
    "grouping": "as *grouping_200*: the same work per scene, ten times over.",
    "metadata": "the five keyword patterns matched in one pass over the text as it is, its "
    "case folded in the lanes (`scan_avx2`, `find_folded`, `metadata_natively`), are about a "
    "third of the call; making the record (`new_metadata`: a copy of the prepared dict, "
    "`clone_combined_dict_keys`, its values set in place, two new lists) and the check of "
    "`re` (`ReVerdict::check` and its three dict lookups, `_Py_dict_lookup`) are most of "
    "the rest.",
}


def bounds_lines(works, profiles):
    lines = [
        "What bounds each workload (with the three costliest functions of its profile; the "
        "full rows are under *Where the native time goes*):",
        "",
    ]
    for w in works:
        line = f"- *{w.key}*: {BOUNDS[w.key]}"
        rows = profiles.get(w.key)
        if rows:
            line += " Profile: " + ", ".join(f"`{name}` {share:.0f}%" for share, name in rows[:3])
            line += "."
        lines.append(line)
    return [*lines, ""]


def write_docs(info, works, times, impls, scaling, sizes, counts, profiles, args):
    DOCS.mkdir(exist_ok=True)
    shapes = input_shapes()
    lines = [
        "# Benchmarks",
        "",
        "Generated by `make bench` (benchmarks/bench.py); do not edit by hand. The native "
        "extension `storyboard` against the same logic in plain Python "
        "(`tests/reference.py`, the *reference*) and that Python compiled unchanged "
        "with Cython (*Cython*), on the same inputs, in one process. Every time is the "
        "minimum over repeated rounds (timeit-style, garbage collector off during a round) "
        "of one call of the workload; a ratio is the other implementation's time divided by "
        "the native time, so 10x means native takes a tenth of the time. Before timing, the "
        "results of all three are checked equal.",
        "",
        "## Machine",
        "",
        f"- date: {info['date']}, {info['commit']}",
        f"- CPU: {info['cpu']}, {info['cores']} logical cores, {info['memory']} memory",
        f"- OS: {info['os']}",
        f"- interpreter: {info['python']}",
        f"- interpreter CFLAGS (also used for the Cython build): `{info['python_cflags']}`",
        f"- native build: {info['native_compiler']}, CMake Release (`-O3`)",
        f"- Cython: {info['cython'] or 'not installed'}; "
        f"valgrind: {info['valgrind'] or 'not installed'}",
        "",
        "## Workloads",
        "",
        targets_text(works),
        "",
        markdown_table(main_rows(works, times, impls), MAIN_HEADERS),
        "",
        "What the inputs are (benchmarks/workloads.py, fixed seeds; the figures measured on "
        "the inputs themselves):",
        "",
        "- *result_json*: what a host does with one API result: `parse_scenes` of a dict "
        "with a title, a duration and 12 scene records (as in *render*) under `scenes`, "
        "then `analyze_scene_connections` of the 12 scene texts and `extract_scene_metadata` "
        "of each.",
        "- *result_text*: the same three steps on a free-text result of 12 scenes, each under "
        "a `Scene N:` heading, blank lines between them and no separator: the scenes of "
        "*grouping*, half of them with a `Location:` line and six in ten with a `Camera:` "
        "line.",
        f"- *render*: full scene records that render to {shapes['render']}; every field "
        "of `video`, `audio` and `continuity` present and a str (the music line with its "
        "transition), `scene_number` an int.",
        "- *split, separator*: `Scene N: ...` scenes of four to seven sentences each with a "
        "`VIDEO:` and an `AUDIO:` line, joined by the separator of tests/host "
        f"(`{workloads.SEPARATOR}`), so the separator split decides.",
        "- *split, headings only*: the same kind of scenes joined by blank lines, no "
        "separator: the heading split (`re.split` in the reference) decides.",
        "- *similarity*: pairs of 100-word texts drawn by Zipf's law from an English "
        f"vocabulary of {shapes['vocabulary']} words (generated from base words and their "
        f"inflected forms, no download); {shapes['similar']} of the pairs are similar.",
        f"- *grouping_200*, *grouping*: scenes of {shapes['scene_words']} words; "
        f"{shapes['phrase_free']} hold no phrase of either keyword list, so both lists are "
        f"scanned in full; {rule_mix_text()}.",
        f"- *metadata*: scene texts of {shapes['metadata_words']} words: {shapes['metadata']}.",
        "",
        *bounds_lines(works, profiles),
        "## Scaling",
        "",
        f"Time per scene at n = {SCALE_N} and n = {SCALE_N * 10} (growth: the second divided "
        "by the first; 1.00 means the time grows linearly with n).",
        "",
        markdown_table(scaling_rows(scaling, impls), scaling_headers(), ["l", "l", "r", "r", "r"]),
        "",
        "![Time per scene against n](benchmarks-scaling.png)",
        "",
    ]
    count_rows = scaling_count_rows(counts)
    if count_rows:
        lines += [
            "The same inputs counted in instructions under callgrind (the lower row of the "
            "plot): the work per scene, which machine noise does not move. The times above "
            "wobble with the load of a shared machine and grow a little where the input "
            "leaves the processor's caches (a text of 0.6 MB at n = 1000, 6 MB at "
            "n = 10000); the counts show what the algorithm does.",
            "",
            markdown_table(count_rows, scaling_count_headers(), ["l", "l", "r", "r", "r"]),
            "",
        ]
    lines += [
        "The reference's grouping is quadratic: for each scene that extends a group by "
        "similarity it scans `scene_groups[:i]` for the positions of the previous group "
        "(its list `group_scenes`), whose last element is always `i - 1`. The "
        "native module reads `i - 1` directly.",
        "",
        "## Size cases",
        "",
    ]
    if sizes:
        size_works, size_times = sizes
        items = {w.key: w.items for w in works}
        small = {
            size_key: times[small_key]["native"] / items[small_key]
            for size_key, small_key in SIZE_SMALL.items()
            if small_key in items
        }
        small["size_group"] = sizes[1]["size_group"].get("small")
        with_counts = any(counts.get(key) for key in SIZE_SMALL)
        lines += [
            "Huge inputs, to show that they complete in linear time. *Per item vs small* is "
            "the native time per item divided by that of a small input of the same kind (the "
            "200-scene or 200-record workloads above; 1000 scenes of the long group): 1.00 "
            "would be the same cost per item at 100 to 1000 times the size. Time per item "
            "grows somewhat with the size because a 100 MB text, or 10^5 new scene texts, do "
            "not stay in the processor's caches and fresh memory has to be mapped; "
            + (
                "*instructions per item vs small*, the same quotient of the callgrind counts, "
                "shows that the work per item stays the same. "
                if with_counts
                else ""
            )
            + "The reference and Cython run each case once; their grouping of the long group "
            "is quadratic, so it is first timed at 10^4 and 3x10^4 scenes and run at 10^5 "
            f"only when the projection stays within {args.budget:.0f} s.",
            "",
            markdown_table(
                size_rows(size_works, size_times, impls, small, counts if with_counts else None),
                [
                    "workload",
                    "native",
                    "native per item",
                    "per item vs small",
                    *(["instructions per item vs small"] if with_counts else []),
                    *[TITLES[i] for i in impls[1:]],
                ],
            ),
            "",
        ]
        lines += size_notes(size_works, size_times)
    else:
        lines += [
            "Not run this time: `make bench SIZE=1` adds a ~100 MB text through "
            "`_parse_text_scenes` (with headings only and with separators), 10^5 records "
            "through `_convert_json_to_text_format` and 10^5 scenes in one continuity group "
            "through `analyze_scene_connections`.",
            "",
        ]
    lines += ["## Instruction counts (callgrind)", ""]
    if counts:
        rows = []
        for w in works:
            c = counts.get(w.key, {})
            row = [w.title] + [f"{c[i] / 1e6:.2f} M" if i in c else "—" for i in impls]
            row += [format_ratio(ratio(c.get(i), c.get("native"))) for i in impls[1:]]
            rows.append(row)
        lines += [
            "Instructions of one call of each workload under `valgrind --tool=callgrind` "
            "(millions; the difference between runs of "
            f"1 and {1 + CALLGRIND_EXTRA_CALLS} calls, divided by {CALLGRIND_EXTRA_CALLS}, so "
            "start-up and input building drop out). Unlike the times, these counts do not "
            "move with machine noise.",
            "",
            markdown_table(
                rows,
                [
                    "workload",
                    *[TITLES[i] for i in impls],
                    *[f"{TITLES[i]}/native" for i in impls[1:]],
                ],
            ),
            "",
        ]
    else:
        lines += ["Not run this time (valgrind not installed, or `CALLGRIND=0`).", ""]
    if profiles:
        lines += [
            "### Where the native time goes",
            "",
            "The costliest functions inside the native method bodies, by their own "
            "instructions (self cost) as a share of all instructions run inside the bodies, "
            f"from `callgrind_annotate` on a run of {PROFILE_CALLS} calls with "
            "`--toggle-collect` on each body the workload calls (the unstripped library of "
            f"{release_build_dir().relative_to(ROOT)} stands in for the stripped installed "
            "copy); the outputs are kept in build/bench/callgrind/ (`*.profile.out`).",
            "",
        ]
        for w in works:
            rows = profiles.get(w.key)
            if rows:
                lines.append(
                    f"- {w.title}: " + "; ".join(f"`{name}` {share:.0f}%" for share, name in rows)
                )
        lines.append("")
    lines += [
        "## How to reproduce",
        "",
        "```sh",
        "make bench                # timings, scaling, callgrind counts; writes this file",
        "make bench SIZE=1         # also the size cases (several minutes more)",
        "make bench CALLGRIND=0    # without the callgrind counts",
        "```",
        "",
        "`make bench` installs requirements-bench.txt (Cython, setuptools, matplotlib) into "
        ".venv, builds the Cython module from a copy of tests/reference.py in "
        "build/bench-cython/ (`cythonize -i -3`) and runs benchmarks/bench.py. For a single "
        "callgrind count: `valgrind --tool=callgrind .venv/bin/python benchmarks/bench.py "
        "--measure grouping native 3`; the workload names are "
        + ", ".join(f"`{w.key}`" for w in works)
        + ".",
        "",
    ]
    (DOCS / "benchmarks.md").write_text("\n".join(lines))


def size_notes(size_works, size_times):
    group = size_times.get("size_group", {})
    if group.get("estimate"):
        return [f"- {size_works[-1].title}: {group['estimate']}", ""]
    return []


def _share(count, total):
    return f"{round(100 * count / total)}%"


def input_shapes():
    """The shapes of the main inputs, measured on them, for the page."""
    ref = load("reference").Storyboard()
    rendered = ref._convert_json_to_text_format(workloads.records(200))
    described = [len(r["video"]["description"].split()) for r in workloads.records(200)]
    pairs = workloads.similarity_pairs(1000)
    scenes = workloads.grouping_scenes(2000)
    phrases = ref.location_keywords + ref.camera_angle_keywords
    texts = workloads.metadata_texts(1000)
    lower = [t.lower() for t in texts]
    words = [len(t.split()) for t in texts]
    camera = sum(any(w in t for w in ("camera", "shot", "angle")) for t in lower)
    scene_words = [len(s.split()) for s in scenes]
    return {
        "render": f"about {round(sum(map(len, rendered)) / len(rendered), -1):.0f} characters "
        f"each ({min(map(len, rendered))} to {max(map(len, rendered))}), with descriptions "
        f"of {min(described)} to {max(described)} words and a line of dialogue",
        "vocabulary": f"{len(workloads.vocabulary()[1]):,}",
        "similar": _share(sum(bool(ref._scenes_are_similar(a, b)) for a, b in pairs), len(pairs)),
        "scene_words": f"{min(scene_words)} to {max(scene_words)}",
        "phrase_free": _share(
            sum(not any(p in s.lower() for p in phrases) for s in scenes), len(scenes)
        ),
        "metadata_words": f"{min(words)} to {max(words)}",
        "metadata": f"{_share(sum('location:' in t for t in lower), len(texts))} name a "
        f"`Location:`, {_share(sum('setting:' in t for t in lower), len(texts))} a "
        f"`Setting:`, {_share(sum('they wait in the' in t for t in lower), len(texts))} place "
        "the action `in the ... where` or `as`, and "
        f"{_share(camera, len(texts))} name a camera, a shot or an angle",
    }


def rule_mix_text():
    from_ref = load("reference").Storyboard()
    scenes = workloads.grouping_scenes(2000)
    mix = workloads.grouping_rule_mix(
        scenes, from_ref.location_keywords, from_ref.camera_angle_keywords
    )
    total = sum(mix.values())
    return (
        f"of the 2000 scenes after the first, {mix['location'] * 100 // total}% go on by a "
        f"location phrase, {mix['camera'] * 100 // total}% by a camera phrase with more than "
        f"five shared words, {mix['similarity'] * 100 // total}% by similarity alone, and "
        f"{mix['none'] * 100 // total}% by none (mostly the first scenes of new sequences)"
    )


# --- main -----------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", action="store_true", help="also run the size cases")
    parser.add_argument("--no-callgrind", action="store_true", help="skip the callgrind counts")
    parser.add_argument("--quick", action="store_true", help="small inputs, no docs")
    parser.add_argument(
        "--budget",
        type=float,
        default=60.0,
        help="seconds a size case may take in the reference or Cython",
    )
    parser.add_argument(
        "--jobs", type=int, default=max(2, usable_cores()), help="parallel callgrind runs"
    )
    parser.add_argument(
        "--measure", nargs=3, metavar=("WORKLOAD", "IMPL", "CALLS"), help=argparse.SUPPRESS
    )
    parser.add_argument("--peak", metavar="IMPL", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.peak:
        peak_mode(args.peak)
        return

    if args.measure:
        key, impl, calls = args.measure
        measure(key, impl, int(calls))
        return

    source = source_state()  # before anything is written
    import storyboard

    if storyboard.SCENE_SEPARATOR != workloads.SEPARATOR:
        raise SystemExit("storyboard was loaded with another SCENE_SEPARATOR")
    impls = ["native", "reference"]
    print("building the Cython version of tests/reference.py ...", flush=True)
    try:
        if implementations.build_cython():
            impls.append("cython")
        else:
            print("  Cython is not installed: its column stays empty", flush=True)
    except subprocess.CalledProcessError as error:
        print(f"  the Cython build failed ({error}): its column stays empty", flush=True)
    modules = {impl: load(impl) for impl in impls}

    scale = 0.05 if args.quick else 1.0
    works = main_workloads(scale)
    print("workloads:", flush=True)
    times = {}
    for number, w in enumerate(works, start=1):
        print(f"[{number}/{len(works)}] {w.title}", flush=True)
        times[w.key] = time_workload(w, modules, repeat=3 if args.quick else 7)

    global SCALE_SIZES, SCALE_N
    if args.quick:
        SCALE_SIZES, SCALE_N = [10, 100], 10
    print("scaling:", flush=True)
    scaling = {}
    scaling_works = scaling_workloads(SCALE_SIZES)
    for number, w in enumerate(scaling_works, start=1):
        print(f"[{number}/{len(scaling_works)}] {w.title}", flush=True)
        scaling[w.key] = time_workload(w, modules, repeat=3 if args.quick else 7)

    sizes = None
    if args.size and not args.quick:
        print("size cases:", flush=True)
        size_works = size_workloads()
        size_times = {}
        for w in size_works:
            data = w.build()
            size_times[w.key] = {}
            # The three must agree here too; the check runs the native call once.
            for impl in impls:
                run = w.call(modules[impl].Storyboard(), data)
                if impl == "native":
                    size_times[w.key][impl] = min(_once(run) for _ in range(3))
                    expected_len = len(run())
                elif w.key == "size_group" and impl != "native":
                    size_times[w.key][impl] = _group_estimate(
                        w, modules[impl], impl, args, size_times[w.key]
                    )
                else:
                    size_times[w.key][impl] = _checked_once(run, expected_len)
                print(f"  {w.key:<22} {impl:<9} {format_time(size_times[w.key][impl])}", flush=True)
            del data
            gc.collect()
        # The per-item yardstick of the long group: the same kind of scenes, 1000 of them.
        small_group = workloads.long_group_scenes(1000)
        size_times["size_group"]["small"] = (
            best_time(_group(modules["native"].Storyboard(), small_group)) / 1000
        )
        sizes = (size_works, size_times)

    print("throughput over saved results:", flush=True)
    pools = throughput.in_fresh_process(count=500 if args.quick else throughput.COUNT)
    few_pools = None
    if pools["cores"] > throughput.FEW_CORES:
        print(f"throughput over saved results, on {throughput.FEW_CORES} cores:", flush=True)
        few_pools = throughput.in_fresh_process(
            count=500 if args.quick else throughput.COUNT,
            workers=(throughput.FEW_CORES,),
            cores=throughput.FEW_CORES,
        )

    peaks = {}
    if not args.quick:
        print("peak memory of metadata over 100 MB:", flush=True)
        peaks = peak_memory(["native", "reference"])

    counts, profiles, flat, re_check = {}, {}, {}, None
    if not args.no_callgrind and not args.quick and shutil.which("valgrind"):
        print("callgrind:", flush=True)
        counts, profiles = callgrind_counts(works, impls, args.jobs, sizes=bool(sizes))
        print("callgrind, flatness:", flush=True)
        flat = flatness_counts(args.jobs)
        re_check = re_check_instructions()

    print()
    print(table(main_rows(works, times, impls), MAIN_HEADERS))
    print()
    print(table(scaling_rows(scaling, impls), scaling_headers()))
    if sizes:
        print()
        print(
            table(
                size_rows(*sizes, impls, {}),
                ["workload", "native", "per item", "", *[TITLES[i] for i in impls[1:]]],
            )
        )
    print()
    print(throughput.table(pools))
    if few_pools is not None:
        print(f"\non {few_pools['cores']} cores:")
        print(throughput.table(few_pools))
    if counts:
        print()
        rows = [
            [w.title]
            + [f"{counts[w.key][i] / 1e6:.2f} M" for i in impls]
            + [format_ratio(ratio(counts[w.key][i], counts[w.key]["native"])) for i in impls[1:]]
            for w in works
        ]
        print(
            table(
                rows,
                [
                    "instructions per call",
                    *[TITLES[i] for i in impls],
                    *[f"{TITLES[i]}/native" for i in impls[1:]],
                ],
            )
        )
    if args.quick:
        return
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "results.json").write_text(
        json.dumps(
            {
                "times": times,
                "scaling": scaling,
                "counts": counts,
                "sizes": sizes[1] if sizes else None,
                "flat": flat,
                "re_check": re_check,
                "peaks": peaks,
            },
            indent=1,
            default=str,
        )
    )
    DOCS.mkdir(exist_ok=True)
    plot(scaling, impls, DOCS / "benchmarks-scaling.png", counts)
    info = machine(source)
    write_docs(info, works, times, impls, scaling, sizes, counts, profiles, args)
    insert_extras(extras_lines(flat, re_check, peaks, times, counts))
    throughput.append_to(DOCS / "benchmarks.md", pools, few_pools)
    write_readme_speed(readme_speed(info, works, times, flat, re_check, peaks, counts))
    write_readme_block(
        README_THROUGHPUT_BEGIN, README_THROUGHPUT_END, readme_throughput(pools, few_pools)
    )
    print(f"\nwrote {DOCS / 'benchmarks.md'}, {DOCS / 'benchmarks-scaling.png'} and README.md")


def _checked_once(run, expected_len):
    """One call's time (the linear size cases of the reference and Cython take seconds)."""
    start = time.perf_counter()
    result = run()
    elapsed = time.perf_counter() - start
    if len(result) != expected_len:
        raise SystemExit("a size case gave a different result")
    return elapsed


def _group_estimate(workload, module, impl, args, record):
    """The reference's grouping is quadratic: time it at 10^4 and 3x10^4 scenes first, and run
    10^5 only if the projection fits the budget."""
    import math

    analyzer = module.Storyboard()
    points = []
    for n in (10_000, 30_000):
        scenes = workloads.long_group_scenes(n)
        points.append((n, _once(lambda scenes=scenes: analyzer.analyze_scene_connections(scenes))))
    (n1, t1), (n2, t2) = points
    exponent = math.log(t2 / t1) / math.log(n2 / n1)
    projected = t2 * (workload.items / n2) ** exponent
    note = (
        f"{TITLES[impl]} took {format_time(t1)} for {n1} and {format_time(t2)} for {n2} "
        f"scenes (time ~ n^{exponent:.2f}), projecting {format_time(projected)} for "
        f"{workload.items}"
    )
    elapsed = None
    if projected <= args.budget:
        scenes = workloads.long_group_scenes(workload.items)
        elapsed = _once(lambda: analyzer.analyze_scene_connections(scenes))
        note += f"; it took {format_time(elapsed)}"
    else:
        note += f", over the budget of {args.budget:.0f} s, so it was not run"
    record["estimate"] = (record.get("estimate", "") + f" {note}.").strip()
    return elapsed


if __name__ == "__main__":
    main()
