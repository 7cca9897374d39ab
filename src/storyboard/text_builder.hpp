// Builds one str from literal and str pieces in a buffer of its own, then makes the str in
// one allocation at its final length and width.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/ref.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/small_vector.hpp"
#include "storyboard/text/text_view.hpp"

namespace storyboard {

class TextBuilder {
  public:
    // Starts a new text, keeping the buffers' capacity.
    void clear() noexcept {
        bytes_.clear();
        wide_.clear();
        is_wide_ = false;
        max_char_ = 0x7f;
    }

    // An ASCII literal.
    [[gnu::always_inline]] void append(std::string_view ascii) {
        if (is_wide_) {
            wide_.insert(wide_.end(), ascii.begin(), ascii.end());
        } else {
            append_bytes(reinterpret_cast<const Py_UCS1*>(ascii.data()), ascii.size());
        }
    }

    // The characters of a str.
    [[gnu::always_inline]] void append(PyObject* str) {
        // Most pieces are ASCII, within the width and the largest character of any text.
        if (PyUnicode_IS_ASCII(str) && !is_wide_) {
            append_bytes(PyUnicode_1BYTE_DATA(str),
                         static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
            return;
        }
        append_any(str);
    }

    // An ASCII literal, the characters of a str and another ASCII literal: room is made once
    // for all three when the str is ASCII.
    [[gnu::always_inline]] void append_between(std::string_view opening, PyObject* str,
                                               std::string_view closing) {
        if (PyUnicode_IS_ASCII(str) && !is_wide_) {
            const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
            const std::size_t at = bytes_.size();
            bytes_.resize_uninitialized(at + opening.size() + length + closing.size());
            Py_UCS1* out = bytes_.data() + at;
            copy_bytes(out, reinterpret_cast<const Py_UCS1*>(opening.data()), opening.size());
            out += opening.size();
            copy_bytes(out, PyUnicode_1BYTE_DATA(str), length);
            out += length;
            copy_bytes(out, reinterpret_cast<const Py_UCS1*>(closing.data()), closing.size());
            return;
        }
        append(opening);
        append_any(str);
        append(closing);
    }

    // The decimal digits of a number, as str() gives them for an int.
    void append_decimal(long long number) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* start = end;
        // Negated as unsigned, so that the most negative number has its digits too.
        unsigned long long magnitude =
            number < 0 ? 0ull - static_cast<unsigned long long>(number) : number;
        do {
            *--start = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (number < 0) *--start = '-';
        append(std::string_view(start, static_cast<std::size_t>(end - start)));
    }

    // The text: a new str of the smallest width that holds every piece.
    common::Ref finish() const {
        if (is_wide_) {
            return common::Ref::steal(PyUnicode_FromKindAndData(
                PyUnicode_4BYTE_KIND, wide_.data(), static_cast<Py_ssize_t>(wide_.size())));
        }
        common::Ref out =
            common::Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(bytes_.size()), max_char_));
        if (out) std::memcpy(PyUnicode_1BYTE_DATA(out.get()), bytes_.data(), bytes_.size());
        return out;
    }

  private:
    [[gnu::noinline]] void append_any(PyObject* str) {
        const Py_UCS4 max_char = PyUnicode_MAX_CHAR_VALUE(str);
        if (max_char > max_char_) max_char_ = max_char;
        const auto view = str_view(str);
        if (view.width() != 1 && !is_wide_) widen();
        if (is_wide_) {
            view.visit(
                [this](auto chars) { wide_.insert(wide_.end(), chars.begin(), chars.end()); });
        } else {
            append_bytes(PyUnicode_1BYTE_DATA(str), static_cast<std::size_t>(view.length()));
        }
    }

    [[gnu::always_inline]] void append_bytes(const Py_UCS1* in, std::size_t count) {
        const std::size_t at = bytes_.size();
        bytes_.resize_uninitialized(at + count);
        copy_bytes(bytes_.data() + at, in, count);
    }

    // Copies `count` bytes to `out`, where there is room for them. Most pieces are a few bytes
    // long: up to 32 bytes are copied as overlapping words, without a call.
    [[gnu::always_inline]] static void copy_bytes(Py_UCS1* out, const Py_UCS1* in,
                                                  std::size_t count) {
        auto copy8 = [](Py_UCS1* to, const Py_UCS1* from) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            std::memcpy(to, &word, 8);
        };
        if (count > 32) {
            std::memcpy(out, in, count);
        } else if (count >= 16) {
            copy8(out, in);
            copy8(out + 8, in + 8);
            copy8(out + count - 16, in + count - 16);
            copy8(out + count - 8, in + count - 8);
        } else if (count >= 8) {
            copy8(out, in);
            copy8(out + count - 8, in + count - 8);
        } else {
            for (std::size_t k = 0; k < count; ++k)
                out[k] = in[k];
        }
    }

    // From the first piece beyond one byte on, the text is kept in code points.
    void widen() {
        wide_.assign(bytes_.begin(), bytes_.end());
        is_wide_ = true;
    }

    text::SmallVector<Py_UCS1, 2048> bytes_;
    std::vector<Py_UCS4> wide_;
    bool is_wide_ = false;
    Py_UCS4 max_char_ = 0x7f;
};

}  // namespace storyboard
