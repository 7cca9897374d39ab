// Builds one str from literal and str pieces: the pieces are measured first, and the result is
// allocated once at its final length and width.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "common/ref.hpp"
#include "storyboard/text/text_view.hpp"

namespace storyboard {

class TextBuilder {
  public:
    // Starts a new text, keeping the buffers' capacity.
    void clear() noexcept {
        pieces_.clear();
        kept_.clear();
        length_ = 0;
        max_char_ = 0x7f;
    }

    // An ASCII literal that outlives the builder.
    void append(std::string_view ascii) {
        pieces_.push_back(text::TextView(PyUnicode_1BYTE_KIND, ascii.data(),
                                         static_cast<Py_ssize_t>(ascii.size())));
        length_ += static_cast<Py_ssize_t>(ascii.size());
    }

    // A str, kept alive until the text is made.
    void append(common::Ref str) {
        const Py_UCS4 max_char = PyUnicode_MAX_CHAR_VALUE(str.get());
        if (max_char > max_char_) max_char_ = max_char;
        pieces_.push_back(text::TextView::of(str.get()));
        length_ += PyUnicode_GET_LENGTH(str.get());
        kept_.push_back(std::move(str));
    }

    // The text: a new str of the smallest width that holds every piece.
    common::Ref finish() const {
        common::Ref out = common::Ref::steal(PyUnicode_New(length_, max_char_));
        if (!out) return out;
        const int kind = PyUnicode_KIND(out.get());
        char* data = static_cast<char*>(PyUnicode_DATA(out.get()));
        for (const text::TextView& piece : pieces_) {
            if (piece.kind() == kind) {
                std::memcpy(data, piece.data(), static_cast<std::size_t>(piece.length() * kind));
            } else {
                piece.visit([&](auto chars) { widen(chars, data, kind); });
            }
            data += piece.length() * kind;
        }
        return out;
    }

  private:
    template <class Char>
    static void widen(text::Chars<Char> chars, char* out, int kind) noexcept {
        // Pieces are never wider than the result.
        switch (kind) {
            case PyUnicode_2BYTE_KIND:
                std::copy(chars.begin(), chars.end(), reinterpret_cast<Py_UCS2*>(out));
                break;
            case PyUnicode_4BYTE_KIND:
                std::copy(chars.begin(), chars.end(), reinterpret_cast<Py_UCS4*>(out));
                break;
            default:
                std::copy(chars.begin(), chars.end(), reinterpret_cast<Py_UCS1*>(out));
                break;
        }
    }

    std::vector<text::TextView> pieces_;
    std::vector<common::Ref> kept_;
    Py_ssize_t length_ = 0;
    Py_UCS4 max_char_ = 0x7f;
};

}  // namespace storyboard
