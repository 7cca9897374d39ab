// The characters of a str object as a view for the text core, which knows nothing of str
// objects: a str's code units are exactly the core's 1, 2 or 4-byte units.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "storyboard/text/text_view.hpp"

namespace storyboard {

static_assert(PyUnicode_1BYTE_KIND == 1 && PyUnicode_2BYTE_KIND == 2 && PyUnicode_4BYTE_KIND == 4,
              "a str's kind is its bytes per code unit");
static_assert(std::is_same_v<Py_UCS1, std::uint8_t> && std::is_same_v<Py_UCS2, std::uint16_t> &&
              std::is_same_v<Py_UCS4, text::CodePoint>);
static_assert(std::is_same_v<Py_ssize_t, std::ptrdiff_t>, "positions pass through unconverted");

// The characters of a str object (exact or subclass); the object must outlive the view.
inline text::TextView str_view(PyObject* str) noexcept {
    return text::TextView(PyUnicode_KIND(str), PyUnicode_DATA(str), PyUnicode_GET_LENGTH(str));
}

}  // namespace storyboard
