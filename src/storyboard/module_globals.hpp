// Module globals, looked up at each use as a name in a function body is: the module's dict,
// then the builtins the function took when it was made.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "common/ref.hpp"

namespace storyboard {

// Where a method body looks up a global: the module's dict, then the builtins of the method.
// Both borrowed from the method object, which holds them.
struct ModuleGlobals {
    PyObject* dict;
    PyObject* builtins;
};

// The builtins a function made now with `globals` takes, and keeps for its life, as the
// interpreter gives a function its builtins: the globals' `__builtins__` (the dict of a
// module), else those of the running frame, else the interpreter's. Null with an exception
// set on failure.
common::Ref builtins_of(PyObject* globals);

// The value of the global `name`, or null with NameError "name '...' is not defined" (or the
// error of the lookup) set.
common::Ref lookup_global(const ModuleGlobals& globals, PyObject* name);

}  // namespace storyboard
