// The location and the camera movement of a lower-cased scene text: each the group of the
// first of its three patterns that matches, stripped; the patterns are those of
// Patterns::location and Patterns::camera (make_patterns, storyboard/state.cpp), tried in the
// same order.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "patterns.hpp"
#include "text_view.hpp"
#include "words.hpp"

namespace text {

inline std::optional<Range> location_capture(const TextView& lower_text) {
    return lower_text.visit([](auto chars) -> std::optional<Range> {
        std::optional<Range> group = keyword_capture(chars, "location");
        if (!group) group = keyword_capture(chars, "setting");
        if (!group) group = in_capture(chars);
        if (group) return strip(chars, *group);
        return std::nullopt;
    });
}

inline std::optional<Range> camera_capture(const TextView& lower_text) {
    return lower_text.visit([](auto chars) -> std::optional<Range> {
        for (std::string_view keyword : {"camera", "shot", "angle"}) {
            if (const std::optional<Range> group = keyword_capture(chars, keyword)) {
                return strip(chars, *group);
            }
        }
        return std::nullopt;
    });
}

}  // namespace text
