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

// The first three letters of each keyword, in either case, a bucket each, as the masks of
// the AVX2 fingerprint scan (phrase_scan.hpp): a letter and its capital share their low
// nibble, so a bucket passes at a position exactly where those three letters stand.
constexpr NibbleMasks keyword_nibble_masks() noexcept {
    NibbleMasks masks{};
    for (int k = 0; k < kKeywords; ++k) {
        for (std::size_t j = 0; j < 3; ++j) {
            const auto letter = static_cast<std::uint8_t>(kKeywordText[k][j]);
            for (const std::uint8_t c : {letter, static_cast<std::uint8_t>(letter - 0x20)}) {
                masks.low[j][c & 0x0F] |= static_cast<std::uint8_t>(1u << k);
                masks.high[j][c >> 4] |= static_cast<std::uint8_t>(1u << k);
            }
        }
    }
    return masks;
}
inline constexpr NibbleMasks kKeywordNibbles = keyword_nibble_masks();

// The first match of each keyword pattern in a 1-byte text as it is (read as its lower
// case), in one pass: 32 positions at a time are tested for the first three letters of every
// keyword by the AVX2 fingerprint scan, or 16 with SSE2 by comparing the lanes case folded,
// and only there is a keyword and its match looked at; the scan is the one phrase_scan()
// chooses. A text too short for an SSE2 block, or with the portable scan, is looked at
// position by position. The pass ends once the captures that rank first (location, camera)
// are both found.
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
    if (phrase_scan() == PhraseScan::avx2) {
        scan_avx2<3>(data, n, kKeywordNibbles, try_at);
        return;
    }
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
