// The words of an ASCII text read sixteen bytes at a time, and the keys that tables of
// distinct words make of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_lanes.hpp"
#include "chars.hpp"
#include "text_view.hpp"

// The words' bytes are read sixteen at a time with SSE2 (part of every x86-64), unless the
// build asks for the portable scans (STORYBOARD_PORTABLE_SEARCH).
#if defined(__SSE2__) && defined(__x86_64__) && !defined(STORYBOARD_PORTABLE_SEARCH)
#define STORYBOARD_ASCII_WORDS_SSE2 1
#include <emmintrin.h>
#endif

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

// From 16 - k on, for k from 0 to 16: every bit of the first k of 16 bytes, and none of the
// others (a mask that one load gives, for a word's length).
inline constexpr std::uint8_t kFirstOf32[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// The eight bytes of `chars` from `at` on, the first in the lowest byte; those at or past the
// end read as spaces.
inline std::uint64_t load(Chars<std::uint8_t> chars, std::size_t at) noexcept {
    if (at + 8 <= chars.size()) [[likely]]
        return lanes::load(chars.data() + at);
    std::uint64_t bytes = each_byte(' ');
    if (at < chars.size()) std::memcpy(&bytes, chars.data() + at, chars.size() - at);
    return first_in_lowest_byte(bytes);
}

// The length of the word of 16 characters or more at chars[start]: its end is found eight
// bytes at a time (at the text's end at the latest, as bytes past it read as spaces).
inline std::size_t long_word_length(Chars<std::uint8_t> chars, std::size_t start) noexcept {
    std::size_t end = start + 16;
    std::uint64_t after;
    while (!(after = space_bytes(load(chars, end))))
        end += 8;
    return end + static_cast<std::size_t>(std::countr_zero(after)) / 8 - start;
}

// A word's key: its length and its first 16 characters, packed as bytes (the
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

// The whitespace among the 16 bytes at `bytes` (ASCII), a bit for each, the first byte's
// lowest.
inline unsigned space_bits16(const std::uint8_t* bytes) noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
    // An ASCII byte compares as a signed one. Tab to carriage return and the separators to
    // space are two spans of five, and each span moved to the top of the signed range is
    // above 122.
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i below = _mm_set1_epi8(127 - 5);
    const __m128i tab = _mm_add_epi8(chars, _mm_set1_epi8(127 - 0x0D));
    const __m128i separator = _mm_add_epi8(chars, _mm_set1_epi8(127 - 0x20));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpgt_epi8(tab, below), _mm_cmpgt_epi8(separator, below))));
#else
    // The lanes' high bits gathered into the top byte, the first lane's lowest.
    const auto bits8 = [](std::uint64_t lanes) {
        return static_cast<unsigned>(((lanes & kHighBits) * 0x02040810204081u) >> 56);
    };
    return bits8(space_bytes(lanes::load(bytes))) |
           (bits8(space_bytes(lanes::load(bytes + 8))) << 8);
#endif
}

// The bytes above 0x20 among the 16 at `bytes` (ASCII), a bit for each, the first byte's
// lowest: neither whitespace nor the control characters that are not.
inline unsigned printable_bits16(const std::uint8_t* bytes) noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(chars, _mm_set1_epi8(0x20))));
#else
    const auto above_space = [](std::uint64_t lanes) {
        const std::uint64_t above = (lanes + each_byte(0x80 - 0x21)) & kHighBits;
        return static_cast<unsigned>((above * 0x02040810204081u) >> 56);
    };
    return above_space(lanes::load(bytes)) | (above_space(lanes::load(bytes + 8)) << 8);
#endif
}

// Calls `word(start, length, bytes)` for each word of text.split() of less than 16
// characters, and `long_word(start, length)` for each longer one, `chars` all ASCII: the word
// is chars[start, start + length), and `bytes` points to its characters with at least 16 bytes
// readable from there (whitespace past the text's end). Each word is read as the 16 bytes from
// its start, whose whitespace gives its length, and the next word is taken to start after the
// one character of whitespace that ends it; a branch is left only for runs of whitespace
// longer than one character, for control characters and for words of 16 characters or more.
// Finding a word's end waits for its bytes, so a text of some length is read from two places
// at once, its two halves in turn, so that the processor works on both.
template <class Word, class LongWord>
[[gnu::always_inline]] inline void for_each_word(Chars<std::uint8_t> chars, Word&& word,
                                                 LongWord&& long_word) {
    const std::uint8_t* const text = chars.data();
    const std::size_t n = chars.size();
    // One step at `at`: past a run of whitespace, or past a word; the 16 bytes from `at` on
    // are read at `bytes`.
    const auto step = [&](std::size_t& at,
                          const std::uint8_t* bytes) __attribute__((always_inline)) {
        // The word ends at the first byte up to 0x20, unless that is a control character.
        std::size_t length = static_cast<std::uint32_t>(std::countr_zero(~printable_bits16(bytes)));
        if (length == 0 || (length < 16 && !is_space(bytes[length]))) [[unlikely]] {
            const unsigned spaces = space_bits16(bytes);
            if (spaces & 1) {  // at whitespace: on to the next other byte
                at += static_cast<std::uint32_t>(std::countr_zero(~spaces));
                return;
            }
            length = static_cast<std::uint32_t>(std::countr_zero(spaces | 0x10000u));
        }
        if (length < 16) [[likely]] {
            word(at, length, bytes);
        } else {
            length = long_word_length(chars, at);
            long_word(at, length);
        }
        at += length + 1;  // past the whitespace character that ends the word
    };
    // The words that start at least 16 bytes before the end are read from the text itself.
    const std::size_t in_text = n >= 16 ? n - 15 : 0;
    std::size_t at = 0;
    // The second half from the first whitespace at its middle on.
    std::size_t half = n / 2;
    while (half < in_text && !is_space(text[half]))
        ++half;
    if (half < in_text) {
        std::size_t other = half;
        while (at < half && other < in_text) {
            step(at, text + at);
            step(other, text + other);
        }
        while (at < half)
            step(at, text + at);
        at = other;
    }
    while (at < in_text)
        step(at, text + at);
    // The words that start less than 16 bytes before the end, from a copy of the last 16
    // bytes (all of a shorter text) padded with spaces.
    const std::size_t copied = n >= 16 ? n - 16 : 0;
    std::uint8_t last[32];
    std::memset(last, ' ', sizeof last);
    if (n > copied) std::memcpy(last, text + copied, n - copied);
    while (at < n)
        step(at, last + (at - copied));
}

// The first 16 characters of a word lower-cased, padded with bytes 0x80 past its end, as 16
// bytes in their text's order: its key. No ASCII character is 0x80, so two words of less
// than 16 characters are equal exactly when their keys are; longer words have keys without
// padding, which a word of less than 16 characters never equals.
class Key16 {
  public:
    // The key of the word of `length` characters at `bytes` (16 readable bytes).
    static Key16 of_word(const std::uint8_t* bytes, std::size_t length) noexcept {
        const std::size_t in_key = length < 16 ? length : 16;
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        // 'A'..'Z' moved to the top of the signed range are the bytes above 101.
        const __m128i upper =
            _mm_cmpgt_epi8(_mm_add_epi8(chars, _mm_set1_epi8(127 - 'Z')), _mm_set1_epi8(127 - 26));
        chars = _mm_or_si128(chars, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        // Each character is below 0x80, the padding: the greater of the two is the key's byte.
        const auto* padding = reinterpret_cast<const __m128i*>(kPaddingOf32 + 16 - in_key);
        return Key16(_mm_max_epu8(chars, _mm_loadu_si128(padding)));
#else
        const std::uint64_t head_mask = kFirstBytes[in_key < 8 ? in_key : 8];
        const std::uint64_t tail_mask = kFirstBytes[in_key < 8 ? 0 : in_key - 8];
        return Key16((lower_ascii(lanes::load(bytes)) & head_mask) | (kHighBits & ~head_mask),
                     (lower_ascii(lanes::load(bytes + 8)) & tail_mask) | (kHighBits & ~tail_mask));
#endif
    }

    // A key stored by store().
    static Key16 stored(const std::uint8_t* key) noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        return Key16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
#else
        return Key16(lanes::load(key), lanes::load(key + 8));
#endif
    }

    void store(std::uint8_t* key) const noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key), bytes_);
#else
        const std::uint64_t head = first_in_lowest_byte(head_), tail = first_in_lowest_byte(tail_);
        std::memcpy(key, &head, 8);
        std::memcpy(key + 8, &tail, 8);
#endif
    }

    // Zero exactly when the key stored at `key` is this one; a number rather than a bool, so
    // that a caller may combine it with other tests without a branch.
    std::uint64_t differs(const std::uint8_t* key) const noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        const __m128i same = _mm_cmpeq_epi8(bytes_, stored(key).bytes_);
        return static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
#else
        const Key16 other = stored(key);
        return (head_ ^ other.head_) | (tail_ ^ other.tail_);
#endif
    }

    // Whether this is the key of a word of 16 characters or more (it has no padding).
    bool full() const noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        return _mm_movemask_epi8(bytes_) == 0;
#else
        return !((head_ | tail_) & kHighBits);
#endif
    }

    // Its high bits choose a slot.
    std::uint64_t hash() const noexcept {
#ifdef STORYBOARD_ASCII_WORDS_SSE2
        const auto head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes_));
        const auto tail =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes_, bytes_)));
#else
        const std::uint64_t head = head_, tail = tail_;
#endif
        return (head ^ std::rotl(tail, 29)) * 0x9E3779B97F4A7C15u;
    }

  private:
#ifdef STORYBOARD_ASCII_WORDS_SSE2
    // From 16 - k on: zeros for the first k of 16 bytes, and the padding of the others.
    static constexpr std::uint8_t kPaddingOf32[32] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

    explicit Key16(__m128i bytes) noexcept : bytes_(bytes) {}
    __m128i bytes_;
#else
    Key16(std::uint64_t head, std::uint64_t tail) noexcept : head_(head), tail_(tail) {}
    std::uint64_t head_, tail_;  // the first character in the lowest byte of head_
#endif
};

// A hash of the length and all the characters of a word of 16 characters or more, lower-cased,
// from `key_hash`, the hash of its key: words that share their first 16 characters still
// spread over the slots.
inline std::uint64_t long_word_hash(std::uint64_t key_hash, const std::uint8_t* chars,
                                    std::size_t length) noexcept {
    std::uint64_t hash = key_hash ^ length;
    for (std::size_t at = 16; at < length; at += 8) {
        const std::size_t from = at + 8 <= length ? at : length - 8;
        hash = (std::rotl(hash, 23) ^ lower_ascii(lanes::load(chars + from))) * 0x9E3779B97F4A7C15u;
    }
    return hash;
}

}  // namespace ascii

}  // namespace text
