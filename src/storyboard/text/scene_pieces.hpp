// Which pieces of a cut-up text result are kept as scenes, and what is kept of them.
#pragma once

#include <cstddef>
#include <string_view>

#include "patterns.hpp"
#include "text_view.hpp"
#include "words.hpp"

namespace text {

// A piece of the heading split is kept when its lower case contains "scene". Only ASCII
// letters lower-case to ASCII letters (no other character's lower case holds an s, c, e or n),
// so the test is an ASCII case-insensitive search in the piece itself.
template <class Char>
bool lower_contains_scene(Chars<Char> chars, Range range) noexcept {
    constexpr std::string_view word = "scene";
    for (std::ptrdiff_t at = range.start; at + 5 <= range.end; ++at) {
        std::size_t k = 0;
        while (k < word.size()) {
            const CodePoint c = chars[static_cast<std::size_t>(at) + k];
            if (c >= 128 || (c | 0x20) != static_cast<CodePoint>(word[k])) break;
            ++k;
        }
        if (k == word.size()) return true;
    }
    return false;
}

// A piece of the section split is kept when it is longer than 20 characters as cut (its
// whitespace included).
constexpr bool long_enough_section(std::ptrdiff_t length) noexcept {
    return length > 20;
}

// A scene once its heading is removed: the rest of the text, stripped; what re.sub with the
// pattern Patterns::heading_removal (make_patterns, storyboard/state.cpp) leaves, then strip().
template <class Char>
Range without_heading(Chars<Char> chars) noexcept {
    return strip(chars, Range{heading_end(chars), static_cast<std::ptrdiff_t>(chars.size())});
}

inline Range without_heading(const TextView& view) noexcept {
    return view.visit([](auto chars) { return without_heading(chars); });
}

// A scene without its heading is kept when it is longer than 30 characters.
constexpr bool long_enough_scene(std::ptrdiff_t length) noexcept {
    return length > 30;
}

}  // namespace text
