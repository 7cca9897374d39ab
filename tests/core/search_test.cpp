// Substring search: the 1-byte memchr scan on the needle's rarest byte, memmem for long
// 1-byte needles, and the short scan and Knuth-Morris-Pratt for the other widths.
#include <string_view>

#include <doctest/doctest.h>

#include "storyboard/text/search.hpp"
#include "text_of.hpp"

namespace {

using core_tests::for_each_width;

struct FindCase {
    std::u32string_view hay;
    std::u32string_view needle;
    std::ptrdiff_t from;
    std::ptrdiff_t found;  // hay.find(needle, from), -1 when from is past the end
};

// Needles of 16 characters and of 17 (the two sides of the long-needle paths), matches at the
// very end (where the rarest byte is the last one that memchr may look at), `from` at and past
// the end, near-misses that make the scans fall back.
const FindCase find_cases[] = {
    {U"abcxyz", U"xyz", 0, 3},
    {U"xyzabc", U"xyz", 0, 0},
    {U"abcxyz", U"xyz", 4, -1},
    {U"abcxyz", U"xyz", 3, 3},
    {U"abc", U"", 3, 3},
    {U"abc", U"", 0, 0},
    {U"abc", U"", 4, -1},
    {U"abc", U"abcd", 0, -1},
    {U"abc", U"c", 3, -1},
    {U"abc", U"c", 2, 2},
    {U"aaaaab", U"aab", 0, 3},
    {U"zqzqzqx", U"zqx", 0, 4},
    {U"abab", U"ab", 1, 2},
    {U"abab", U"ab", 3, -1},
    {U"qqqqqqqqqqqqqqqqx", U"qqqqqqqqqqqqqqqx", 0, 1},
    {U"qqqqqqqqqqqqqqqqx", U"qqqqqqqqqqqqqqqqx", 0, 0},
    {U"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqx", U"qqqqqqqqqqqqqqqqx", 0, 24},
    {U"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqxq", U"qqqqqqqqqqqqqqqqx", 0, 24},
    {U"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqx", U"qqqqqqqqqqqqqqqqx", 25, -1},
    {U"abababababababababababababac", U"abababababababababac", 0, 8},
    {U"abababababababababababababaczz", U"abababababababababac", 1, 8},
    {U"abababababababababababababad", U"abababababababababac", 0, -1},
    {U"\u00E9t\u00E9 \u0101t\u00E9", U"\u0101t\u00E9", 0, 4},
    {U"\u00E9t\u00E9 \u0101t\u00E9", U"t\u00E9", 2, 5},
    {U"a\U0001D7CE"
     U"b\U0001D7CE"
     U"c",
     U"\U0001D7CE"
     U"c",
     0, 3},
    {U"\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101"
     U"\u0101\u0101\u0101\u0101\u0101\u0102",
     U"\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101\u0101"
     U"\u0101\u0102",
     0, 4},
    {U"x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101",
     U"\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x\u0101x", 0, 1},
    {U"the quiet harbor at dawn", U"harbor", 0, 10},
    {U"the quiet harbor at dawn", U"dawn", 20, 20},
    {U"the quiet harbor at dawn", U"dawn", 21, -1},
};

}  // namespace

TEST_CASE("substring search, over every pair of widths") {
    for (const auto& c : find_cases) {
        CAPTURE(c.hay);
        CAPTURE(c.needle);
        CAPTURE(c.from);
        for_each_width(c.hay, [&](auto hay) {
            for_each_width(c.needle, [&](auto needle) {
                CHECK(text::find_substring(hay, needle, c.from) == c.found);
            });
        });
    }
}

TEST_CASE("substring search does not read past the text") {
    // Each hay ends where its buffer does, so AddressSanitizer sees any read beyond it; the
    // rarest byte of each needle stands last, where memchr's reach ends.
    const std::u32string_view needles[] = {U"z", U"az", U"qqqqqqqqqqqqqqqz", U"qqqqqqqqqqqqqqqqz"};
    for (std::u32string_view needle : needles) {
        const auto needle_bytes = core_tests::units_of<std::uint8_t>(needle);
        for (std::size_t before = 0; before <= 9; ++before) {
            CAPTURE(needle);
            CAPTURE(before);
            std::u32string hay(before + needle.size(), U'q');
            const auto miss = core_tests::units_of<std::uint8_t>(hay);
            CHECK(text::find_substring(miss.chars(), needle_bytes.chars(), 0) == -1);
            hay.replace(before, needle.size(), needle);
            const auto hit = core_tests::units_of<std::uint8_t>(hay);
            CHECK(text::find_substring(hit.chars(), needle_bytes.chars(), 0) ==
                  static_cast<std::ptrdiff_t>(before));
        }
    }
}

TEST_CASE("an ASCII word at a position") {
    for_each_width(U"as where\u0101", [](auto chars) {
        CHECK(text::starts_with_at(chars, 0, "as"));
        CHECK(text::starts_with_at(chars, 3, "where"));
        CHECK_FALSE(text::starts_with_at(chars, 4, "where"));  // runs past the end
        CHECK_FALSE(text::starts_with_at(chars, -1, "as"));
        CHECK(text::starts_with_at(chars, 9, ""));
    });
}
