// Native matchers for the analyzer's fixed regular expressions, whose strings stand in
// make_patterns (storyboard/state.cpp) alone. Each gives exactly what the interpreter's `re`
// module gives for its pattern on a str, for every input:
//
//   heading_split_cuts  heading split: the cut positions of re.split
//   section_split_cuts  section split: the cut positions of re.split
//   heading_end         heading removal, with IGNORECASE: the end of the match at the start of
//                       the text (what re.sub removes)
//   keyword_capture     the location, setting, camera, shot and angle patterns: group 1 of
//                       re.search
//   in_capture          the third location pattern: group 1 of re.search
//
// `\s`, `\d` and `\b` have their str meanings (Unicode whitespace, decimal digits and word
// characters), and IGNORECASE matches letters as `re` does (see matches_ignoring_case).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "byte_lanes.hpp"
#include "chars.hpp"
#include "search.hpp"
#include "text_view.hpp"

namespace text {

namespace detail {

template <class Char>
bool ascii_ci_at(Chars<Char> chars, std::ptrdiff_t at, std::string_view lower_word) noexcept {
    if (static_cast<std::size_t>(at) + lower_word.size() > chars.size()) return false;
    for (std::size_t k = 0; k < lower_word.size(); ++k) {
        if (!matches_ignoring_case(chars[static_cast<std::size_t>(at) + k], lower_word[k])) {
            return false;
        }
    }
    return true;
}

template <class Char>
bool char_at(Chars<Char> chars, std::ptrdiff_t at, CodePoint c) noexcept {
    return static_cast<std::size_t>(at) < chars.size() && chars[at] == c;
}

template <class Char>
bool decimal_at(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    return static_cast<std::size_t>(at) < chars.size() && is_decimal(chars[at]);
}

// "scene", a space and a digit at `at`, ignoring case. In a 1-byte text with eight bytes from
// `at`, by one word: the five letters with bit 5 set (which makes no byte but a letter's
// capital the letter, as above), the space as it is, and the digit (0..9 alone, in 1 byte).
template <class Char>
bool scene_number_at(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    if constexpr (sizeof(Char) == 1) {
        if (at >= 0 && static_cast<std::size_t>(at) + 8 <= chars.size()) {
            constexpr std::uint64_t kLetters = 0x2020202020u;
            constexpr std::uint64_t kSixBytes = 0xFFFFFFFFFFFFu;
            constexpr std::uint64_t kSceneSpace =
                's' | 'c' << 8 | std::uint64_t{'e'} << 16 | std::uint64_t{'n'} << 24 |
                std::uint64_t{'e'} << 32 | std::uint64_t{' '} << 40;
            const std::uint64_t word = lanes::load(chars.data() + at);
            const auto digit = static_cast<unsigned>((word >> 48) & 0xFF) - '0';
            return ((word | kLetters) & kSixBytes) == kSceneSpace && digit < 10;
        }
    }
    return ascii_ci_at(chars, at, "scene") && char_at(chars, at + 5, ' ') &&
           decimal_at(chars, at + 6);
}

template <class Char>
bool heading_split_at(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    if (chars[at] == '*') return char_at(chars, at + 1, '*') && scene_number_at(chars, at + 2);
    // `\b` before a word character: the text starts here or a non-word character precedes.
    return scene_number_at(chars, at) && (at == 0 || !is_word(chars[at - 1]));
}

template <class Char>
bool section_split_at(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    // "Scene \d+:" is covered by "SCENE \d+" once case is ignored.
    return scene_number_at(chars, at) ||
           ((ascii_ci_at(chars, at, "video") || ascii_ci_at(chars, at, "audio")) &&
            char_at(chars, at + 5, ':'));
}

// Adds a cut at `at`: room for 32 at the first, so that the cuts of a result of a few dozen
// scenes take one allocation, not one for each time the vector would double.
inline void add_cut(std::vector<std::ptrdiff_t>& cuts, std::ptrdiff_t at) {
    if (cuts.capacity() == 0) cuts.reserve(32);
    cuts.push_back(at);
}

// The positions where `test` holds, looked at only where the character is one that a match
// can start with (`starts`: one of the ASCII characters given, or `extra` beyond ASCII).
template <class Char, class Test>
std::vector<std::ptrdiff_t> cut_positions(Chars<Char> chars, std::string_view starts,
                                          CodePoint extra, Test&& test) {
    std::array<bool, 256> starts_here{};
    for (char c : starts)
        starts_here[static_cast<unsigned char>(c)] = true;
    std::vector<std::ptrdiff_t> cuts;
    const auto n = static_cast<std::ptrdiff_t>(chars.size());
    for (std::ptrdiff_t at = 0; at < n; ++at) {
        const CodePoint c = chars[at];
        if (c < 256 ? !starts_here[c] : c != extra) continue;
        if (test(chars, at)) add_cut(cuts, at);
    }
    return cuts;
}

template <class Char>
std::ptrdiff_t skip_while_space(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    while (static_cast<std::size_t>(at) < chars.size() && is_space(chars[at]))
        ++at;
    return at;
}

// Matching over a 1-byte text as it is, for a pattern meant for its lower case (`Fold`): the
// lower case of a 1-byte text keeps every character in place and changes letters only, and
// the only characters whose lower case is the ASCII letter L are L and its capital, those
// whose code with bit 5 set is L's. Every other character of the patterns (whitespace, ':',
// ',', '.' and the rest) is its own lower case and no other's, so it is compared as it is.

// Whether `c` is (Fold: lower-cases to) the lower-case ASCII letter `letter`.
template <bool Fold>
constexpr bool is_letter(CodePoint c, char letter) noexcept {
    return (Fold ? (c | 0x20) : c) == static_cast<unsigned char>(letter);
}

// Whether the characters at `at` are (Fold: lower-case to) `word`, of lower-case ASCII letters.
template <bool Fold, class Char>
bool word_at(Chars<Char> chars, std::ptrdiff_t at, std::string_view word) noexcept {
    if constexpr (!Fold) {
        return starts_with_at(chars, at, word);
    } else {
        if (at < 0 || static_cast<std::size_t>(at) + word.size() > chars.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (!is_letter<true>(chars[static_cast<std::size_t>(at) + k], word[k])) return false;
        }
        return true;
    }
}

// find_substring of `needle` (lower-case ASCII, its first two characters letters) in the lower
// case of a 1-byte text, over the text as it is. With SSE2, its first three characters (two
// for a needle of two) are looked for at sixteen positions at a time, letters folded in the
// lanes, and the last positions by one block that ends where the needle last fits (those
// already looked at left out).
inline std::ptrdiff_t find_folded(Chars<std::uint8_t> hay, std::string_view needle,
                                  std::ptrdiff_t from) noexcept {
    const std::size_t n = hay.size(), m = needle.size();
    if (from < 0 || m > n || static_cast<std::size_t>(from) > n - m) return -1;
    const std::uint8_t* const start = hay.data();
    const std::size_t last = n - m;  // the last place it fits
    auto folds = [](unsigned char c) noexcept { return c >= 'a' && c <= 'z'; };
    auto whole_at = [&](std::size_t at) noexcept {
        for (std::size_t k = 2; k < m; ++k) {
            const auto c = static_cast<unsigned char>(needle[k]);
            if ((folds(c) ? (start[at + k] | 0x20) : start[at + k]) != c) return false;
        }
        return true;
    };
    auto at = static_cast<std::size_t>(from);
#if STORYBOARD_VECTOR_SEARCH
    // A block's 16 positions all at most `last` read the bytes to the block's start + 15 + m - 1
    // (two bytes past its positions for a needle of two), all in the text.
    if (last >= 15) {
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i second = _mm_set1_epi8(needle[1]);
        const bool has_third = m >= 3;
        const auto third_char = static_cast<unsigned char>(has_third ? needle[2] : 0);
        const __m128i third = _mm_set1_epi8(static_cast<char>(third_char));
        const __m128i third_fold = folds(third_char) ? fold : _mm_setzero_si128();
        auto lanes_at = [&](std::size_t k) noexcept {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + k));
        };
        // The positions `block`..`block` + 15 where the needle's first characters stand.
        auto candidates = [&](std::size_t block) noexcept {
            __m128i match =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(lanes_at(block), fold), first),
                              _mm_cmpeq_epi8(_mm_or_si128(lanes_at(block + 1), fold), second));
            if (has_third) {
                match = _mm_and_si128(
                    match, _mm_cmpeq_epi8(_mm_or_si128(lanes_at(block + 2), third_fold), third));
            }
            return static_cast<unsigned>(_mm_movemask_epi8(match));
        };
        auto first_whole = [&](std::size_t block, unsigned bits) noexcept -> std::ptrdiff_t {
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t position =
                    block + static_cast<std::size_t>(std::countr_zero(bits));
                if (whole_at(position)) return static_cast<std::ptrdiff_t>(position);
            }
            return -1;
        };
        for (; at + 15 <= last; at += 16) {
            if (const std::ptrdiff_t found = first_whole(at, candidates(at)); found >= 0) {
                return found;
            }
        }
        if (at > last) return -1;
        const std::size_t block = last - 15;  // at - block is at most 15
        return first_whole(block, candidates(block) & (~0u << (at - block)));
    }
#endif
    for (; at <= last; ++at) {
        if (is_letter<true>(start[at], needle[0]) && is_letter<true>(start[at + 1], needle[1]) &&
            whole_at(at)) {
            return static_cast<std::ptrdiff_t>(at);
        }
    }
    return -1;
}

// find_substring of an ASCII needle in the text (Fold: in its lower case).
template <bool Fold, class Char>
std::ptrdiff_t find_in(Chars<Char> chars, std::string_view needle, std::ptrdiff_t from) noexcept {
    if constexpr (Fold) {
        return find_folded(chars, needle, from);
    } else {
        const Chars<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(needle.data()),
                                        needle.size());
        return find_substring(chars, bytes, from);
    }
}

// The first full stop at or after `at`, or the end; memchr's wide scan for 1-byte texts.
template <class Char>
std::ptrdiff_t next_full_stop(Chars<Char> chars, std::ptrdiff_t at) noexcept {
    if constexpr (sizeof(Char) == 1) {
        if (static_cast<std::size_t>(at) >= chars.size()) return at;
        const void* found =
            std::memchr(chars.data() + at, '.', chars.size() - static_cast<std::size_t>(at));
        return found ? static_cast<const Char*>(found) - chars.data()
                     : static_cast<std::ptrdiff_t>(chars.size());
    } else {
        while (static_cast<std::size_t>(at) < chars.size() && chars[at] != '.')
            ++at;
        return at;
    }
}

// Where the whitespace run of an ending of the "in" capture can end: the first position `p`
// in [from, limit) with whitespace before it and "w", "a" or "," at it (the first characters
// of "where", "as" and ","), or `limit`. `from` is at least 1 and `limit` at most the size.
template <bool Fold = false, class Char>
std::ptrdiff_t next_ending_candidate(Chars<Char> chars, std::ptrdiff_t from,
                                     std::ptrdiff_t limit) noexcept {
    for (std::ptrdiff_t p = from; p < limit; ++p) {
        const CodePoint c = chars[p];
        if ((is_letter<Fold>(c, 'w') || is_letter<Fold>(c, 'a') || c == ',') &&
            is_space(chars[p - 1])) {
            return p;
        }
    }
    return limit;
}

#if STORYBOARD_VECTOR_SEARCH
// The same for 1-byte texts with SSE2, sixteen positions at a time: the bytes at the positions
// and those before them are loaded one byte apart, within the text only (the last positions
// by one block that ends at `limit`, or one by one when fewer than 17 bytes precede `limit`).
// Whitespace among the first 256 characters is 0x09..0x0D, 0x1C..0x20, 0x85 and 0xA0.
template <bool Fold = false>
std::ptrdiff_t next_ending_candidate(Chars<std::uint8_t> chars, std::ptrdiff_t from,
                                     std::ptrdiff_t limit) noexcept {
    constexpr std::ptrdiff_t kBlock = 16;
    const std::uint8_t* const start = chars.data();
    auto in_range = [](__m128i bytes, char low, char span) noexcept {
        const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
    };
    // The candidates among the positions `at`..`at` + 15 as bits, the lowest for `at`.
    auto candidates = [&](std::ptrdiff_t at) noexcept {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at - 1));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
        const __m128i letters = Fold ? _mm_or_si128(here, _mm_set1_epi8(0x20)) : here;
        const __m128i space = _mm_or_si128(
            _mm_or_si128(in_range(before, 0x09, 4), in_range(before, 0x1C, 4)),
            _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(0x85))),
                         _mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(0xA0)))));
        const __m128i first =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(letters, _mm_set1_epi8('w')),
                                      _mm_cmpeq_epi8(letters, _mm_set1_epi8('a'))),
                         _mm_cmpeq_epi8(here, _mm_set1_epi8(',')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(space, first)));
    };
    std::ptrdiff_t at = from;
    if (limit <= kBlock) {
        return next_ending_candidate<Fold, std::uint8_t>(chars, from, limit);
    }
    for (; at + kBlock <= limit; at += kBlock) {
        if (const unsigned bits = candidates(at)) return at + std::countr_zero(bits);
    }
    if (at >= limit) return limit;
    const std::ptrdiff_t tail = limit - kBlock;  // at least 1: the byte before it is in the text
    const unsigned bits = candidates(tail) & (~0u << (at - tail));
    return bits ? tail + std::countr_zero(bits) : limit;
}
#endif

// The block scans of heading_split_cuts_of_bytes. A match starts with "**" or with the "sc"
// of "scene", and in a 1-byte text the only characters that match s and c when case is
// ignored are s, S, c and C (the long s is beyond it): the candidates are where one of those
// pairs stands, the bytes at a position and after it loaded one byte apart.
#if STORYBOARD_VECTOR_SEARCH
inline std::uint32_t heading_pairs_sse2(const std::uint8_t* p) noexcept {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i star = _mm_set1_epi8('*');
    const __m128i sc = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, fold), _mm_set1_epi8('s')),
                                     _mm_cmpeq_epi8(_mm_or_si128(next, fold), _mm_set1_epi8('c')));
    const __m128i stars = _mm_and_si128(_mm_cmpeq_epi8(here, star), _mm_cmpeq_epi8(next, star));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(sc, stars)));
}

// The first block of 16 positions from `at` on with candidates, among the blocks whose 17
// bytes lie in the text of `n` bytes; or, with no bits, where those blocks end.
inline CandidateBlock next_heading_pairs_sse2(const std::uint8_t* start, std::size_t at,
                                              std::size_t n) noexcept {
    for (; at + 17 <= n; at += 16) {
        if (const std::uint32_t bits = heading_pairs_sse2(start + at)) return {at, bits};
    }
    return {at, 0};
}
#endif

#if STORYBOARD_VECTOR_SEARCH && STORYBOARD_PHRASE_SCAN_VECTOR
[[gnu::target("avx2"),
  gnu::always_inline]] inline __m256i heading_pairs_avx2(const std::uint8_t* p) noexcept {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i star = _mm256_set1_epi8('*');
    const __m256i sc =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(here, fold), _mm256_set1_epi8('s')),
                         _mm256_cmpeq_epi8(_mm256_or_si256(next, fold), _mm256_set1_epi8('c')));
    const __m256i stars =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, star), _mm256_cmpeq_epi8(next, star));
    return _mm256_or_si256(sc, stars);
}

// As next_heading_pairs_sse2 with blocks of 32 positions (33 bytes), two blocks a step.
[[gnu::target("avx2")]] inline CandidateBlock next_heading_pairs_avx2(const std::uint8_t* start,
                                                                      std::size_t at,
                                                                      std::size_t n) noexcept {
    for (; at + 65 <= n; at += 64) {
        const __m256i low = heading_pairs_avx2(start + at);
        const __m256i high = heading_pairs_avx2(start + at + 32);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
        if (const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) {
            return {at, bits};
        }
        return {at + 32, static_cast<std::uint32_t>(_mm256_movemask_epi8(high))};
    }
    if (at + 33 <= n) {
        const auto bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(heading_pairs_avx2(start + at)));
        if (bits) return {at, bits};
        at += 32;
    }
    return {at, 0};
}
#endif

// heading_split_cuts of a 1-byte text: only at the candidates of the block scans (AVX2 where
// the processor has it, else SSE2) is the whole pattern tried; the positions past the blocks,
// or all of them without a vector scan, eight at a time by the same pairs, and the last
// positions, where no second word of eight bytes fits, one by one.
inline std::vector<std::ptrdiff_t> heading_split_cuts_of_bytes(Chars<std::uint8_t> chars) {
    using lanes::each_byte;
    using lanes::equal;
    std::vector<std::ptrdiff_t> cuts;
    const auto n = static_cast<std::ptrdiff_t>(chars.size());
    std::ptrdiff_t at = 0;
#if STORYBOARD_VECTOR_SEARCH
    {
        const std::uint8_t* const start = chars.data();
#if STORYBOARD_PHRASE_SCAN_VECTOR
        const bool wide = phrase_scan() == PhraseScan::avx2;
#else
        const bool wide = false;
#endif
        std::size_t block_at = 0;
        for (;;) {
#if STORYBOARD_PHRASE_SCAN_VECTOR
            const CandidateBlock block =
                wide ? next_heading_pairs_avx2(start, block_at, chars.size())
                     : next_heading_pairs_sse2(start, block_at, chars.size());
#else
            const CandidateBlock block = next_heading_pairs_sse2(start, block_at, chars.size());
#endif
            if (block.bits == 0) {
                block_at = block.at;
                break;
            }
            for (std::uint32_t bits = block.bits; bits != 0; bits &= bits - 1) {
                const auto candidate =
                    static_cast<std::ptrdiff_t>(block.at) + std::countr_zero(bits);
                if (heading_split_at(chars, candidate)) add_cut(cuts, candidate);
            }
            block_at = block.at + (wide ? 32 : 16);
        }
        at = static_cast<std::ptrdiff_t>(block_at);
    }
#endif
    for (; at + 9 <= n; at += 8) {
        const std::uint64_t here = lanes::load(chars.data() + at);
        const std::uint64_t next = lanes::load(chars.data() + at + 1);
        std::uint64_t pairs =
            (equal(here | each_byte(0x20), 's') & equal(next | each_byte(0x20), 'c')) |
            (equal(here, '*') & equal(next, '*'));
        while (pairs) {
            const std::ptrdiff_t candidate = at + lanes::lowest_lane(pairs);
            if (heading_split_at(chars, candidate)) add_cut(cuts, candidate);
            pairs &= pairs - 1;
        }
    }
    for (; at < n; ++at) {
        const std::uint8_t c = chars[at];
        if ((c == '*' || (c | 0x20) == 's') && heading_split_at(chars, at)) add_cut(cuts, at);
    }
    return cuts;
}

}  // namespace detail

// The positions where re.split cuts with the heading split pattern. The pattern is a pure
// lookahead, so the pieces are the text cut at exactly these positions.
template <class Char>
std::vector<std::ptrdiff_t> heading_split_cuts(Chars<Char> chars) {
    if constexpr (sizeof(Char) == 1) {
        return detail::heading_split_cuts_of_bytes(chars);
    } else {
        // "**" or the s of "scene", in any case (the long s U+017F among them).
        return detail::cut_positions(chars, "*sS", 0x17F, detail::heading_split_at<Char>);
    }
}

template <class Char>
std::vector<std::ptrdiff_t> section_split_cuts(Chars<Char> chars) {
    // The first letter of "scene", "video" or "audio", in any case.
    return detail::cut_positions(chars, "sSvVaA", 0x17F, detail::section_split_at<Char>);
}

// Where the text is left once re.sub has removed the heading removal pattern: 0 when the
// text does not start with a heading.
template <class Char>
std::ptrdiff_t heading_end(Chars<Char> chars) noexcept {
    using namespace detail;
    std::ptrdiff_t at = 0;
    const bool bold = char_at(chars, 0, '*');
    if (bold) {
        if (!char_at(chars, 1, '*')) return 0;
        at = 2;
    }
    if (!scene_number_at(chars, at)) return 0;
    at += 6;
    while (decimal_at(chars, at))
        ++at;  // \d+ is greedy and nothing after it is a digit
    if (bold) {
        if (!(char_at(chars, at, '*') && char_at(chars, at + 1, '*'))) return 0;
        at += 2;
    }
    if (char_at(chars, at, ':')) ++at;
    return skip_while_space(chars, at);
}

namespace detail {

// Group 1 of re.search(keyword + r"[:\s]+([^.]+)", text) for a match that starts where the
// keyword (of `k` characters) stands at `at`, if there is one.
template <class Char>
std::optional<Range> keyword_group_at(Chars<Char> chars, std::ptrdiff_t at, std::ptrdiff_t k) {
    const auto n = static_cast<std::ptrdiff_t>(chars.size());
    const std::ptrdiff_t run_start = at + k;
    std::ptrdiff_t run_end = run_start;  // [:\s]+, greedy
    while (run_end < n && (chars[run_end] == ':' || is_space(chars[run_end])))
        ++run_end;
    if (run_end == run_start) return std::nullopt;
    if (run_end < n && chars[run_end] != '.') {
        return Range{run_end, next_full_stop(chars, run_end)};  // [^.]+, greedy
    }
    // A full stop or the end follows the run: the run gives back its last character, which
    // is then all that [^.]+ can take.
    if (run_end - run_start >= 2) return Range{run_end - 1, run_end};
    return std::nullopt;
}

}  // namespace detail

// Group 1 of re.search(keyword + r"[:\s]+([^.]+)", text), the keyword of lower-case ASCII
// letters; with Fold, of the lower case of the 1-byte text given as it is.
template <bool Fold = false, class Char>
std::optional<Range> keyword_capture(Chars<Char> chars, std::string_view keyword) {
    using namespace detail;
    const auto k = static_cast<std::ptrdiff_t>(keyword.size());
    for (std::ptrdiff_t at = find_in<Fold>(chars, keyword, 0); at >= 0;
         at = find_in<Fold>(chars, keyword, at + 1)) {
        if (const std::optional<Range> group = keyword_group_at(chars, at, k)) return group;
    }
    return std::nullopt;
}

// Group 1 of re.search(r"in (?:the\s+)?([^.]+?)(?:\s+where|\s+as|\s+,)", text); with Fold,
// of the lower case of the 1-byte text given as it is.
template <bool Fold = false, class Char>
std::optional<Range> in_capture(Chars<Char> chars) {
    using namespace detail;
    const auto n = static_cast<std::ptrdiff_t>(chars.size());

    // Whether whitespace then "where", "as" or "," follows the whitespace run that ends at
    // `run_end` (the alternatives' \s+ can only end where the run ends).
    auto ending_after = [&](std::ptrdiff_t run_end) {
        return word_at<Fold>(chars, run_end, "where") || word_at<Fold>(chars, run_end, "as") ||
               char_at(chars, run_end, ',');
    };

    // The first ending position at or after `from`: a t where text[t] is whitespace and the
    // run from t is followed by an ending word, with the end of that run. Only runs that end
    // before `limit` are looked at; {limit, limit} when there is none. The run's end is found
    // first, by its next character, and the run is then followed back to `from` at most.
    struct Ending {
        std::ptrdiff_t at;
        std::ptrdiff_t run_end;
    };
    auto ending_from = [&](std::ptrdiff_t from, std::ptrdiff_t limit) -> Ending {
        for (std::ptrdiff_t p = next_ending_candidate<Fold>(chars, from + 1, limit); p < limit;
             p = next_ending_candidate<Fold>(chars, p + 1, limit)) {
            if (!ending_after(p)) continue;
            std::ptrdiff_t t = p - 1;
            while (t > from && is_space(chars[t - 1]))
                --t;
            return {t, p};
        }
        return {limit, limit};
    };

    // The ending positions, asked for in increasing order, answered in linear time overall.
    // All t < scanned outside [found, found_end) are known not to be endings; [found,
    // found_end) is a whitespace run of endings.
    struct Endings {
        std::ptrdiff_t scanned = 0;
        std::ptrdiff_t found = -1;
        std::ptrdiff_t found_end = -1;
    } endings;
    // The first ending at or after `from`, looked for before `limit` (a full stop or the end:
    // a run that starts before it ends before it); `limit` or more when there is none.
    auto first_ending_from = [&](std::ptrdiff_t from, std::ptrdiff_t limit) -> std::ptrdiff_t {
        if (from < endings.found_end) return from > endings.found ? from : endings.found;
        const std::ptrdiff_t t = from > endings.scanned ? from : endings.scanned;
        if (t >= limit) return t;
        const Ending ending = ending_from(t, limit);
        if (ending.at < limit) {
            endings.found = ending.at;
            endings.found_end = ending.run_end;
        }
        endings.scanned = ending.run_end;
        return ending.at;
    };

    // The lazy group starting at `start`: up to the first ending after its first character,
    // within the full-stop-free stretch that starts at `start`. One-off, for the match found.
    auto lazy_group = [&](std::ptrdiff_t start) -> std::optional<Range> {
        const std::ptrdiff_t stop = next_full_stop(chars, start);
        if (start + 1 >= stop) return std::nullopt;
        const Ending ending = ending_from(start + 1, stop);
        if (ending.at < stop) return Range{start, ending.at};
        return std::nullopt;
    };

    std::ptrdiff_t full_stop = -1;  // the first full stop at or after the last position asked for
    for (std::ptrdiff_t at = find_in<Fold>(chars, "in ", 0); at >= 0;
         at = find_in<Fold>(chars, "in ", at + 1)) {
        const std::ptrdiff_t group_start = at + 3;
        if (full_stop < group_start) full_stop = next_full_stop(chars, group_start);
        // Some way of matching from `at` exists exactly when the group may start right after
        // "in " and reach an ending: every other way starts its group later in the same
        // full-stop-free stretch.
        if (first_ending_from(group_start + 1, full_stop) >= full_stop) continue;

        // Found the leftmost match; now its group, in the order `re` tries the ways.
        if (word_at<Fold>(chars, group_start, "the") && group_start + 3 < n &&
            is_space(chars[group_start + 3])) {
            const std::ptrdiff_t run_start = group_start + 3;
            const std::ptrdiff_t run_end = skip_while_space(chars, run_start);
            // "the" with the whole whitespace run: the group starts after the run.
            if (auto group = lazy_group(run_end)) return group;
            // Giving back one character of the run cannot help; giving back two lets the
            // group be one whitespace character when the run itself ends in an ending.
            if (run_end - run_start >= 3 && ending_after(run_end)) {
                return Range{run_end - 2, run_end - 1};
            }
        }
        return lazy_group(group_start);  // without "the"
    }
    return std::nullopt;
}

}  // namespace text
