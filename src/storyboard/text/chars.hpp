// Character classes, exactly as the interpreter's str methods and its `re` module see them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace text {

namespace detail {
// The whitespace among the first 256 characters: tab to carriage return, the four separators
// U+001C..U+001F, space, next line (U+0085) and no-break space (U+00A0).
constexpr std::array<bool, 256> latin1_space = [] {
    std::array<bool, 256> table{};
    for (int c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0}) {
        table[static_cast<std::size_t>(c)] = true;
    }
    return table;
}();
}  // namespace detail

// Whitespace for str.split(), str.strip() and the `\s` of a str pattern.
inline bool is_space(Py_UCS4 c) noexcept {
    return c < 256 ? detail::latin1_space[c] : Py_UNICODE_ISSPACE(c);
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
// Branch-free, so that loops over a text vectorise.
inline Py_UCS1 lower_latin1(Py_UCS1 c) noexcept {
    const unsigned ascii_capital = static_cast<unsigned>(c - 'A') < 26u;
    // Latin-1 capitals U+00C0..U+00DE, except the multiplication sign U+00D7.
    const unsigned latin1_capital = (static_cast<unsigned>(c - 0xC0) < 31u) & (c != 0xD7);
    return static_cast<Py_UCS1>(c + ((ascii_capital | latin1_capital) << 5));
}

// Lower-cases a 1-byte text into `out`: eight ASCII characters at a time, one at a time where
// a character beyond ASCII is among them.
inline void lower_latin1(const Py_UCS1* in, Py_UCS1* out, std::size_t length) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080u;
    std::size_t k = 0;
    for (; k + 8 <= length; k += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, in + k, 8);
        if (bytes & high) {
            for (std::size_t j = k; j < k + 8; ++j)
                out[j] = lower_latin1(in[j]);
            continue;
        }
        // The high bit of each byte tells: at least 'A', and beyond 'Z'.
        const std::uint64_t from_a = bytes + 0x3F3F3F3F3F3F3F3Fu;
        const std::uint64_t past_z = bytes + 0x2525252525252525u;
        bytes |= ((from_a & ~past_z) & high) >> 2;
        std::memcpy(out + k, &bytes, 8);
    }
    for (; k < length; ++k)
        out[k] = lower_latin1(in[k]);
}

}  // namespace text
