#include "storyboard/module_globals.hpp"

namespace storyboard {

using common::Ref;

Ref lookup_global(PyObject* globals, PyObject* name) {
    PyObject* value = PyDict_GetItemWithError(globals, name);  // borrowed
    if (value) return Ref::borrow(value);
    if (PyErr_Occurred()) return Ref();
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (PyDict_Check(builtins)) {
        value = PyDict_GetItemWithError(builtins, name);
        if (value) return Ref::borrow(value);
        if (PyErr_Occurred()) return Ref();
    } else {
        Ref found = Ref::steal(PyObject_GetItem(builtins, name));
        if (found || !PyErr_ExceptionMatches(PyExc_KeyError)) return found;
        PyErr_Clear();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref();
}

}  // namespace storyboard
