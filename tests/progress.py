"""A pytest plugin that keeps a long run from going quiet: whenever no line has been finished
on the terminal for a few seconds (no test has ended, or pytest's line of dots is still
filling up), it prints how many tests are done and which are running, and for how long. A log
read line by line so never waits longer than that.

tests/conftest.py loads it; it runs in the process that reports (pytest-xdist's controller, or
the one pytest process), never in xdist's workers. `-p no:progress` turns it off. In one pytest
process that captures at the level of file descriptors (pytest's default), a line printed while
a test runs would be captured with that test's output: such runs take `--capture=sys` (make
asan and make chaos do)."""

import threading
import time

import pytest

QUIET_SECONDS = 8
SHOWN = 3  # the longest-running tests named


class Progress:
    def __init__(self, config):
        self.config = config
        self.reporter = None  # pytest's terminal reporter, there once the session starts
        self.lock = threading.Lock()
        self.total = 0
        self.done = 0
        self.running = {}  # node id -> when it started
        self.last = time.monotonic()  # when the terminal last got the end of a line
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.watch, name="progress", daemon=True)

    @pytest.hookimpl(optionalhook=True)
    def pytest_xdist_node_collection_finished(self, node, ids):
        with self.lock:
            self.total = max(self.total, len(ids))

    def pytest_collection_finish(self, session):
        with self.lock:
            self.total = max(self.total, len(session.items))

    def pytest_runtest_logstart(self, nodeid, location):
        with self.lock:
            self.running[nodeid] = time.monotonic()

    def pytest_runtest_logfinish(self, nodeid, location):
        with self.lock:
            self.running.pop(nodeid, None)
            self.done += 1

    def pytest_sessionstart(self, session):
        self.reporter = self.config.pluginmanager.get_plugin("terminalreporter")
        writer = getattr(self.reporter, "_tw", None)
        if writer is not None:
            # Every line the terminal gets, pytest's and this plugin's, ends in this write.
            write = writer.write

            def noting_line_ends(text, **markup):
                write(text, **markup)
                if "\n" in text:
                    self.last = time.monotonic()

            writer.write = noting_line_ends
        self.thread.start()

    def pytest_sessionfinish(self, session):
        self.stopped.set()

    def watch(self):
        while not self.stopped.wait(1):
            now = time.monotonic()
            with self.lock:
                if now - self.last < QUIET_SECONDS or not self.running:
                    continue
                self.last = now
                oldest = sorted(self.running.items(), key=lambda item: item[1])
                running = ", ".join(
                    f"{nodeid} ({now - since:.0f} s)" for nodeid, since in oldest[:SHOWN]
                )
                if len(oldest) > SHOWN:
                    running += f" and {len(oldest) - SHOWN} more"
                line = f"[progress] {self.done} of {self.total} tests done; running: {running}"
            if self.reporter is not None:
                writer = getattr(self.reporter, "_tw", None)
                if getattr(writer, "width_of_current_line", 0):
                    writer.line()  # after pytest's unfinished line of dots
                self.reporter.write_line(line)
                self.reporter.flush()


def pytest_configure(config):
    if not hasattr(config, "workerinput"):
        config.pluginmanager.register(Progress(config), "progress-watch")
