// Argument binding shared by every method: positional, keyword (`self` included) or both;
// every parameter required.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <span>

#include "storyboard/method_object.hpp"

namespace storyboard {

// Fills `bound` with the arguments of a vectorcall, one per parameter in order. On failure
// sets TypeError with the message for what is wrong and returns false.
bool bind_arguments(const char* method_name, std::span<PyObject* const> parameter_names,
                    PyObject* const* args, std::size_t nargsf, PyObject* kwnames,
                    std::array<PyObject*, kMaxParameters>& bound);

}  // namespace storyboard
