// The words of an ASCII text read eight bytes at a time, each word's key (its length and
// first 16 characters) lower-cased and packed as it is found.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_lanes.hpp"
#include "chars.hpp"
#include "text_view.hpp"

namespace text {

namespace ascii {

using lanes::each_byte;
using lanes::first_in_lowest_byte;
using lanes::kHighBits;

// The high bit of each byte of eight ASCII bytes that is whitespace for str.split(): tab to
// carriage return (0x09..0x0D) and the four separators and space (0x1C..0x20). A byte has its
// high bit clear, so no difference below borrows from the next byte.
constexpr std::uint64_t space_bytes(std::uint64_t bytes) noexcept {
    // At most 0x20: the whitespace exactly, unless a control character is among them.
    const std::uint64_t up_to_space = (each_byte(0xA0) - bytes) & kHighBits;
    if (!((each_byte(0x9F) - bytes) & kHighBits)) [[likely]]
        return up_to_space;
    const std::uint64_t tab_to_return =
        (bytes + each_byte(0x80 - 0x09)) & (each_byte(0x80 + 0x0D) - bytes);
    const std::uint64_t separator_to_space =
        (bytes + each_byte(0x80 - 0x1C)) & (each_byte(0x80 + 0x20) - bytes);
    return (tab_to_return | separator_to_space) & kHighBits;
}

// Every bit of the first k bytes, for k from 0 to 8 (a load, where a shift by 64 would need a
// branch).
inline constexpr std::uint64_t kFirstBytes[9] = {
    0,
    0xFFu,
    0xFFFFu,
    0xFFFFFFu,
    0xFFFFFFFFu,
    0xFFFFFFFFFFu,
    0xFFFFFFFFFFFFu,
    0xFFFFFFFFFFFFFFu,
    0xFFFFFFFFFFFFFFFFu,
};

// The eight bytes of `chars` from `at` on, the first in the lowest byte; those at or past the
// end read as spaces.
inline std::uint64_t load(Chars<std::uint8_t> chars, std::size_t at) noexcept {
    if (at + 8 <= chars.size()) [[likely]]
        return lanes::load(chars.data() + at);
    std::uint64_t bytes = each_byte(' ');
    if (at < chars.size()) std::memcpy(&bytes, chars.data() + at, chars.size() - at);
    return first_in_lowest_byte(bytes);
}

// A word's key: its length and its first 16 characters lower-cased, packed as bytes (the
// first in the lowest byte of `head`, the ninth in the lowest of `tail`; zero bytes past the
// word's end). Two words of at most 16 characters are equal exactly when their keys are;
// longer ones also need the rest compared.
struct WordKey {
    std::uint64_t head;
    std::uint64_t tail;
    std::size_t length;
    std::size_t start;  // where the word stands in its text

    // Its high bits choose the slot.
    std::uint64_t hash() const noexcept {
        return (head ^ std::rotl(tail, 29) ^ length) * 0x9E3779B97F4A7C15u;
    }
};

// Calls `word(key)` for each word of text.lower().split(), `chars` all ASCII. Each word is
// read as the 16 bytes from its start, whose whitespace masks give its length and its key
// without a branch on where it ends; a branch is left only for runs of whitespace longer than
// one character and for words of 16 characters or more.
template <class Word>
[[gnu::always_inline]] inline void for_each_lowered_word(Chars<std::uint8_t> chars, Word&& word) {
    const std::size_t n = chars.size();
    std::size_t at = 0;
    while (at < n) {
        const std::uint64_t first = load(chars, at);
        const std::uint64_t first_spaces = space_bytes(first);
        if (first_spaces & 0x80) [[unlikely]] {  // at whitespace: on to the next other byte
            const std::uint64_t others = ~first_spaces & kHighBits;
            at += others ? static_cast<std::size_t>(std::countr_zero(others)) / 8 : 8;
            continue;
        }
        const std::uint64_t second = load(chars, at + 8);
        const std::uint64_t second_spaces = first_spaces ? 0 : space_bytes(second);
        // The characters of the word in each half: 1..8 in the first, 0..8 in the second.
        const auto in_first = static_cast<unsigned>(std::countr_zero(first_spaces)) / 8;
        const auto in_second =
            first_spaces ? 0u : static_cast<unsigned>(std::countr_zero(second_spaces)) / 8;
        WordKey key{lower_ascii(first) & kFirstBytes[in_first],
                    lower_ascii(second) & kFirstBytes[in_second], in_first + in_second, at};
        if (!(first_spaces | second_spaces)) [[unlikely]] {
            // 16 characters or more: the end is found eight bytes at a time (at the text's
            // end at the latest, as bytes past it read as spaces).
            std::size_t end = at + 16;
            std::uint64_t after;
            while (!(after = space_bytes(load(chars, end))))
                end += 8;
            key.length = end + static_cast<std::size_t>(std::countr_zero(after)) / 8 - at;
        }
        word(key);
        at += key.length + 1;  // past the whitespace character that ends the word
    }
}

// Whether two words of more than 16 characters with equal keys have the same characters
// past the 16th, lower-cased.
inline bool same_rest(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) noexcept {
    for (std::size_t at = 16; at < length; at += 8) {
        const std::size_t from = at + 8 <= length ? at : length - 8;
        std::uint64_t x, y;
        std::memcpy(&x, a + from, 8);
        std::memcpy(&y, b + from, 8);
        if (lower_ascii(x) != lower_ascii(y)) return false;
    }
    return true;
}

}  // namespace ascii

}  // namespace text
