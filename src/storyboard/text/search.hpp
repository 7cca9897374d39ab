// Substring search over code points, for texts of any width, in linear time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "phrase_scan.hpp"
#include "text_view.hpp"

// The vector scan of 1-byte texts uses SSE2 (part of every x86-64), and AVX2 where the
// processor has it, chosen as the phrase scan is (phrase_scan.hpp, whose build options force
// either); unless the build asks for the portable scan (STORYBOARD_PORTABLE_SEARCH) or the
// target lacks SSE2.
#if defined(__SSE2__) && !defined(STORYBOARD_PORTABLE_SEARCH)
#define STORYBOARD_VECTOR_SEARCH 1
#include <emmintrin.h>
#else
#define STORYBOARD_VECTOR_SEARCH 0
#endif

namespace text {

// Whether this build scans 1-byte texts with the vector scan.
inline constexpr bool kVectorSearch = STORYBOARD_VECTOR_SEARCH != 0;

// The vector scan that runs on this processor: AVX2 where phrase_scan() chooses it (and with
// it the build option that forces a scan), SSE2 otherwise.
inline PhraseScan substring_scan() noexcept {
#if STORYBOARD_VECTOR_SEARCH && STORYBOARD_PHRASE_SCAN_VECTOR
    return phrase_scan() == PhraseScan::avx2 ? PhraseScan::avx2 : PhraseScan::sse2;
#elif STORYBOARD_VECTOR_SEARCH
    return PhraseScan::sse2;
#else
    return PhraseScan::portable;
#endif
}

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

// The searches of 1-byte texts below hand each occurrence they find to `found(position)`,
// which returns whether to go on; the next search starts past the occurrence, so that they
// are those at which str.split cuts. A search that goes on keeps its state (the vector
// constants, the place in the text) from one occurrence to the next.

// The occurrences of a one-byte needle from `at` on, by memchr.
template <class Found>
void each_by_memchr(Chars<std::uint8_t> hay, std::uint8_t byte, std::size_t at, Found& found) {
    const std::uint8_t* const start = hay.data();
    while (at < hay.size()) {
        const auto* hit =
            static_cast<const std::uint8_t*>(std::memchr(start + at, byte, hay.size() - at));
        if (!hit || !found(static_cast<std::size_t>(hit - start))) return;
        at = static_cast<std::size_t>(hit - start) + 1;
    }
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

// The portable searches of needles of two bytes or more: the rarest byte for short needles,
// memmem for long ones.
template <class Found>
void each_portable(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle, std::size_t at,
                   Found& found) {
    const std::size_t m = needle.size();
    while (at + m <= hay.size()) {
        std::ptrdiff_t hit;
        if (m <= static_cast<std::size_t>(kShortNeedle)) {
            hit = find_by_rarest_byte(hay, needle, static_cast<std::ptrdiff_t>(at));
        } else {
            const void* p = memmem(hay.data() + at, hay.size() - at, needle.data(), m);
            hit = p ? static_cast<const std::uint8_t*>(p) - hay.data() : -1;
        }
        if (hit < 0 || !found(static_cast<std::size_t>(hit))) return;
        at = static_cast<std::size_t>(hit) + m;
    }
}

#else
// Whether the `count` bytes at `a` and `b` are the same: by two words that overlap where they
// are long enough for one, else byte by byte, and by memcmp from 16 bytes on.
inline bool same_bytes_of(const std::uint8_t* a, const std::uint8_t* b,
                          std::size_t count) noexcept {
    if (count >= 16) return std::memcmp(a, b, count) == 0;
    if (count >= 8) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + count - 8, 8);
        std::memcpy(&b1, b + count - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return same_bytes(a, b, count);
}

// The end-byte scans: the candidates are the positions where the needle's first byte stands
// and its last byte too, m - 1 bytes further on; only there is the rest (the middle) compared.
// What the comparisons of one search read is held to twice what it has passed, and a few KiB:
// past that, as in a text made of the needle's own bytes, memmem's linear search finds the
// occurrence, and the next search scans again.
constexpr bool past_budget(std::size_t compared, std::size_t passed) noexcept {
    return compared > 2 * passed + 4096;
}

inline std::ptrdiff_t memmem_from(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle,
                                  std::size_t at) noexcept {
    const void* found = memmem(hay.data() + at, hay.size() - at, needle.data(), needle.size());
    return found ? static_cast<const std::uint8_t*>(found) - hay.data() : -1;
}

// The end-byte search position by position, for texts with fewer places than a block (so at
// most 15 comparisons of the needle).
template <class Found>
void each_by_ends_one_by_one(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle, std::size_t at,
                             Found& found) {
    const std::uint8_t* const start = hay.data();
    const std::size_t m = needle.size();
    for (; at + m <= hay.size(); ++at) {
        if (start[at] == needle[0] && start[at + m - 1] == needle[m - 1] &&
            same_bytes_of(start + at + 1, needle.data() + 1, m - 2)) {
            if (!found(at)) return;
            at += m - 1;
        }
    }
}

// A block of positions of a vector scan, and its candidates as bits (the lowest for `at`).
struct CandidateBlock {
    std::size_t at;
    std::uint32_t bits;
};

// The candidates of the 16 positions from `at`.
inline std::uint32_t ends_bits_sse2(const std::uint8_t* at, std::size_t last_offset, __m128i first,
                                    __m128i final) noexcept {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last_offset));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(ends, final))));
}

// The SSE2 end-byte scan: the first block of 16 positions from `at` on that holds candidates,
// among the whole blocks before `places`; or, with no bits, where the whole blocks end.
struct EndsSse2 {
    static constexpr std::size_t kBlock = 16;
    const std::uint8_t* start;
    std::size_t last_offset;  // m - 1
    __m128i first, final;

    EndsSse2(const std::uint8_t* start_, std::uint8_t first_byte, std::uint8_t last_byte,
             std::size_t last_offset_) noexcept
        : start(start_),
          last_offset(last_offset_),
          first(_mm_set1_epi8(static_cast<char>(first_byte))),
          final(_mm_set1_epi8(static_cast<char>(last_byte))) {}

    CandidateBlock next(std::size_t at, std::size_t places) const noexcept {
        for (; at + kBlock <= places; at += kBlock) {
            if (const std::uint32_t bits = ends_bits_sse2(start + at, last_offset, first, final)) {
                return {at, bits};
            }
        }
        return {at, 0};
    }
    std::uint32_t bits(std::size_t at) const noexcept {
        return ends_bits_sse2(start + at, last_offset, first, final);
    }
};

// The end-byte search of needles of two bytes or more in a text with at least a block of
// places, by the block scan `Scan` (EndsSse2, EndsAvx2). The scan stops only at blocks with
// candidates; the places left at the end (fewer than a block) are covered by one more block
// whose last position is the last place, its positions already looked at masked off.
template <class Scan, class Found>
void each_by_ends(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle, std::size_t at,
                  Found& found) {
    constexpr std::size_t kBlock = Scan::kBlock;
    const std::uint8_t* const start = hay.data();
    const std::uint8_t* const middle = needle.data() + 1;
    const std::size_t m = needle.size();
    const std::size_t places = hay.size() - m + 1;
    const Scan scan(start, needle[0], needle[m - 1], m - 1);
    std::size_t search_from = at;
    std::size_t compared = 0;
    // The first occurrence among the candidates `bits` of the block at `block`, or -1.
    auto first_match = [&](std::size_t block, std::uint32_t bits) noexcept -> std::ptrdiff_t {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t position = block + static_cast<std::size_t>(std::countr_zero(bits));
            if (same_bytes_of(start + position + 1, middle, m - 2)) {
                return static_cast<std::ptrdiff_t>(position);
            }
            compared += m;
        }
        return -1;
    };
    for (;;) {
        const CandidateBlock block = scan.next(at, places);
        if (block.bits == 0) {
            at = block.at;
            break;
        }
        std::ptrdiff_t hit = first_match(block.at, block.bits);
        if (hit < 0) {
            at = block.at + kBlock;
            if (!past_budget(compared, block.at - search_from)) continue;
            hit = memmem_from(hay, needle, at);
            if (hit < 0) return;
        }
        if (!found(static_cast<std::size_t>(hit))) return;
        at = search_from = static_cast<std::size_t>(hit) + m;
        compared = 0;
    }
    while (at < places) {
        const std::size_t tail = places - kBlock;
        const std::ptrdiff_t hit = first_match(tail, scan.bits(tail) & (~0u << (at - tail)));
        if (hit < 0 || !found(static_cast<std::size_t>(hit))) return;
        at = static_cast<std::size_t>(hit) + m;
    }
}
#endif

#if STORYBOARD_VECTOR_SEARCH && STORYBOARD_PHRASE_SCAN_VECTOR
// The candidates of the 32 positions from `at` as a vector: 0xFF where the needle's first
// byte stands, and its last byte `last_offset` bytes further on.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ends_avx2(const std::uint8_t* at,
                                                                     std::size_t last_offset,
                                                                     __m256i first,
                                                                     __m256i final) noexcept {
    const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last_offset));
    return _mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(ends, final));
}

[[gnu::target("avx2")]] inline CandidateBlock next_ends_avx2(const std::uint8_t* start,
                                                             std::size_t at, std::size_t places,
                                                             std::size_t last_offset,
                                                             std::uint8_t first_byte,
                                                             std::uint8_t last_byte) noexcept {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(first_byte));
    const __m256i final = _mm256_set1_epi8(static_cast<char>(last_byte));
    // Two blocks a step, tested together.
    for (; at + 64 <= places; at += 64) {
        const __m256i low = ends_avx2(start + at, last_offset, first, final);
        const __m256i high = ends_avx2(start + at + 32, last_offset, first, final);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
        if (const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) {
            return {at, bits};
        }
        return {at + 32, static_cast<std::uint32_t>(_mm256_movemask_epi8(high))};
    }
    if (at + 32 <= places) {
        const auto bits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(ends_avx2(start + at, last_offset, first, final)));
        if (bits) return {at, bits};
        at += 32;
    }
    return {at, 0};
}

[[gnu::target("avx2")]] inline std::uint32_t ends_bits_avx2(const std::uint8_t* at,
                                                            std::size_t last_offset,
                                                            std::uint8_t first_byte,
                                                            std::uint8_t last_byte) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        ends_avx2(at, last_offset, _mm256_set1_epi8(static_cast<char>(first_byte)),
                  _mm256_set1_epi8(static_cast<char>(last_byte)))));
}

// The AVX2 end-byte scan, 32 positions a block and two blocks a step, as EndsSse2. Its loops
// are functions of their own, with the target that a member function here could not take
// from the class.
struct EndsAvx2 {
    static constexpr std::size_t kBlock = 32;
    const std::uint8_t* start;
    std::uint8_t first, final;
    std::size_t last_offset;

    EndsAvx2(const std::uint8_t* start_, std::uint8_t first_byte, std::uint8_t last_byte,
             std::size_t last_offset_) noexcept
        : start(start_), first(first_byte), final(last_byte), last_offset(last_offset_) {}

    CandidateBlock next(std::size_t at, std::size_t places) const noexcept {
        return next_ends_avx2(start, at, places, last_offset, first, final);
    }
    std::uint32_t bits(std::size_t at) const noexcept {
        return ends_bits_avx2(start + at, last_offset, first, final);
    }
};
#endif

// The search of 1-byte texts from `at` on: a needle of one byte by memchr; longer ones by the
// end-byte scans where they are built (on ordinary text they beat memchr's stops at each
// candidate however long the text), with AVX2 where the processor has it, and otherwise by
// the rarest byte, or memmem for long needles.
template <class Found>
void each_in_bytes(Chars<std::uint8_t> hay, Chars<std::uint8_t> needle, std::size_t at,
                   Found& found) {
    if (needle.size() > hay.size()) return;
    if (needle.size() == 1) return each_by_memchr(hay, needle[0], at, found);
#if STORYBOARD_VECTOR_SEARCH
    const std::size_t places = hay.size() - needle.size() + 1;
#if STORYBOARD_PHRASE_SCAN_VECTOR
    if (places >= EndsAvx2::kBlock && phrase_scan() == PhraseScan::avx2) {
        return each_by_ends<EndsAvx2>(hay, needle, at, found);
    }
#endif
    if (places >= EndsSse2::kBlock) return each_by_ends<EndsSse2>(hay, needle, at, found);
    each_by_ends_one_by_one(hay, needle, at, found);
#else
    each_portable(hay, needle, at, found);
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
        std::ptrdiff_t first = -1;
        auto stop_at_first = [&first](std::size_t position) noexcept {
            first = static_cast<std::ptrdiff_t>(position);
            return false;
        };
        detail::each_in_bytes(hay, needle, static_cast<std::size_t>(from), stop_at_first);
        return first;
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

// Calls `found(position)` for each occurrence of `needle` (not empty) in `hay`, each looked for
// past the one before, as str.split cuts, while `found` returns true.
template <class Found>
void for_each_occurrence(const TextView& hay, const TextView& needle, Found&& found) {
    visit2(hay, needle, [&found](auto h, auto n) {
        if constexpr (sizeof(h[0]) == 1 && sizeof(n[0]) == 1) {
            detail::each_in_bytes(h, n, 0, found);
        } else {
            for (std::ptrdiff_t at = 0; (at = find_substring(h, n, at)) >= 0;
                 at += static_cast<std::ptrdiff_t>(n.size())) {
                if (!found(static_cast<std::size_t>(at))) return;
            }
        }
    });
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
