// Read-only views of a str's own code units (1, 2 or 4 bytes per character), without copies.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <utility>

namespace text {

template <class Char>
using Chars = std::span<const Char>;

class TextView {
  public:
    constexpr TextView() noexcept = default;
    TextView(int kind, const void* data, Py_ssize_t length) noexcept
        : kind_(kind), data_(data), length_(length) {}

    // The characters of a str object (exact or subclass); the object must outlive the view.
    static TextView of(PyObject* str) noexcept {
        return TextView(PyUnicode_KIND(str), PyUnicode_DATA(str), PyUnicode_GET_LENGTH(str));
    }

    int kind() const noexcept { return kind_; }
    const void* data() const noexcept { return data_; }
    Py_ssize_t length() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }

    TextView slice(Py_ssize_t start, Py_ssize_t end) const noexcept {
        return TextView(kind_, static_cast<const char*>(data_) + start * kind_, end - start);
    }

    // Calls `body` with the characters as a span of their own width.
    template <class Body>
    decltype(auto) visit(Body&& body) const {
        switch (kind_) {
            case PyUnicode_1BYTE_KIND:
                return body(Chars<Py_UCS1>(static_cast<const Py_UCS1*>(data_), size()));
            case PyUnicode_2BYTE_KIND:
                return body(Chars<Py_UCS2>(static_cast<const Py_UCS2*>(data_), size()));
            default:
                return body(Chars<Py_UCS4>(static_cast<const Py_UCS4*>(data_), size()));
        }
    }

  private:
    std::size_t size() const noexcept { return static_cast<std::size_t>(length_); }

    int kind_ = PyUnicode_1BYTE_KIND;
    const void* data_ = "";
    Py_ssize_t length_ = 0;
};

// Calls `body` with both views as spans of their own widths.
template <class Body>
decltype(auto) visit2(const TextView& a, const TextView& b, Body&& body) {
    return a.visit([&](auto chars_a) {
        return b.visit([&](auto chars_b) { return body(chars_a, chars_b); });
    });
}

// A half-open range of character positions.
struct Range {
    Py_ssize_t start = 0;
    Py_ssize_t end = 0;
    Py_ssize_t length() const noexcept { return end - start; }
    bool empty() const noexcept { return end == start; }
    bool operator==(const Range&) const = default;
};

}  // namespace text
