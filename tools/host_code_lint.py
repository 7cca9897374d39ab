#!/usr/bin/env python3
"""The host-code lint: no C++ source under src/ calls a C-API function that can run code of the
host, except the header that wraps those operations and the reference-owning type.

Each such call is a moment at which a native path's facts (a length, a borrowed pointer, "this
dict's keys are all exact strs") stop holding, so it must go through a wrapper of
src/common/host_calls.hpp, which announces the moment (src/common/host_code.hpp) and which the
chaos build turns into a call of a test's hook. The lint strips comments and string and
character literals before matching, and reads a name as a call when an opening parenthesis
follows it; a format string of PyUnicode_FromFormat or PyErr_Format that converts an object
with str(), repr() or ascii() (%S, %R, %A) is a host call too.

`python tools/host_code_lint.py [ROOT]` checks the tree at ROOT (the checkout by default) and
exits 1 with one line per violation. Run by `make lint`, and by tests/test_host_code_lint.py.
"""

from __future__ import annotations

import argparse
import re
import sys
from dataclasses import dataclass
from pathlib import Path

# --- the one list -----------------------------------------------------------------------------
# Each entry: a C-API name (a trailing * matches every name that starts so) and why calling it
# can run host code.
HOST_CODE_CALLS: tuple[tuple[str, str], ...] = (
    # attribute access
    ("PyObject_GetAttr*", "attribute lookup: __getattribute__, __getattr__, descriptors"),
    ("PyObject_GetOptionalAttr*", "attribute lookup: __getattribute__, __getattr__, descriptors"),
    ("PyObject_HasAttr*", "attribute lookup: __getattribute__, __getattr__, descriptors"),
    ("PyObject_SetAttr*", "attribute store: __setattr__, descriptors, release of the old value"),
    ("PyObject_DelAttr*", "attribute deletion: __delattr__, release of the old value"),
    ("PyObject_GenericGetAttr", "runs descriptors' __get__ and a type's __getattr__"),
    ("PyObject_GenericSetAttr", "runs descriptors' __set__, releases the old value"),
    ("PyObject_Dir", "calls __dir__"),
    ("_PyObject_LookupAttr*", "attribute lookup: __getattribute__, __getattr__, descriptors"),
    ("_PyObject_GetAttrId", "attribute lookup: __getattribute__, __getattr__, descriptors"),
    # calls
    ("PyObject_Call*", "calls an object"),
    ("PyObject_Vectorcall*", "calls an object"),
    ("PyVectorcall_Call", "calls an object"),
    ("_PyObject_Call*", "calls an object"),
    ("_PyObject_Vectorcall*", "calls an object"),
    ("PyEval_EvalCode*", "runs Python code"),
    ("PyEval_EvalFrame*", "runs Python code"),
    ("PyEval_Call*", "calls an object"),
    ("PyRun_*", "runs Python code"),
    ("PyImport_*", "runs the import system: finders, loaders, a module's code, sys.modules"),
    ("PyErr_CheckSignals", "runs signal handlers"),
    ("PyGC_Collect", "runs finalisers and weakref callbacks of the collected objects"),
    ("PyObject_CallFinalizer*", "runs a finaliser"),
    ("PyObject_ClearWeakRefs", "runs weakref callbacks"),
    # comparison, hashing, truth, conversions
    ("PyObject_RichCompare*", "calls __eq__, __lt__ and the other comparisons"),
    ("PyObject_Hash", "calls __hash__ of an object that is not an exact built-in type"),
    ("PyObject_IsTrue", "calls __bool__ or __len__"),
    ("PyObject_Not", "calls __bool__ or __len__"),
    ("PyObject_IsInstance", "calls __instancecheck__"),
    ("PyObject_IsSubclass", "calls __subclasscheck__"),
    ("PyObject_Str", "calls __str__"),
    ("PyObject_Repr", "calls __repr__"),
    ("PyObject_ASCII", "calls __repr__"),
    ("PyObject_Bytes", "calls __bytes__"),
    ("PyObject_Format", "calls __format__"),
    ("PyObject_Print", "calls __str__ or __repr__, writes to a file object"),
    ("PyFile_*", "calls a file object's methods"),
    ("PySys_Write*", "calls sys.stdout.write or sys.stderr.write"),
    ("PySys_FormatStd*", "calls sys.stdout.write or sys.stderr.write"),
    ("PySys_GetObject", "a lookup in sys.__dict__, whose keys may have their own __eq__"),
    ("PySys_SetObject", "a store in sys.__dict__: key comparisons, release of the old value"),
    ("PyLong_AsLong", "calls __index__ of an object that is not an int"),
    ("PyLong_AsLongAndOverflow", "calls __index__ of an object that is not an int"),
    ("PyLong_AsLongLong", "calls __index__ of an object that is not an int"),
    ("PyLong_AsLongLongAndOverflow", "calls __index__ of an object that is not an int"),
    ("PyLong_AsUnsignedLongMask", "calls __index__ of an object that is not an int"),
    ("PyLong_AsUnsignedLongLongMask", "calls __index__ of an object that is not an int"),
    ("PyLong_AsInt", "calls __index__ of an object that is not an int"),
    ("PyFloat_AsDouble", "calls __float__ or __index__ of an object that is not a float"),
    ("PyArg_Parse*", "converters call __index__, __float__ and host converter functions"),
    ("PyArg_UnpackTuple", "no host code itself, but stands for the above in review: bind natively"),
    ("PyObject_GetBuffer", "calls __buffer__ of a class that defines it"),
    ("PyBuffer_Release", "calls __release_buffer__ of a class that defines it"),
    # item access, containment, iteration, sizes
    ("PyObject_GetItem", "calls __getitem__ (or __class_getitem__)"),
    ("PyObject_SetItem", "calls __setitem__, releases the old value"),
    ("PyObject_DelItem*", "calls __delitem__, releases the old value"),
    ("PyObject_Size", "calls __len__"),
    ("PyObject_Length", "calls __len__"),
    ("PyObject_LengthHint", "calls __len__ or __length_hint__"),
    ("PyObject_GetIter", "calls __iter__"),
    ("PyObject_GetAIter", "calls __aiter__"),
    ("PyIter_Next", "calls __next__"),
    ("PyIter_Send", "calls send() or __next__"),
    ("PyNumber_*", "calls the number slots of the operands (__and__, __or__, __index__, ...)"),
    ("PySequence_*", "calls the sequence slots (__getitem__, __contains__, __iter__, ...)"),
    ("PyMapping_*", "calls the mapping slots (__getitem__, keys(), items(), ...)"),
    # dicts: any key already in a dict may be a subclass with its own __eq__
    ("PyDict_GetItem*", "a lookup: __hash__ of the key, __eq__ of the keys it meets"),
    ("PyDict_SetItem*", "a store: __hash__, __eq__ of the keys met, release of the old value"),
    ("PyDict_DelItem*", "a deletion: __hash__, __eq__, release of the old value"),
    ("PyDict_Contains*", "a lookup: __hash__ of the key, __eq__ of the keys it meets"),
    ("PyDict_SetDefault*", "a lookup and a store: __hash__ and __eq__"),
    ("PyDict_Pop*", "a lookup: __hash__ and __eq__, release of the value"),
    ("PyDict_Merge*", "iterates a mapping, stores with __hash__ and __eq__, releases old values"),
    ("PyDict_Update", "iterates a mapping, stores with __hash__ and __eq__, releases old values"),
    ("PyDict_Copy", "a copy that is not a plain one re-inserts the keys: __eq__ on collision"),
    ("PyDict_Clear", "releases every key and value"),
    ("_PyDict_*", "the interpreter's own dict lookups and stores: __hash__ and __eq__"),
    # sets
    ("PySet_New", "iterates its argument and hashes every item"),
    ("PyFrozenSet_New", "iterates its argument and hashes every item"),
    ("PySet_Add", "hashes the item, compares it with those met"),
    ("PySet_Discard", "hashes the item, compares it, releases it"),
    ("PySet_Contains", "hashes the item, compares it with those met"),
    ("PySet_Clear", "releases every item"),
    # stores that release what they replace
    ("PyList_SetItem", "releases the item it replaces"),
    ("PyList_SetSlice", "releases the items it replaces"),
    ("PyList_Sort", "compares the items with __lt__"),
    ("PyList_Extend", "iterates its argument"),
    ("PyList_Clear", "releases every item"),
    ("PyTuple_SetItem", "releases the item it replaces"),
    ("PyCell_Set", "releases the value it replaces"),
    ("PyModule_Add*", "a store in the module's dict: key comparisons, release of the old value"),
    ("PyErr_Clear", "releases the current exception, which host code may have raised"),
    ("PyErr_Print*", "calls sys.excepthook"),
    ("PyErr_WriteUnraisable", "calls sys.unraisablehook"),
    ("PyErr_Warn*", "runs the warnings filters and showwarning"),
    # str operations that reach other objects' methods
    ("PyUnicode_Format", "str % args calls __str__, __repr__, __index__ and __getitem__"),
    ("PyUnicode_Join", "iterates its argument"),
    ("PyUnicode_Translate", "looks characters up in a mapping"),
    ("PyUnicode_Decode", "looks up and calls a codec"),
    ("PyUnicode_AsEncodedString", "looks up and calls a codec"),
    ("PyUnicode_FromEncodedObject", "looks up and calls a codec, reads a buffer"),
    ("PyCodec_*", "looks up and calls a codec"),
    # releases of references
    ("Py_DECREF", "a release of the last reference runs finalisers and weakref callbacks"),
    ("Py_XDECREF", "a release of the last reference runs finalisers and weakref callbacks"),
    ("Py_DecRef", "a release of the last reference runs finalisers and weakref callbacks"),
    ("Py_XDecRef", "a release of the last reference runs finalisers and weakref callbacks"),
    ("Py_CLEAR", "a release of the last reference runs finalisers and weakref callbacks"),
    ("Py_SETREF", "releases the value it replaces"),
    ("Py_XSETREF", "releases the value it replaces"),
    ("_Py_Dealloc", "frees an object: finalisers and weakref callbacks"),
)

# Format functions whose %S, %R and %A convert an object with str(), repr() or ascii().
FORMAT_CALLS = ("PyUnicode_FromFormat", "PyUnicode_FromFormatV", "PyErr_Format", "PyErr_FormatV")
OBJECT_CONVERSIONS = re.compile(r"%[-0-9.]*[SRA]")

# Where the operations themselves live: calls are allowed here, and nowhere else.
WRAPPERS: dict[str, str] = {
    "src/common/host_calls.hpp": "wraps each host operation and announces its moment",
    "src/common/ref.hpp": "the reference-owning type: announces the release of a last reference",
    "src/common/host_code.hpp": "announces the moments; its chaos-build hook is the test's own",
}

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")


def _pattern() -> re.Pattern[str]:
    names = []
    for name, _reason in HOST_CODE_CALLS:
        if name.endswith("*"):
            names.append(re.escape(name[:-1]) + r"\w*")
        else:
            names.append(re.escape(name))
    return re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(names) + r")\s*\(")


CALL = _pattern()
FORMAT_CALL = re.compile(r"(?<![\w.>])(" + "|".join(FORMAT_CALLS) + r")\s*\(")


def reason_for(name: str) -> str:
    for entry, reason in HOST_CODE_CALLS:
        if entry == name or (entry.endswith("*") and name.startswith(entry[:-1])):
            return reason
    raise KeyError(name)


def strip(source: str, keep_strings: bool = False) -> str:
    """`source` with comments (and, unless `keep_strings`, the contents of string and character
    literals) blanked out; newlines are kept, so that line numbers stay."""
    out: list[str] = []
    i, n = 0, len(source)

    def blank(text: str) -> str:
        return "".join(c if c == "\n" else " " for c in text)

    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            out.append(blank(source[i:end]))
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(blank(source[i:end]))
            i = end
        elif (raw := re.match(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(', source[i:])) and (
            i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")
        ):
            close = ")" + raw.group(1) + '"'
            end = source.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            literal = source[i:end]
            out.append(literal if keep_strings else '""' + blank(literal[2:]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and source[i - 1].isalnum() and source[i - 1 : i + 2] != "u8'":
                # A digit separator (1'000), not a character literal.
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and source[j] != c and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            literal = source[i : j + 1]
            out.append(literal if keep_strings else c + blank(literal[1:-1]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


@dataclass(frozen=True)
class Violation:
    path: str
    line: int
    name: str
    reason: str

    def __str__(self) -> str:
        return f"{self.path}:{self.line}: {self.name}: {self.reason}"


def violations_in(path: str, source: str) -> list[Violation]:
    found = []
    code = strip(source)
    for match in CALL.finditer(code):
        line = code.count("\n", 0, match.start()) + 1
        found.append(Violation(path, line, match.group(1), reason_for(match.group(1))))
    with_strings = strip(source, keep_strings=True)
    for match in FORMAT_CALL.finditer(code):
        # The format string: the string literals of the call's argument list up to the first
        # comma after them (the format is the first or second argument).
        depth, j = 0, match.end() - 1
        while j < len(code):
            if code[j] == "(":
                depth += 1
            elif code[j] == ")":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        arguments = with_strings[match.end() : j]
        literals = "".join(re.findall(r'"((?:[^"\\\n]|\\.)*)"', arguments))
        if OBJECT_CONVERSIONS.search(literals.replace("%%", "")):
            line = code.count("\n", 0, match.start()) + 1
            found.append(
                Violation(
                    path,
                    line,
                    match.group(1),
                    "%S, %R and %A call __str__ and __repr__ (%U takes a str as it is)",
                )
            )
    return sorted(found, key=lambda v: v.line)


def sources(root: Path) -> list[Path]:
    return sorted(p for p in (root / "src").rglob("*") if p.suffix in SOURCE_SUFFIXES)


def check(root: Path) -> list[Violation]:
    """The violations of the tree at `root`."""
    failing: list[Violation] = []
    for path in sources(root):
        relative = path.relative_to(root).as_posix()
        if relative not in WRAPPERS:
            failing.extend(violations_in(relative, path.read_text(encoding="utf-8")))
    return failing


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", type=Path, default=Path(__file__).resolve().parents[1])
    args = parser.parse_args(argv)
    failing = check(args.root)
    for violation in failing:
        print(violation, file=sys.stderr)
    if failing:
        print(
            f"{len(failing)} call(s) that can run host code outside src/common/host_calls.hpp: "
            "use (or add) a wrapper there",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
