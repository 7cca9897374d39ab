// The lower-cased form of a scene text, as the text's own method `lower` gives it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "common/host_calls.hpp"
#include "common/ref.hpp"
#include "storyboard/state.hpp"
#include "storyboard/str_view.hpp"
#include "storyboard/text/chars.hpp"
#include "storyboard/text/search.hpp"
#include "storyboard/text/small_vector.hpp"
#include "storyboard/text/text_view.hpp"

namespace storyboard {

class LowerCased {
  public:
    // scene.lower(). An exact str of 1-byte characters is lower-cased natively into a buffer
    // (str.lower() maps each such character to one of the same range); any other exact str
    // through str.lower itself, and any other object through its own method. False with the
    // exception set on failure.
    bool assign(PyObject* scene) {
        object_.reset();
        in_buffer_ = PyUnicode_CheckExact(scene) && PyUnicode_KIND(scene) == PyUnicode_1BYTE_KIND;
        if (in_buffer_) {
            ascii_ = PyUnicode_IS_ASCII(scene);
            const Py_UCS1* chars = PyUnicode_1BYTE_DATA(scene);
            const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(scene));
            buffer_.resize_uninitialized(length);
            if (ascii_) {
                lower_ascii(chars, buffer_.data(), length);
            } else {
                text::lower_latin1(chars, buffer_.data(), length);
            }
            return true;
        }
        object_ = call_method(scene, state().names.lower.get());
        return static_cast<bool>(object_);
    }

    // Drops the result; a result that is not an exact str may run host code as it goes.
    void reset() noexcept {
        in_buffer_ = false;
        object_.reset();
    }

    // Whether the result is an exact str, whose methods and operators no code can change.
    bool exact() const noexcept { return in_buffer_ || PyUnicode_CheckExact(object_.get()); }
    // Whether the result is a str at all (what `re` reads by its characters).
    bool is_str() const noexcept { return in_buffer_ || PyUnicode_Check(object_.get()); }

    // Whether the result is all ASCII and made here (so its own lower case).
    bool ascii() const noexcept { return in_buffer_ && ascii_; }

    // The characters; only when is_str().
    text::TextView view() const noexcept {
        if (in_buffer_) {
            return text::TextView(text::Chars<Py_UCS1>(buffer_.data(), buffer_.size()));
        }
        return str_view(object_.get());
    }

    // The result as an object, made on first need for a buffer; null with the exception set
    // if it cannot be made.
    PyObject* object() {
        if (in_buffer_ && !object_) {
            object_ = common::Ref::steal(PyUnicode_FromKindAndData(
                PyUnicode_1BYTE_KIND, buffer_.data(), static_cast<Py_ssize_t>(buffer_.size())));
        }
        return object_.get();
    }

    // A new str of the characters in `range` of the result (only when is_str()).
    common::Ref substring(text::Range range) {
        if (in_buffer_ && ascii_) {  // then every part is ASCII too: no need to look
            common::Ref part = common::Ref::steal(PyUnicode_New(range.length(), 0x7f));
            if (part) {
                std::memcpy(PyUnicode_1BYTE_DATA(part.get()), buffer_.data() + range.start,
                            static_cast<std::size_t>(range.length()));
            }
            return part;
        }
        if (in_buffer_) {
            return common::Ref::steal(PyUnicode_FromKindAndData(
                PyUnicode_1BYTE_KIND, buffer_.data() + range.start, range.length()));
        }
        return common::Ref::steal(PyUnicode_Substring(object_.get(), range.start, range.end));
    }

  private:
    // Lower-cases `length` ASCII characters into `out`: sixteen at a time where the build
    // has SSE2, then eight at a time.
    static void lower_ascii(const std::uint8_t* in, std::uint8_t* out,
                            std::size_t length) noexcept {
        std::size_t k = 0;
#if STORYBOARD_VECTOR_SEARCH
        // A capital, moved down by 'A' + 128, is one of the 26 least signed bytes.
        const __m128i to_least = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
        const __m128i past_z = _mm_set1_epi8(static_cast<char>(-128 + 26));
        const __m128i case_bit = _mm_set1_epi8(0x20);
        for (; k + 16 <= length; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            const __m128i capital = _mm_cmplt_epi8(_mm_add_epi8(bytes, to_least), past_z);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_or_si128(bytes, _mm_and_si128(capital, case_bit)));
        }
#endif
        for (; k + 8 <= length; k += 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, in + k, 8);
            bytes = text::lower_ascii(bytes);
            std::memcpy(out + k, &bytes, 8);
        }
        for (; k < length; ++k)
            out[k] = text::lower_latin1(in[k]);
    }

    bool in_buffer_ = false;
    bool ascii_ = false;  // of the text in the buffer
    text::SmallVector<Py_UCS1, 1024> buffer_;
    common::Ref object_;
};

}  // namespace storyboard
