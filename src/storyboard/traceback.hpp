// The traceback entry a method adds to an exception that leaves it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "common/ref.hpp"

namespace storyboard {

// The code object of the entry: function name `qualified_name`, file name `file_name`.
common::Ref make_traceback_code(const char* file_name, const char* qualified_name);

// Adds one entry for `code` to the exception being raised. The exception stays the same
// object; if the entry cannot be made, the exception is left as it was.
void add_traceback_entry(PyObject* code, PyObject* globals) noexcept;

}  // namespace storyboard
