"""A pytest plugin that keeps a long run from going quiet: whenever no test has ended for a few
seconds, it prints how many are done and which are running, and for how long.

tests/conftest.py loads it; it runs in the process that reports (pytest-xdist's controller, or
the one pytest process), never in xdist's workers. `-p no:progress` turns it off."""

import threading
import time

import pytest

QUIET_SECONDS = 8
SHOWN = 3  # the longest-running tests named


class Progress:
    def __init__(self, config):
        self.reporter = config.pluginmanager.get_plugin("terminalreporter")
        self.lock = threading.Lock()
        self.total = 0
        self.done = 0
        self.running = {}  # node id -> when it started
        self.last = time.monotonic()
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
            self.last = time.monotonic()

    def pytest_sessionstart(self, session):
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
                self.reporter.write_line(line)


def pytest_configure(config):
    if not hasattr(config, "workerinput"):
        config.pluginmanager.register(Progress(config), "progress-watch")
