// Module globals, looked up at each use as a name in a function body is: the module's dict,
// then the builtins.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "common/ref.hpp"

namespace storyboard {

// The value of the global `name`, or null with NameError "name '...' is not defined" (or the
// error of the lookup) set.
common::Ref lookup_global(PyObject* globals, PyObject* name);

}  // namespace storyboard
