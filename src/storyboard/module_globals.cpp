#include "storyboard/module_globals.hpp"

#include "common/host_calls.hpp"

namespace storyboard {

using common::Ref;

Ref lookup_global(PyObject* globals, PyObject* name) {
    PyObject* value = dict_lookup(globals, name);  // borrowed
    if (value) return Ref::borrow(value);
    if (PyErr_Occurred()) return Ref();
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (PyDict_Check(builtins)) {
        value = dict_lookup(builtins, name);
        if (value) return Ref::borrow(value);
        if (PyErr_Occurred()) return Ref();
    } else {
        Ref found = get_item(builtins, name);
        if (found || !PyErr_ExceptionMatches(PyExc_KeyError)) return found;
        clear_error();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref();
}

}  // namespace storyboard
