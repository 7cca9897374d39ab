# Quick start: `make demo` runs the example host, `make test` runs the test suite; `make help`
# lists the targets, what each does and how long it takes on two cores.
# Both create .venv and install the project and what it needs into it.
# `make lint` checks the Python with ruff (`make lint-fix` fixes and formats it).
# PYTHON picks the interpreter: a version such as 3.13, a command or a path (the default is
# Python 3.12); WERROR=ON turns warnings into errors; PORTABLE_SEARCH=ON builds the substring
# scan without SSE2 (the C++ core tests always run both).

PYTHON  ?=
VENV    ?= .venv
BIN     := $(VENV)/bin
WERROR  ?= OFF
PORTABLE_SEARCH ?= OFF
PYTEST_ARGS ?=
# pytest-xdist workers: one per core this process may use (nproc; xdist's own `auto` counts
# the machine's cores through psutil when it is installed, whatever taskset allows), or a
# number; 0 runs the tests in the pytest process itself (QUICK_JOBS for make test-quick).
JOBS       ?= $(shell nproc)
QUICK_JOBS ?= $(JOBS)
xdist       = $(if $(filter 0,$(1)),-p no:xdist,-n $(1))
# pytest keeps each test module's rewritten asserts as bytecode: here under build/pycache, not
# in the tree, and also where the environment asks for none (PYTHONDONTWRITEBYTECODE), which
# would have every run, and every worker, rewrite the whole suite again (about 4 s of make
# test-quick on two cores).
PYTEST = env -u PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX=$(CURDIR)/build/pycache \
  $(BIN)/python -m pytest
SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp')
# What clang-format keeps in shape: the sources and the C++ tests of the text core.
FORMATTED := $(SOURCES) $(wildcard tests/core/*.cpp tests/core/*.hpp)
STUBS   := $(wildcard stubs/*-stubs/*.pyi)
BUILD_FLAGS = -C cmake.define.STORYBOARD_WERROR=$(WERROR) \
  -C cmake.define.STORYBOARD_PORTABLE_SEARCH=$(PORTABLE_SEARCH)
# Every tool comes in the exact version requirements.lock pins (tools/lock-requirements).
LOCK    := requirements.lock
PIP_INSTALL = $(BIN)/python -m pip install --quiet --constraint $(LOCK)
# A long step through tools/progress_run.py: its progress as it comes (pip's steps, ninja's
# [n/N]), a line whenever it is quiet for 8 s, its whole output if it fails.
PROGRESS_RUN = $(BIN)/python tools/progress_run.py
# Compile jobs of each build: the cores, at most 4 (ninja would otherwise start one per core of
# a shared machine, and two more).
BUILD_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(BUILD_JOBS)

.PHONY: all help install demo test test-quick test-core format format-check typecheck wheels dist-check asan chaos valgrind clean FORCE bench fuzz lock

all: install

# Each target's line in `make help` is the comment after its `##`: what it does, and how long
# it takes on two cores (from a fresh clone, as the README's table says).
help: ## this list
	@awk -F ':.*## ' '/^[a-z][a-z-]*:.*## / { printf "  make %-15s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

# The interpreter $(VENV) was made with. A $(VENV) made with another one (another version, or
# one that no longer runs) is made anew, before anything is installed into it.
INTERPRETER_ID = import sys; print(sys.base_prefix, sys.version, sys.abiflags)
$(BIN)/.python: FORCE
	@set -e; py=$$(PYTHON='$(PYTHON)' tools/find-python); \
	  want=$$("$$py" -c '$(INTERPRETER_ID)'); \
	  have=$$($(BIN)/python -c '$(INTERPRETER_ID)' 2>/dev/null || true); \
	  if [ "$$want" != "$$have" ]; then \
	    if [ -e $(VENV) ]; then echo "$(VENV) was made with another Python; making it anew with $$py"; fi; \
	    rm -rf $(VENV); "$$py" -m venv $(VENV); \
	  fi; \
	  echo "$$want" | cmp -s - $@ || echo "$$want" > $@

# What $(VENV) gets: REQUIREMENTS, every tool (requirements-dev.txt) unless a venv that only
# builds and tests asks for requirements-test.txt (CI's Python 3.13). With TOOLS_VENV=DIR it
# installs nothing and uses the tools of DIR, a venv of the same interpreter, through a .pth
# file instead (make asan and make fuzz-native: so the tools are installed once); its own
# site-packages, which holds the extensions built for it, comes first on sys.path.
REQUIREMENTS ?= requirements-dev.txt
TOOLS_VENV   ?=
$(BIN)/.requirements: $(BIN)/.python $(REQUIREMENTS) requirements-test.txt $(LOCK)
ifeq ($(TOOLS_VENV),)
	$(PROGRESS_RUN) "$(VENV): $(REQUIREMENTS)" $(PIP_INSTALL) -r $(REQUIREMENTS)
else
	$(MAKE) --no-print-directory $(TOOLS_VENV)/bin/.requirements VENV=$(TOOLS_VENV) TOOLS_VENV= REQUIREMENTS=requirements-dev.txt
	@cmp -s $(TOOLS_VENV)/bin/.python $(BIN)/.python || { echo "$(TOOLS_VENV) runs another Python than $(VENV)"; exit 1; }
	@$(TOOLS_VENV)/bin/python -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])' > \
	  "$$($(BIN)/python -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')/tools-venv.pth"
	@echo "$(VENV) uses the tools of $(TOOLS_VENV)"
endif
	@touch $@

# Rewritten only when the build options change, so that changing them rebuilds.
$(BIN)/.build-flags: FORCE $(BIN)/.requirements
	@echo '$(BUILD_FLAGS)' | cmp -s - $@ || echo '$(BUILD_FLAGS)' > $@

# Builds the extensions (incrementally, in build/) and installs them into .venv.
$(BIN)/.installed: $(BIN)/.build-flags $(SOURCES) $(STUBS) CMakeLists.txt pyproject.toml
	$(PROGRESS_RUN) "$(VENV): build and install" \
	  $(BIN)/python -m pip install --verbose --no-build-isolation --no-deps $(BUILD_FLAGS) .
	@touch $@

install: $(BIN)/.installed ## builds the extensions (in build/) and installs them into .venv (a fresh clone: 1 min)

demo: install ## runs the example host over the bundled results, then the catalogues (2 s once installed)
	$(BIN)/python examples/host.py examples/results/*
	$(BIN)/python examples/catalogues.py

# make test-core: the C++ tests of the text core (tests/core), built by the venv's cmake and
# ninja and run by its ctest. They use no interpreter, so there is one build per work tree,
# whichever venv makes it: build/core-tests/plain, with libstdc++'s assertions, for make test
# and make test-quick, which run them first; build/core-tests/asan, with AddressSanitizer and
# UndefinedBehaviorSanitizer as well (CORE_SANITIZE=ON), for make asan (six times as long to
# build). They use doctest, from Debian's doctest-dev when it is missing.
CORE_SANITIZE    ?= OFF
CORE_TESTS_BUILD  = build/core-tests/$(if $(filter ON,$(CORE_SANITIZE)),asan,plain)
DOCTEST_HEADER   := /usr/include/doctest/doctest.h

$(DOCTEST_HEADER):
	$(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y doctest-dev

test-core: $(BIN)/.requirements $(DOCTEST_HEADER) ## builds and runs the C++ tests of the text core (build: 40 s on two cores, more with CORE_SANITIZE=ON; run: 1 s)
	@echo "test-core: the C++ core tests in $(CORE_TESTS_BUILD) (sanitizers $(CORE_SANITIZE)), built as needed and run"
	@$(BIN)/cmake -G Ninja -S tests/core -B $(CORE_TESTS_BUILD) -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(BIN)/ninja \
	  -DSTORYBOARD_WERROR=$(WERROR) -DSTORYBOARD_CORE_SANITIZE=$(CORE_SANITIZE) >/dev/null
	@$(BIN)/cmake --build $(CORE_TESTS_BUILD) --parallel $(BUILD_JOBS)
	@$(BIN)/ctest --test-dir $(CORE_TESTS_BUILD) --output-on-failure --parallel $(BUILD_JOBS)

test: install test-core ## the C++ core tests, then the whole suite over one worker per core (51 s once make demo has run)
	$(PYTEST) $(call xdist,$(JOBS)) $(PYTEST_ARGS)

# make test-quick: the suite less the tests marked slow, the leak loops and the long runs over
# generated inputs (CI runs them all).
test-quick: install test-core ## the same less the tests marked slow (16 s)
	$(PYTEST) $(call xdist,$(QUICK_JOBS)) -m 'not slow' $(PYTEST_ARGS)

# make fuzz: the generated-input tests (native against tests/reference.py and against the
# general path) with many more examples than make test runs, from a fresh seed each run (make
# test always draws the same ones); FUZZ_EXAMPLES sets how many per test. The tests run over
# the workers JOBS sets, each named as it ends; while none ends, the suite's progress plugin
# (tests/progress.py) says every few seconds how many are done and which are running. A test
# may run an hour here (the suite's limit is 15 minutes).
FUZZ_EXAMPLES ?= 10000
fuzz: install ## the generated-input tests with many more examples, from a fresh seed (12 min)
	HYPOTHESIS_PROFILE=fuzz FUZZ_EXAMPLES=$(FUZZ_EXAMPLES) \
	  $(PYTEST) tests/test_differential.py tests/test_native_paths.py \
	  $(call xdist,$(JOBS)) -v --timeout=3600 --hypothesis-show-statistics $(PYTEST_ARGS)

# make bench: native against the pure-Python reference and its Cython build; prints a table
# and writes docs/benchmarks.md with docs/benchmarks-scaling.png. SIZE=1 adds the size cases
# (100 MB of text, 10^5 records, 10^5 scenes); CALLGRIND=0 skips the instruction counts.
SIZE      ?= 0
CALLGRIND ?= 1
BENCH_ARGS = $(if $(filter 1,$(SIZE)),--size) $(if $(filter 0,$(CALLGRIND)),--no-callgrind)

$(BIN)/.requirements-bench: requirements-bench.txt $(BIN)/.requirements
	$(PIP_INSTALL) -r requirements-bench.txt
	@touch $@

bench: install $(BIN)/.requirements-bench ## times the extension against plain Python and a process pool; writes docs/benchmarks.md (21 min)
	$(BIN)/python benchmarks/bench.py $(BENCH_ARGS)

# make lock: resolves requirements-dev.txt and requirements-bench.txt anew for Python 3.12 and
# 3.13 and writes the exact versions into requirements.lock.
lock: ## resolves the requirements anew and rewrites requirements.lock (1 min)
	tools/lock-requirements

format: $(BIN)/.requirements ## formats the C++ with clang-format (2 s)
	$(BIN)/clang-format -i $(FORMATTED)

format-check: $(BIN)/.requirements ## checks that the C++ is formatted (2 s)
	$(BIN)/clang-format --dry-run --Werror $(FORMATTED)

# make lint: ruff's checks and its formatting check over the Python of tests/, benchmarks/,
# examples/, tools/, stubs/ and fuzz/, as pyproject.toml configures them; make lint-fix makes
# the fixes ruff can make and formats the files.
LINT_PATHS := tests benchmarks examples tools stubs fuzz
.PHONY: lint lint-fix lint-host-code
lint: $(BIN)/.requirements lint-host-code ## ruff's checks and formatting check over the Python, and the host-code lint of the C++ (2 s)
	$(BIN)/ruff check $(LINT_PATHS)
	$(BIN)/ruff format --check $(LINT_PATHS)

# make lint-host-code (part of make lint): no source under src/ calls a C-API function that can
# run host code outside the wrappers of src/common/host_calls.hpp and the reference type
# (tools/host_code_lint.py holds the list of those functions).
lint-host-code: $(BIN)/.requirements ## the host-code lint alone (1 s)
	$(BIN)/python tools/host_code_lint.py

lint-fix: $(BIN)/.requirements ## ruff's fixes and formatting (1 s)
	$(BIN)/ruff check --fix $(LINT_PATHS)
	$(BIN)/ruff format $(LINT_PATHS)

# The installed stubs against the modules themselves (stubtest imports them, so the example
# host's config.constants goes on the path), then the example host and the typed usage in
# stubs/checks with mypy --strict, the stubs found in .venv as any checker finds them.
typecheck: install ## stubtest and mypy --strict over the stubs and the example host (40 s)
	PYTHONPATH=examples $(BIN)/python -m mypy.stubtest storyboard genres moodboard
	$(BIN)/python -m mypy --strict examples/ stubs/checks/

# make wheels: the wheels for WHEEL_PYTHONS in dist/, each built in a new venv of its
# interpreter with the Zig toolchain (cmake/zig-x86_64-linux-gnu.2.17.cmake) and tagged
# manylinux2014 by auditwheel (tools/build_wheels.py); build/ and .venv are left as they are.
WHEEL_PYTHONS ?= 3.12 3.13
wheels: $(BIN)/.requirements ## the cp312 and cp313 wheels for manylinux2014 (glibc 2.17) in dist/ (2.3 min from a fresh clone, 70 s after)
	$(BIN)/python tools/build_wheels.py $(WHEEL_PYTHONS)

# make dist-check: the wheels of make wheels and an sdist (written to dist/ too): auditwheel
# must find each wheel fit for manylinux2014; each is installed into a new venv of its
# interpreter with requirements-test.txt, and the whole test suite runs there against the
# installed modules (over JOBS workers); the sdist goes into one of Python 3.12; the modules,
# the version and the stubs are checked in each; twine check --strict passes them all
# (tools/dist_check.py).
dist-check: wheels ## make wheels, an sdist, and the whole suite against each installed wheel (4.8 min)
	$(BIN)/python tools/dist_check.py --jobs $(JOBS) $(WHEEL_PYTHONS)

# make asan: the extensions built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build/asan and installed into .venv-asan (so .venv stays as it is), then the whole test suite
# under them. The interpreter itself is not built with ASan, so its runtime is preloaded, with
# the C++ runtime beside it (ASan must see the C++ runtime at start-up to let the extensions
# throw); objects come from malloc, so that ASan watches every object the extensions touch.
# LeakSanitizer checks once, when the tests have run and before the interpreter is finalised
# (tools/lsan_check.py says why then); tests/test_leaks.py, whose block counts need the
# interpreter's own allocator and so skip here, counts leaks under `make test`. pytest captures
# at the level of sys only, so that a sanitizer report reaches the terminal, and so does the
# progress line of tests/progress.py while a long test runs.
ASAN_VENV  := .venv-asan
ASAN_BUILD  = -C cmake.define.STORYBOARD_WERROR=$(WERROR) -C cmake.define.STORYBOARD_SANITIZE=ON \
              -C build-dir=build/asan -C cmake.build-type=RelWithDebInfo
ASAN_ENV    = LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONMALLOC=malloc PYTHONPATH=tools

asan: ## the core tests and the whole suite under ASan and UBSan, in .venv-asan (5 min)
	$(MAKE) --no-print-directory test-core CORE_SANITIZE=ON
	$(MAKE) --no-print-directory install VENV=$(ASAN_VENV) TOOLS_VENV=$(VENV) BUILD_FLAGS='$(ASAN_BUILD)'
	$(ASAN_ENV) $(ASAN_VENV)/bin/python -m pytest -p lsan_check --capture=sys $(PYTEST_ARGS)

# make fuzz-native: coverage-guided fuzzing of `storyboard` against its pure-Python twin
# (fuzz/storyboard_fuzz.py, atheris driving libFuzzer). The extension is built by clang with
# AddressSanitizer and libFuzzer's coverage counters, in build/fuzz, and installed into
# .venv-fuzz; clang comes from Debian when missing. It runs for SECONDS seconds in WORKERS
# processes from the seeds in fuzz/corpus; new inputs go to fuzz/new-corpus, findings to
# fuzz/findings (git ignores both); REPLAY=FILE (below) replays one. The sanitizer runtime
# is atheris's, preloaded with the C++ runtime; objects
# come from malloc, so that ASan and LeakSanitizer watch every object the extension touches.
# LeakSanitizer checks once, when a single-process run ends (before the interpreter is
# finalised): the check libFuzzer makes after an input that allocated more than it freed is
# switched off, as the interpreter's caches make that true of nearly every input.
SECONDS    ?= 300
WORKERS    ?= 1
FUZZ_CXX   ?= clang++-14
FUZZ_VENV  := .venv-fuzz
FUZZ_BUILD  = -C cmake.define.STORYBOARD_WERROR=$(WERROR) -C cmake.define.STORYBOARD_FUZZ=ON \
              -C cmake.define.CMAKE_CXX_COMPILER=$(FUZZ_CXX) -C build-dir=build/fuzz \
              -C cmake.build-type=Debug
FUZZ_ENV    = PATH="$(CURDIR)/$(FUZZ_VENV)/bin:$$PATH" PYTHONMALLOC=malloc PYTHONHASHSEED=0 \
  LD_PRELOAD="$$($(FUZZ_VENV)/bin/python -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so $$($(FUZZ_CXX) -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=$(FUZZ_LEAKS):allocator_may_return_null=1:detect_stack_use_after_return=1:strict_string_checks=1
FUZZ_ARGS  ?=
FUZZ_FORK   = $(if $(filter-out 1,$(WORKERS)),-fork=$(WORKERS))
# With several workers each of libFuzzer's jobs would check for leaks as it ends, and there
# LeakSanitizer's tracer dies now and then ("Tracer caught signal 11"), which libFuzzer counts
# as a crash of an empty input; so the leak check is made in single-process runs only.
FUZZ_LEAKS  = $(if $(FUZZ_FORK),0,1)
SUDO        = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: fuzz-native
$(FUZZ_VENV)/bin/.requirements-fuzz: requirements-fuzz.txt
	@command -v $(FUZZ_CXX) >/dev/null || { $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y clang-14 libclang-rt-14-dev; }
	$(MAKE) --no-print-directory $(FUZZ_VENV)/bin/.requirements VENV=$(FUZZ_VENV) TOOLS_VENV=$(VENV)
	$(FUZZ_VENV)/bin/python -m pip install --quiet --constraint $(LOCK) -r requirements-fuzz.txt
	@touch $@

# REPLAY=FILE runs that one input instead. Inputs may be 4 kB long from the start
# (-len_control=0): a graph of records with hostile keys takes a few hundred bytes, which
# libFuzzer's slow growth of the length would take many minutes to allow.
REPLAY     ?=
fuzz-native: $(FUZZ_VENV)/bin/.requirements-fuzz ## coverage-guided fuzzing under ASan for SECONDS (default 300) plus 1 min of build
	$(MAKE) --no-print-directory install VENV=$(FUZZ_VENV) TOOLS_VENV=$(VENV) BUILD_FLAGS='$(FUZZ_BUILD)'
	@mkdir -p fuzz/new-corpus fuzz/findings
	$(FUZZ_ENV) fuzz/storyboard_fuzz.py $(if $(REPLAY),$(REPLAY), \
	  -max_total_time=$(SECONDS) -max_len=4096 -len_control=0 $(FUZZ_FORK) -detect_leaks=0 \
	  -artifact_prefix=fuzz/findings/ -print_final_stats=1 $(FUZZ_ARGS) fuzz/new-corpus fuzz/corpus)

# make valgrind: the test suite under valgrind's memcheck, over the extensions of .venv, with
# objects from malloc; any error fails the run (tools/valgrind-python.supp holds what the C
# library reports of itself). The generated-input tests (test_native_paths, test_differential)
# are left out: their thousands of generated examples would take hours under valgrind (their
# first five tests took twelve minutes). The rest takes about three minutes; CI leaves
# valgrind out and runs `make asan`, which covers the whole suite in about the same time.
VALGRIND_TESTS ?= --ignore=tests/test_native_paths.py --ignore=tests/test_differential.py

valgrind: install ## the suite less its generated-input tests under valgrind's memcheck (7.5 min)
	@command -v valgrind >/dev/null || { echo "make valgrind needs valgrind (Debian: valgrind)"; exit 1; }
	PYTHONMALLOC=malloc valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --quiet \
	  --suppressions=tools/valgrind-python.supp \
	  $(BIN)/python -m pytest -p no:cacheprovider $(VALGRIND_TESTS) $(PYTEST_ARGS)

clean: ## removes build/, dist/ and the venvs
	rm -rf build dist $(VENV) $(ASAN_VENV) $(CHAOS_VENV) .venv-3.13 $(FUZZ_VENV)

# make chaos: the extensions built with AddressSanitizer and UndefinedBehaviorSanitizer as for
# make asan, and with STORYBOARD_CHAOS, in which every host-code moment calls the hook a test
# installs as sys._storyboard_chaos_hook (src/common/host_code.hpp); built in build/chaos and
# installed into .venv-chaos. It runs tests/test_chaos.py (whose hooks change what the calls
# walk at those moments) with the native-path and hostile tests, under ASan's runtime as
# make asan runs them (pytest captures at the level of sys only, so that a sanitizer report
# outlives the process it ends); CHAOS_JOBS sets the pytest-xdist workers (0: none).
# make fuzz-native builds the same variant with clang.
CHAOS_VENV  := .venv-chaos
CHAOS_BUILD  = -C cmake.define.STORYBOARD_WERROR=$(WERROR) -C cmake.define.STORYBOARD_SANITIZE=ON \
               -C cmake.define.STORYBOARD_CHAOS=ON -C build-dir=build/chaos \
               -C cmake.build-type=RelWithDebInfo
CHAOS_TESTS ?= tests/test_chaos.py tests/test_native_paths.py tests/test_hostile.py
CHAOS_JOBS  ?= 0
FUZZ_BUILD  += -C cmake.define.STORYBOARD_CHAOS=ON
chaos: ## the chaos build under ASan: its own tests with the native-path and hostile ones, in .venv-chaos (70 s)
	$(MAKE) --no-print-directory install VENV=$(CHAOS_VENV) TOOLS_VENV=$(VENV) BUILD_FLAGS='$(CHAOS_BUILD)'
	$(ASAN_ENV) $(CHAOS_VENV)/bin/python -m pytest -p lsan_check --capture=sys $(call xdist,$(CHAOS_JOBS)) \
	  $(CHAOS_TESTS) $(PYTEST_ARGS)
