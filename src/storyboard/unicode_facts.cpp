// The Unicode facts of the text core (storyboard/text/unicode_facts.hpp), from the
// interpreter's own database, so that the core sees characters as str methods and `re` do.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "storyboard/text/unicode_facts.hpp"

namespace text::unicode {

bool is_space(CodePoint c) noexcept {
    return Py_UNICODE_ISSPACE(c);
}

bool is_decimal(CodePoint c) noexcept {
    return Py_UNICODE_ISDECIMAL(c);
}

bool is_alnum(CodePoint c) noexcept {
    return Py_UNICODE_ISALNUM(c);
}

}  // namespace text::unicode
