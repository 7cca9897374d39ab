# Quick start: `make demo` runs the example host, `make test` runs the test suite.
# Both create .venv with Python 3.12 and install the project and what it needs.
# PYTHON=/path/to/python3.12 picks the interpreter; WERROR=ON turns warnings into errors.

VENV    ?= .venv
BIN     := $(VENV)/bin
WERROR  ?= OFF
PYTEST_ARGS ?=
SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp')
STUBS   := $(wildcard stubs/*-stubs/*.pyi)
BUILD_FLAGS = -C cmake.define.STORYBOARD_WERROR=$(WERROR)

.PHONY: all install demo test format format-check typecheck dist-check clean FORCE

all: install

$(BIN)/.requirements: requirements-dev.txt
	@set -e; py=$$(PYTHON='$(PYTHON)' tools/find-python); \
	  test -x $(BIN)/python || "$$py" -m venv $(VENV)
	$(BIN)/python -m pip install --quiet -r requirements-dev.txt
	@touch $@

# Rewritten only when the build options change, so that changing them rebuilds.
$(BIN)/.build-flags: FORCE $(BIN)/.requirements
	@echo '$(BUILD_FLAGS)' | cmp -s - $@ || echo '$(BUILD_FLAGS)' > $@

# Builds the extensions (incrementally, in build/) and installs them into .venv.
$(BIN)/.installed: $(BIN)/.build-flags $(SOURCES) $(STUBS) CMakeLists.txt pyproject.toml
	$(BIN)/python -m pip install --quiet --no-build-isolation --no-deps $(BUILD_FLAGS) .
	@touch $@

install: $(BIN)/.installed

demo: install
	$(BIN)/python examples/host.py examples/results/*
	$(BIN)/python examples/catalogues.py

test: install
	$(BIN)/python -m pytest $(PYTEST_ARGS)

format: $(BIN)/.requirements
	$(BIN)/clang-format -i $(SOURCES)

format-check: $(BIN)/.requirements
	$(BIN)/clang-format --dry-run --Werror $(SOURCES)

# The installed stubs against the modules themselves (stubtest imports them, so the example
# host's config.constants goes on the path), then the example host and the typed usage in
# stubs/checks with mypy --strict, the stubs found in .venv as any checker finds them.
typecheck: install
	PYTHONPATH=examples $(BIN)/python -m mypy.stubtest storyboard genres moodboard
	$(BIN)/python -m mypy --strict examples/ stubs/checks/

# Builds a wheel and an sdist, installs each into a new venv and checks the modules, the
# version and the stubs there (tools/dist_check.py); build/ and .venv are left as they are.
dist-check: $(BIN)/.requirements
	$(BIN)/python tools/dist_check.py

clean:
	rm -rf build $(VENV)
