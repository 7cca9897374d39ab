// Texts for the tests, written as UTF-32 literals and held in code units of each width that
// can hold them, so that one table of cases runs over 1, 2 and 4-byte texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/text_view.hpp"

namespace core_tests {

template <class Unit>
struct Units {
    std::vector<Unit> units;
    text::Chars<Unit> chars() const { return text::Chars<Unit>(units.data(), units.size()); }
    text::TextView view() const { return text::TextView(chars()); }
};

template <class Unit>
Units<Unit> units_of(std::u32string_view text) {
    return Units<Unit>{std::vector<Unit>(text.begin(), text.end())};
}

// The bytes per code unit of the narrowest text that holds every character of `text`.
inline int narrowest_width(std::u32string_view text) {
    int width = 1;
    for (char32_t c : text) {
        if (c > 0xFFFF) return 4;
        if (c > 0xFF) width = 2;
    }
    return width;
}

// Calls `body(chars)` with `text` in each width that holds it, the width in doctest's log.
template <class Body>
void for_each_width(std::u32string_view text, Body&& body) {
    const int narrowest = narrowest_width(text);
    if (narrowest == 1) {
        INFO("1-byte text");
        body(units_of<std::uint8_t>(text).chars());
    }
    if (narrowest <= 2) {
        INFO("2-byte text");
        body(units_of<std::uint16_t>(text).chars());
    }
    INFO("4-byte text");
    body(units_of<std::uint32_t>(text).chars());
}

// Makes views of texts in code units of a given width; each view lives until the next one
// of its width is made.
struct AnyWidth {
    Units<std::uint8_t> one;
    Units<std::uint16_t> two;
    Units<std::uint32_t> four;
    text::TextView view(std::u32string_view text, int width) {
        switch (width) {
            case 1:
                one = units_of<std::uint8_t>(text);
                return one.view();
            case 2:
                two = units_of<std::uint16_t>(text);
                return two.view();
            default:
                four = units_of<std::uint32_t>(text);
                return four.view();
        }
    }
};

}  // namespace core_tests

// doctest prints a UTF-32 text in CAPTURE and INFO as its code points.
namespace doctest {
template <>
struct StringMaker<std::u32string_view> {
    static String convert(std::u32string_view text) {
        std::string out = "U\"";
        for (char32_t c : text) {
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char hex[16];
                std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(c));
                out += hex;
            }
        }
        out += '"';
        return String(out.c_str());
    }
};
template <>
struct StringMaker<text::Range> {
    static String convert(const text::Range& range) {
        return String("[") + toString(range.start) + ", " + toString(range.end) + ")";
    }
};
template <>
struct StringMaker<std::optional<text::Range>> {
    static String convert(const std::optional<text::Range>& range) {
        return range ? StringMaker<text::Range>::convert(*range) : String("none");
    }
};
template <>
struct StringMaker<std::vector<std::ptrdiff_t>> {
    static String convert(const std::vector<std::ptrdiff_t>& values) {
        String out = "{";
        for (std::size_t k = 0; k < values.size(); ++k)
            out += (k ? ", " : "") + toString(values[k]);
        return out + "}";
    }
};
template <>
struct StringMaker<std::u32string> {
    static String convert(const std::u32string& text) {
        return StringMaker<std::u32string_view>::convert(text);
    }
};
}  // namespace doctest
