// Character classes, exactly as the interpreter's str methods and its `re` module see them.
// The first 256 characters are answered from tables here; the rest from text::unicode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "byte_lanes.hpp"
#include "text_view.hpp"
#include "unicode_facts.hpp"

namespace text {

namespace detail {

constexpr std::array<bool, 256> latin1_table(std::initializer_list<int> members,
                                             std::initializer_list<std::pair<int, int>> spans) {
    std::array<bool, 256> table{};
    for (int c : members)
        table[static_cast<std::size_t>(c)] = true;
    for (auto [first, last] : spans) {
        for (int c = first; c <= last; ++c)
            table[static_cast<std::size_t>(c)] = true;
    }
    return table;
}

// The whitespace among the first 256 characters: tab to carriage return, the four separators
// U+001C..U+001F, space, next line (U+0085) and no-break space (U+00A0).
constexpr std::array<bool, 256> latin1_space =
    latin1_table({0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0}, {});

// The word characters of `\b` among them: ASCII letters, digits and the underscore; beyond
// ASCII the ordinal indicators, the superscript digits, the micro sign, the vulgar fractions
// and the letters U+00C0..U+00FF but for the multiplication and division signs.
constexpr std::array<bool, 256> latin1_word = latin1_table(
    {'_', 0xAA, 0xB2, 0xB3, 0xB5, 0xB9, 0xBA},
    {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xBC, 0xBE}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0xFF}});

}  // namespace detail

// Whitespace for str.split(), str.strip() and the `\s` of a str pattern.
inline bool is_space(CodePoint c) noexcept {
    return c < 256 ? detail::latin1_space[c] : unicode::is_space(c);
}

// `\d` of a str pattern: any decimal digit (none of the first 256 characters but 0..9).
inline bool is_decimal(CodePoint c) noexcept {
    return c < 256 ? (c >= '0' && c <= '9') : unicode::is_decimal(c);
}

// A word character for `\b` of a str pattern: alphanumeric or the underscore. ASCII is told
// without a load from the table, which leaves the matchers' scanning loops as tight as they are.
inline bool is_word(CodePoint c) noexcept {
    if (c < 128) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    }
    return c < 256 ? detail::latin1_word[c] : unicode::is_alnum(c);
}

// Whether `c` matches the lower-case ASCII letter `letter` of a pattern compiled with
// IGNORECASE. Beside the two ASCII cases, `re` lets the dotted and dotless capital and small
// i stand for "i" (U+0130, U+0131) and the long s (U+017F) for "s"; no other character of
// the letters a, c, d, e, i, n, o, s, u, v has a case partner there.
inline bool matches_ignoring_case(CodePoint c, char letter) noexcept {
    if (c < 128) return (c | 0x20) == static_cast<CodePoint>(letter);
    switch (letter) {
        case 'i':
            return c == 0x130 || c == 0x131;
        case 's':
            return c == 0x17f;
        default:
            return false;
    }
}

// The lower case of a character of a 1-byte text: str.lower() maps each of them to exactly one
// character of the same range.
// Branch-free, so that loops over a text vectorise.
inline std::uint8_t lower_latin1(std::uint8_t c) noexcept {
    const unsigned ascii_capital = static_cast<unsigned>(c - 'A') < 26u;
    // Latin-1 capitals U+00C0..U+00DE, except the multiplication sign U+00D7.
    const unsigned latin1_capital = (static_cast<unsigned>(c - 0xC0) < 31u) & (c != 0xD7);
    return static_cast<std::uint8_t>(c + ((ascii_capital | latin1_capital) << 5));
}

// Eight ASCII characters lower-cased at once (each byte's high bit clear, so that no sum
// below carries into the next byte).
constexpr std::uint64_t lower_ascii(std::uint64_t bytes) noexcept {
    // The high bit of each byte tells: at least 'A', and beyond 'Z'.
    const std::uint64_t from_a = bytes + lanes::each_byte(0x80 - 'A');
    const std::uint64_t past_z = bytes + lanes::each_byte(0x80 - 'Z' - 1);
    return bytes | (((from_a & ~past_z) & lanes::kHighBits) >> 2);
}

// Lower-cases a 1-byte text into `out`: eight ASCII characters at a time, one at a time where
// a character beyond ASCII is among them. The last characters of a text of at least eight are
// taken by the eight that end it, which may lower-case some characters a second time, from
// `in`, into the same places.
inline void lower_latin1(const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept {
    auto eight_at = [in, out](std::size_t k) noexcept {
        std::uint64_t bytes;
        std::memcpy(&bytes, in + k, 8);
        if (bytes & lanes::kHighBits) {
            for (std::size_t j = k; j < k + 8; ++j)
                out[j] = lower_latin1(in[j]);
            return;
        }
        bytes = lower_ascii(bytes);
        std::memcpy(out + k, &bytes, 8);
    };
    if (length < 8) {
        for (std::size_t k = 0; k < length; ++k)
            out[k] = lower_latin1(in[k]);
        return;
    }
    std::size_t k = 0;
    for (; k + 8 <= length; k += 8)
        eight_at(k);
    if (k < length) eight_at(length - 8);
}

}  // namespace text
