// Substring search over code points, for texts of any width, in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text_view.hpp"

namespace text {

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
// by their usual frequency, the space most common of all, anything else rare.
constexpr int byte_commonness(std::uint8_t c) noexcept {
    constexpr std::string_view by_frequency = "zqxjkvbpygfwmucldrhsnioate ";
    const auto rank = by_frequency.find(static_cast<char>(c));
    return rank == std::string_view::npos ? 0 : static_cast<int>(rank) + 1;
}

// The same for 1-byte texts: memchr finds the candidates by the needle's least common byte,
// so that it stops as seldom as it can in ordinary text.
inline std::ptrdiff_t find_short_bytes(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                       std::ptrdiff_t from) {
    std::size_t pivot = 0;
    for (std::size_t k = 1; k < needle.size(); ++k) {
        if (byte_commonness(needle[k]) < byte_commonness(needle[pivot])) pivot = k;
    }
    const std::uint8_t* const start = hay.data();
    const std::uint8_t* const last = start + hay.size() - needle.size();  // the last place it fits
    for (const std::uint8_t* at = start + from; at <= last; ++at) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(at + pivot, needle[pivot], static_cast<std::size_t>(last - at) + 1));
        if (!found) return -1;
        at = found - pivot;
        std::size_t k = 0;
        while (k < needle.size() && at[k] == needle[k])
            ++k;
        if (k == needle.size()) return at - start;
    }
    return -1;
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
        const void* found = memmem(hay.data() + from, static_cast<std::size_t>(n - from),
                                   needle.data(), static_cast<std::size_t>(m));
        return found ? static_cast<const std::uint8_t*>(found) - hay.data() : -1;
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
