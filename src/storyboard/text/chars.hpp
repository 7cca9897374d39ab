// Character classes, exactly as the interpreter's str methods and its `re` module see them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace text {

// Whitespace for str.split(), str.strip() and the `\s` of a str pattern.
inline bool is_space(Py_UCS4 c) noexcept {
    return Py_UNICODE_ISSPACE(c);
}

// `\d` of a str pattern: any decimal digit.
inline bool is_decimal(Py_UCS4 c) noexcept {
    return c < 128 ? (c >= '0' && c <= '9') : Py_UNICODE_ISDECIMAL(c);
}

// A word character for `\b` of a str pattern: alphanumeric or the underscore.
inline bool is_word(Py_UCS4 c) noexcept {
    if (c < 128) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    }
    return Py_UNICODE_ISALNUM(c);
}

// Whether `c` matches the lower-case ASCII letter `letter` of a pattern compiled with
// IGNORECASE. Beside the two ASCII cases, `re` lets the dotted and dotless capital and small
// i stand for "i" (U+0130, U+0131) and the long s (U+017F) for "s"; no other character of
// the letters a, c, d, e, i, n, o, s, u, v has a case partner there.
inline bool matches_ignoring_case(Py_UCS4 c, char letter) noexcept {
    if (c < 128) return (c | 0x20) == static_cast<Py_UCS4>(letter);
    switch (letter) {
        case 'i':
            return c == 0x130 || c == 0x131;
        case 's':
            return c == 0x17f;
        default:
            return false;
    }
}

// The lower case of a character of a 1-byte str: str.lower() maps each of them to exactly one
// character of the same range.
inline Py_UCS1 lower_latin1(Py_UCS1 c) noexcept {
    if (c < 128) return (c >= 'A' && c <= 'Z') ? static_cast<Py_UCS1>(c + 32) : c;
    // Latin-1 capitals U+00C0..U+00DE, except the multiplication sign U+00D7.
    return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? static_cast<Py_UCS1>(c + 32) : c;
}

}  // namespace text
