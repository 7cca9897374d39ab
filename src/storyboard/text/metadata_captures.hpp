// The location and the camera movement of a lower-cased scene text (or of a 1-byte text as it
// is, matched as its lower case): each the group of the first of its three patterns that
// matches, stripped; the patterns are those of Patterns::location and Patterns::camera
// (make_patterns, storyboard/state.cpp), tried in the same order.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "patterns.hpp"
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

}  // namespace text
