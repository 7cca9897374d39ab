#include "storyboard/module_globals.hpp"

#include "common/host_calls.hpp"

namespace storyboard {

using common::Ref;

Ref builtins_of(PyObject* globals) {
    Ref key = Ref::steal(PyUnicode_InternFromString("__builtins__"));
    if (!key) return Ref();
    PyObject* builtins = dict_lookup(globals, key.get());  // borrowed
    if (!builtins && PyErr_Occurred()) return Ref();
    if (builtins && PyModule_Check(builtins)) builtins = PyModule_GetDict(builtins);
    // Without a frame running, the interpreter's own builtins.
    if (!builtins) builtins = PyEval_GetBuiltins();
    return Ref::borrow(builtins);
}

Ref lookup_global(const ModuleGlobals& globals, PyObject* name) {
    PyObject* value = dict_lookup(globals.dict, name);  // borrowed
    if (value) return Ref::borrow(value);
    if (PyErr_Occurred()) return Ref();
    // Builtins that are not an exact dict are read by subscription, as the interpreter reads
    // them.
    if (PyDict_CheckExact(globals.builtins)) {
        value = dict_lookup(globals.builtins, name);
        if (value) return Ref::borrow(value);
        if (PyErr_Occurred()) return Ref();
    } else {
        Ref found = get_item(globals.builtins, name);
        if (found || !PyErr_ExceptionMatches(PyExc_KeyError)) return found;
        clear_error();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref();
}

}  // namespace storyboard
