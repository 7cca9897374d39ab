"""A pytest plugin for `make asan`: one LeakSanitizer check once the tests have run.

The check runs as the first exit handler of the interpreter: after pytest has returned (so no
frame of it is still running) and before finalisation (so everything the interpreter keeps,
modules, caches and interned strs, is still reachable). Only memory that nothing points to is
reported, and a report ends the process with a failure.

Run at the sanitizer's own exit hook instead, after finalisation, the check would report the
interpreter's immortal strs (about a megabyte for the suite, from the one allocation site that
the extension's strs share). Run from a pytest hook, it would report the frame objects of the
frames still running: their only reference is in the interpreter's frame stack, which is
mapped memory that LeakSanitizer does not scan.

Objects the garbage collector tracks (lists, dicts, the host's instances) stay linked into its
lists even when leaked, so this sees the leaks of strs, ints, tuples of them and the
extension's own buffers; tests/test_leaks.py counts the rest under `make test`."""

import atexit
import ctypes
import gc


def check():
    gc.collect()
    ctypes.CDLL(None).__lsan_do_leak_check()


def pytest_configure(config):
    if hasattr(ctypes.CDLL(None), "__lsan_do_leak_check"):  # under a sanitizer runtime
        atexit.register(check)
