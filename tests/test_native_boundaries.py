"""Fixed examples at the edges of the extension's native shortcuts, and the check that every
str the extension returns is well formed."""

import ctypes
import sys

import pytest

from support import assert_well_formed


# --- the str check itself ---------------------------------------------------------------------


def _new_str(length, max_char, code_units):
    """A new str made as PyUnicode_New(length, max_char) makes it, its code units then written
    directly; the way a native bug would make a malformed str."""
    new = ctypes.pythonapi.PyUnicode_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
    made = new(length, max_char)
    width = len(code_units) // length
    data = id(made) + sys.getsizeof(made) - (length + 1) * width
    ctypes.memmove(data, code_units, len(code_units))
    return made


@pytest.mark.parametrize(
    "make, equal_to, complaint",
    [
        (lambda: _new_str(3, 0x7F, b"\xe9t\xe9"), "\xe9t\xe9", "isascii"),
        (lambda: _new_str(2, 0xFFFF, "\xe9b".encode("utf-16-le")), None, "stored wider"),
    ],
    ids=["latin-1-claiming-ascii", "latin-1-in-two-bytes"],
)
def test_the_str_check_sees_malformed_strs(make, equal_to, complaint):
    malformed = make()
    if equal_to is not None:
        assert malformed == equal_to  # what an equality check alone would accept
    with pytest.raises(AssertionError, match=complaint):
        assert_well_formed({"key": [malformed]})
    assert_well_formed({"key": ["\xe9t\xe9", "ab", "\u03c9", "\U0001f600", ""]})
