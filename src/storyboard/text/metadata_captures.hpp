// The location and the camera movement of a lower-cased scene text (or of a 1-byte text as it
// is, matched as its lower case): each the group of the first of its three patterns that
// matches, stripped; the patterns are those of Patterns::location and Patterns::camera
// (make_patterns, storyboard/state.cpp), tried in the same order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "patterns.hpp"
#include "phrase_scan.hpp"
#include "text_view.hpp"
#include "words.hpp"

namespace text {

namespace detail {

template <bool Fold, class Char>
std::optional<Range> location_capture_in(Chars<Char> chars) {
    std::optional<Range> group = keyword_capture<Fold>(chars, "location");
    if (!group) group = keyword_capture<Fold>(chars, "setting");
    if (!group) group = in_capture<Fold>(chars);
    if (group) return strip(chars, *group);
    return std::nullopt;
}

template <bool Fold, class Char>
std::optional<Range> camera_capture_in(Chars<Char> chars) {
    for (std::string_view keyword : {"camera", "shot", "angle"}) {
        if (const std::optional<Range> group = keyword_capture<Fold>(chars, keyword)) {
            return strip(chars, *group);
        }
    }
    return std::nullopt;
}

}  // namespace detail

inline std::optional<Range> location_capture(const TextView& lower_text) {
    return lower_text.visit([](auto chars) { return detail::location_capture_in<false>(chars); });
}

inline std::optional<Range> camera_capture(const TextView& lower_text) {
    return lower_text.visit([](auto chars) { return detail::camera_capture_in<false>(chars); });
}

// The same for a 1-byte text as it is, before lower-casing: the ranges are those of its lower
// case, which keeps every character in place, with no copy of the text made.
inline std::optional<Range> location_capture_of_unlowered(Chars<std::uint8_t> text) {
    return detail::location_capture_in<true>(text);
}

inline std::optional<Range> camera_capture_of_unlowered(Chars<std::uint8_t> text) {
    return detail::camera_capture_in<true>(text);
}

struct MetadataCaptures {
    std::optional<Range> location;
    std::optional<Range> camera;
};

namespace detail {

// The five keywords of the keyword patterns, in the order their captures rank: location, then
// setting; camera, then shot, then angle.
enum Keyword : int { kLocation, kSetting, kCamera, kShot, kAngle, kKeywords };
inline constexpr std::string_view kKeywordText[kKeywords] = {"location", "setting", "camera",
                                                             "shot", "angle"};

#if STORYBOARD_PHRASE_SCAN_VECTOR
// The lanes of the 32 bytes at `p`, case folded.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i folded_avx2(
    const std::uint8_t* p) noexcept {
    return _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                           _mm256_set1_epi8(0x20));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i same_avx2(__m256i bytes,
                                                                     char c) noexcept {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

// The candidates among the 32 positions from `at` on (34 bytes read), as bits, the lowest for
// `at`: where the first three letters of some keyword stand, case folded.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t keyword_block_avx2(
    const std::uint8_t* data, std::size_t at) noexcept {
    const __m256i a = folded_avx2(data + at);
    const __m256i b = folded_avx2(data + at + 1);
    const __m256i c = folded_avx2(data + at + 2);
    const __m256i loc =
        _mm256_and_si256(_mm256_and_si256(same_avx2(a, 'l'), same_avx2(b, 'o')), same_avx2(c, 'c'));
    const __m256i set = _mm256_and_si256(same_avx2(b, 'e'), same_avx2(c, 't'));
    const __m256i sho = _mm256_and_si256(same_avx2(b, 'h'), same_avx2(c, 'o'));
    const __m256i cam =
        _mm256_and_si256(_mm256_and_si256(same_avx2(a, 'c'), same_avx2(b, 'a')), same_avx2(c, 'm'));
    const __m256i ang =
        _mm256_and_si256(_mm256_and_si256(same_avx2(a, 'a'), same_avx2(b, 'n')), same_avx2(c, 'g'));
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(loc, _mm256_and_si256(same_avx2(a, 's'), _mm256_or_si256(set, sho))),
        _mm256_or_si256(cam, ang));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
}

// The candidates from `at` on, block after block while they lie in the text, and the last
// ones by one block that ends with the text (its positions before `at` left out), for a text
// of at least 34 bytes. `try_at` is called for each in increasing order until it returns
// true, and then so does this; `at` is left at the first position not looked at.
template <class TryAt>
[[gnu::target("avx2")]] bool keyword_candidates_avx2(const std::uint8_t* data, std::size_t& at,
                                                     std::size_t n, TryAt& try_at) {
    auto each = [&](std::size_t from, std::uint32_t bits) {
        for (; bits != 0; bits &= bits - 1) {
            if (try_at(from + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
        }
        return false;
    };
    if (n < 34) return false;
    for (; at + 34 <= n; at += 32) {
        if (each(at, keyword_block_avx2(data, at))) return true;
    }
    if (at + 3 > n) return false;
    const std::size_t last = n - 34;  // at - last is at most 31
    const std::uint32_t bits = keyword_block_avx2(data, last) & (~0u << (at - last));
    at = n - 2;
    return each(last, bits);
}
#endif

// The first match of each keyword pattern in a 1-byte text as it is (read as its lower
// case), in one pass: 32 (AVX2) or 16 (SSE2) positions at a time are tested for the first
// three letters of every keyword, case folded in the lanes, and only there is a keyword and
// its match looked at; the scan is the one phrase_scan() chooses. A text too short for a block
// is looked at position by position. The pass ends once the captures that rank first
// (location, camera) are both found.
inline void first_keyword_groups(Chars<std::uint8_t> chars,
                                 std::optional<Range> (&groups)[kKeywords]) {
    const std::uint8_t* const data = chars.data();
    const std::size_t n = chars.size();
    bool found[kKeywords] = {};
    auto try_at = [&](std::size_t at) {  // true once both first-ranked captures are found
        int k = kKeywords;
        switch (data[at] | 0x20) {
            case 'l':
                k = kLocation;
                break;
            case 's':
                k = (data[at + 1] | 0x20) == 'e' ? kSetting : kShot;
                break;
            case 'c':
                k = kCamera;
                break;
            case 'a':
                k = kAngle;
                break;
            default:
                return false;
        }
        if (found[k]) return false;
        const std::string_view word = kKeywordText[k];
        const auto p = static_cast<std::ptrdiff_t>(at);
        if (!word_at<true>(chars, p, word)) return false;
        std::optional<Range> group =
            keyword_group_at(chars, p, static_cast<std::ptrdiff_t>(word.size()));
        if (!group) return false;
        groups[k] = group;
        found[k] = true;
        return found[kLocation] && found[kCamera];
    };
    std::size_t at = 0;
#if STORYBOARD_PHRASE_SCAN_VECTOR
    if (phrase_scan() == PhraseScan::avx2 && keyword_candidates_avx2(data, at, n, try_at)) return;
#endif
#if STORYBOARD_VECTOR_SEARCH
    // The same 16 positions at a time (18 bytes read), for a text of at least 18 bytes.
    auto block = [data](std::size_t from) {
        const __m128i fold = _mm_set1_epi8(0x20);
        auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        auto folded = [&](std::size_t k) {
            return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k)), fold);
        };
        const __m128i a = folded(from), b = folded(from + 1), c = folded(from + 2);
        const __m128i loc = _mm_and_si128(_mm_and_si128(same(a, 'l'), same(b, 'o')), same(c, 'c'));
        const __m128i s = same(a, 's');
        const __m128i set = _mm_and_si128(same(b, 'e'), same(c, 't'));
        const __m128i sho = _mm_and_si128(same(b, 'h'), same(c, 'o'));
        const __m128i cam = _mm_and_si128(_mm_and_si128(same(a, 'c'), same(b, 'a')), same(c, 'm'));
        const __m128i ang = _mm_and_si128(_mm_and_si128(same(a, 'a'), same(b, 'n')), same(c, 'g'));
        const __m128i any = _mm_or_si128(
            _mm_or_si128(loc, _mm_and_si128(s, _mm_or_si128(set, sho))), _mm_or_si128(cam, ang));
        return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    auto each = [&](std::size_t from, unsigned bits) {
        for (; bits != 0; bits &= bits - 1) {
            if (try_at(from + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
        }
        return false;
    };
    if (n >= 18) {
        for (; at + 18 <= n; at += 16) {
            if (each(at, block(at))) return;
        }
        if (at + 3 <= n) {
            const std::size_t last = n - 18;  // at - last is at most 15
            const unsigned bits = block(last) & (~0u << (at - last));
            at = n - 2;
            if (each(last, bits)) return;
        }
    }
#endif
    for (; at + 3 <= n; ++at) {
        if (try_at(at)) return;
    }
}

}  // namespace detail

// location_capture_of_unlowered and camera_capture_of_unlowered together, the five keyword
// patterns matched in one pass.
inline MetadataCaptures metadata_captures_of_unlowered(Chars<std::uint8_t> text) {
    std::optional<Range> groups[detail::kKeywords];
    detail::first_keyword_groups(text, groups);
    MetadataCaptures captures;
    std::optional<Range> location = groups[detail::kLocation];
    if (!location) location = groups[detail::kSetting];
    if (!location) location = in_capture<true>(text);
    if (location) captures.location = strip(text, *location);
    for (int k : {detail::kCamera, detail::kShot, detail::kAngle}) {
        if (groups[k]) {
            captures.camera = strip(text, *groups[k]);
            break;
        }
    }
    return captures;
}

}  // namespace text
