// Lists of str built from C string tables.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

#include "common/ref.hpp"

namespace common {

// A new list holding a new str for each UTF-8 string, made at its final length in one step.
inline Ref new_string_list(std::span<const char* const> items) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = PyUnicode_FromString(items[i]);
        if (!item) return Ref();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
    }
    return list;
}

}  // namespace common
