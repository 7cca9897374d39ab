// Substring search over code points, for texts of any width, in linear time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text_view.hpp"

// The vector scan of 1-byte texts uses SSE2 (part of every x86-64), unless the build asks for
// the portable scan (STORYBOARD_PORTABLE_SEARCH) or the target lacks it.
#if defined(__SSE2__) && !defined(STORYBOARD_PORTABLE_SEARCH)
#define STORYBOARD_VECTOR_SEARCH 1
#include <emmintrin.h>
#else
#define STORYBOARD_VECTOR_SEARCH 0
#endif

namespace text {

// Whether this build scans 1-byte texts with the vector scan.
inline constexpr bool kVectorSearch = STORYBOARD_VECTOR_SEARCH != 0;

namespace detail {

// Knuth-Morris-Pratt: linear in the text whatever the needle, for needles long enough that
// a plain scan could go quadratic.
template <class H, class N>
std::ptrdiff_t find_kmp(Chars<H> hay, Chars<N> needle, std::ptrdiff_t from) {
    const auto m = static_cast<std::ptrdiff_t>(needle.size());
    std::vector<std::ptrdiff_t> border(static_cast<std::size_t>(m), 0);
    for (std::ptrdiff_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k]) ++k;
        border[i] = k;
    }
    const auto n = static_cast<std::ptrdiff_t>(hay.size());
    for (std::ptrdiff_t i = from, k = 0; i < n; ++i) {
        while (k > 0 && hay[i] != needle[k])
            k = border[k - 1];
        if (hay[i] == needle[k]) ++k;
        if (k == m) return i - m + 1;
    }
    return -1;
}

// A scan for the first character, then a comparison; at most `kShortNeedle` steps per
// position, so linear as well.
constexpr std::ptrdiff_t kShortNeedle = 16;

template <class H, class N>
std::ptrdiff_t find_short(Chars<H> hay, Chars<N> needle, std::ptrdiff_t from) {
    const auto n = static_cast<std::ptrdiff_t>(hay.size());
    const auto m = static_cast<std::ptrdiff_t>(needle.size());
    const CodePoint first = needle[0];
    for (std::ptrdiff_t i = from; i + m <= n; ++i) {
        if (hay[i] != first) continue;
        std::ptrdiff_t k = 1;
        while (k < m && hay[i + k] == needle[k])
            ++k;
        if (k == m) return i;
    }
    return -1;
}

// How common a byte is in English prose, as a rank (higher is more common): lower-case letters
// by their usual frequency, the space most common of all, anything else rare. A table made at
// compile time, so that choosing a needle's pivot costs a load per byte.
inline constexpr std::array<std::uint8_t, 256> byte_commonness = [] {
    constexpr std::string_view by_frequency = "zqxjkvbpygfwmucldrhsnioate ";
    std::array<std::uint8_t, 256> rank{};
    for (std::size_t k = 0; k < by_frequency.size(); ++k) {
        rank[static_cast<unsigned char>(by_frequency[k])] = static_cast<std::uint8_t>(k + 1);
    }
    return rank;
}();

// Whether the `count` bytes at `a` and `b` are the same (a short needle's rest, inline).
inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

#if !STORYBOARD_VECTOR_SEARCH
// The portable scan of 1-byte texts for needles of two bytes or more that fit at or after
// `from`: memchr finds the candidates by the needle's least common byte, so that it stops as
// seldom as it can in ordinary text.
inline std::ptrdiff_t find_by_rarest_byte(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                          std::ptrdiff_t from) noexcept {
    std::size_t pivot = 0;
    for (std::size_t k = 1; k < needle.size(); ++k) {
        if (byte_commonness[needle[k]] < byte_commonness[needle[pivot]]) pivot = k;
    }
    const std::uint8_t* const start = hay.data();
    const std::uint8_t* const last = start + hay.size() - needle.size();  // the last place it fits
    for (const std::uint8_t* at = start + from; at <= last; ++at) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(at + pivot, needle[pivot], static_cast<std::size_t>(last - at) + 1));
        if (!found) return -1;
        at = found - pivot;
        if (same_bytes(at, needle.data(), needle.size())) return at - start;
    }
    return -1;
}

#else
// The scan of 1-byte texts for needles of two bytes or more that fit at or after `from`, with
// SSE2: sixteen candidate positions at a time are those where the needle's
// first two bytes stand (two unaligned loads, one byte apart), and only there is the rest
// compared. A block is loaded only where its 17 bytes lie within the text; the positions left
// at the end are covered by one more block that ends exactly at the text's end, its positions
// already looked at masked off, or one by one when the text is shorter than a block.
inline std::ptrdiff_t find_by_first_pair(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                         std::ptrdiff_t from) noexcept {
    constexpr std::size_t kBlock = 16;
    const std::uint8_t* const start = hay.data();
    const std::size_t n = hay.size();
    const std::size_t m = needle.size();
    const std::size_t last = n - m;  // the last place it fits
    const std::uint8_t* const rest = needle.data() + 2;
    const std::size_t rest_size = m - 2;
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(needle[1]));
    // The candidates among the positions `at`..`at` + 15 as bits, the lowest for `at`.
    auto candidates = [&](std::size_t at) noexcept {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at + 1));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
    };
    // The first candidate of `bits` (from `at` on) where the whole needle stands; -1 once the
    // candidates pass the last place where the needle fits, -2 when none of them is a match.
    auto first_match = [&](std::size_t at, unsigned bits) noexcept -> std::ptrdiff_t {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t position = at + static_cast<std::size_t>(std::countr_zero(bits));
            if (position > last) return -1;
            if (same_bytes(start + position + 2, rest, rest_size)) {
                return static_cast<std::ptrdiff_t>(position);
            }
        }
        return -2;  // none in this block
    };
    std::size_t at = static_cast<std::size_t>(from);
    if (n < kBlock + 1) {
        for (; at <= last; ++at) {
            if (start[at] == needle[0] && start[at + 1] == needle[1] &&
                same_bytes(start + at + 2, rest, rest_size)) {
                return static_cast<std::ptrdiff_t>(at);
            }
        }
        return -1;
    }
    for (; at + kBlock + 1 <= n; at += kBlock) {
        if (const unsigned bits = candidates(at)) {
            const std::ptrdiff_t found = first_match(at, bits);
            if (found != -2) return found;
        }
        if (at + kBlock > last) return -1;  // no place left where the needle fits
    }
    if (at > last) return -1;
    // Fewer than 17 bytes remain from `at`: the block of the text's last 17 bytes, without
    // the positions before `at`.
    const std::size_t tail = n - (kBlock + 1);
    const unsigned bits = candidates(tail) & (~0u << (at - tail));
    const std::ptrdiff_t found = bits ? first_match(tail, bits) : -1;
    return found == -2 ? -1 : found;
}
#endif

#if STORYBOARD_VECTOR_SEARCH
// The scan of 1-byte texts for needles longer than kShortNeedle that fit at or after `from`,
// with SSE2: sixteen candidate positions at a time are those where the needle's first and last
// bytes stand, and only there is the rest compared. What the comparisons read is held to twice
// what the scan has passed (and a few KiB): past that, as in a text made of the needle's own
// bytes, memmem's linear search takes over from where the scan stands.
inline std::ptrdiff_t find_long_bytes(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                      std::ptrdiff_t from) noexcept {
    constexpr std::size_t kBlock = 16;
    const std::uint8_t* const start = hay.data();
    const std::size_t n = hay.size();
    const std::size_t m = needle.size();
    const std::size_t last = n - m;  // the last place it fits
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i final = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    auto at = static_cast<std::size_t>(from);
    std::size_t compared = 0;
    for (; at + kBlock <= last + 1; at += kBlock) {  // every position of the block fits
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at + m - 1));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(ends, final))));
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t position = at + static_cast<std::size_t>(std::countr_zero(bits));
            if (std::memcmp(start + position + 1, needle.data() + 1, m - 2) == 0) {
                return static_cast<std::ptrdiff_t>(position);
            }
            compared += m;
        }
        if (compared > 2 * (at - static_cast<std::size_t>(from)) + 4096) break;
    }
    if (at > last) return -1;
    const void* found = memmem(start + at, n - at, needle.data(), m);
    return found ? static_cast<const std::uint8_t*>(found) - start : -1;
}
#endif

// The scan for short needles in 1-byte texts: a needle of one byte by memchr, longer ones by
// the vector scan where it is built (on ordinary text it beats memchr's stops at each
// candidate however long the text) and by the rarest byte otherwise.
inline std::ptrdiff_t find_short_bytes(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                       std::ptrdiff_t from) noexcept {
    if (needle.size() == 1) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(hay.data() + from, needle[0], hay.size() - static_cast<std::size_t>(from)));
        return found ? found - hay.data() : -1;
    }
#if STORYBOARD_VECTOR_SEARCH
    return find_by_first_pair(hay, needle, from);
#else
    return find_by_rarest_byte(hay, needle, from);
#endif
}

}  // namespace detail

// Position of the first occurrence of `needle` in `hay` at or after `from`, or -1. The views
// are compared character by character, whatever their widths.
template <class H, class N>
std::ptrdiff_t find_substring(Chars<H> hay, Chars<N> needle, std::ptrdiff_t from = 0) {
    const auto n = static_cast<std::ptrdiff_t>(hay.size());
    const auto m = static_cast<std::ptrdiff_t>(needle.size());
    if (from < 0 || from > n) return -1;
    if (m == 0) return from;
    if (m > n - from) return -1;
    if constexpr (sizeof(H) == 1 && sizeof(N) == 1) {
        if (m <= detail::kShortNeedle) return detail::find_short_bytes(hay, needle, from);
#if STORYBOARD_VECTOR_SEARCH
        return detail::find_long_bytes(hay, needle, from);
#else
        const void* found = memmem(hay.data() + from, static_cast<std::size_t>(n - from),
                                   needle.data(), static_cast<std::size_t>(m));
        return found ? static_cast<const std::uint8_t*>(found) - hay.data() : -1;
#endif
    } else if (m <= detail::kShortNeedle) {
        return detail::find_short(hay, needle, from);
    } else {
        return detail::find_kmp(hay, needle, from);
    }
}

inline std::ptrdiff_t find_substring(const TextView& hay, const TextView& needle,
                                     std::ptrdiff_t from = 0) {
    return visit2(hay, needle, [from](auto h, auto n) { return find_substring(h, n, from); });
}

inline bool contains(const TextView& hay, const TextView& needle) {
    return find_substring(hay, needle) >= 0;
}

// Whether the characters of `chars` at `at` are the ASCII string `word`.
template <class Char>
bool starts_with_at(Chars<Char> chars, std::ptrdiff_t at, std::string_view word) noexcept {
    if (at < 0 || static_cast<std::size_t>(at) + word.size() > chars.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (chars[static_cast<std::size_t>(at) + k] != static_cast<std::uint8_t>(word[k]))
            return false;
    }
    return true;
}

}  // namespace text
