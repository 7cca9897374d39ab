// Substring search: the 1-byte scans (the AVX2 or SSE2 scans on the needle's first and last
// bytes, or the portable memchr scan on its rarest byte and memmem for long needles, as the
// build and the processor chose), and the short scan and Knuth-Morris-Pratt for the other
// widths; and the search for every occurrence that a split cuts at. This file is built once
// per scan (tests/core/CMakeLists.txt), so every case runs over each.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

TEST_CASE("the build scans with the scan it was configured for") {
    CHECK(text::kVectorSearch == (STORYBOARD_EXPECT_VECTOR_SEARCH != 0));
    // The vector search follows the phrase scan's choice, AVX2 or SSE2.
#if STORYBOARD_EXPECT_VECTOR_SEARCH == 0
    CHECK(text::substring_scan() == text::PhraseScan::portable);
#elif STORYBOARD_EXPECT_PHRASE_SCAN == 1 || STORYBOARD_EXPECT_PHRASE_SCAN == 0
    CHECK(text::substring_scan() == text::PhraseScan::sse2);
#elif STORYBOARD_EXPECT_PHRASE_SCAN == 2
    CHECK(text::substring_scan() == text::PhraseScan::avx2);
#else
    CHECK(text::substring_scan() ==
          (text::cpu_has_avx2() ? text::PhraseScan::avx2 : text::PhraseScan::sse2));
#endif
}

namespace {

// The 1-byte search of `needle` in `hay` from `from`, the hay in a buffer of its exact size
// (so that AddressSanitizer sees any read past its end), against std::string_view::find.
void check_against_find(std::string_view hay, std::string_view needle, std::size_t from) {
    const std::vector<std::uint8_t> hay_bytes(hay.begin(), hay.end());
    const std::vector<std::uint8_t> needle_bytes(needle.begin(), needle.end());
    const std::size_t expected = hay.find(needle, from);
    const std::ptrdiff_t found =
        text::find_substring(text::Chars<std::uint8_t>(hay_bytes.data(), hay_bytes.size()),
                             text::Chars<std::uint8_t>(needle_bytes.data(), needle_bytes.size()),
                             static_cast<std::ptrdiff_t>(from));
    CAPTURE(hay);
    CAPTURE(needle);
    CAPTURE(from);
    CHECK(found ==
          (expected == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(expected)));
}

}  // namespace

TEST_CASE("1-byte search: a needle at every place of texts around the block size") {
    // The texts are full of the needle's first byte and of its first two bytes followed by a
    // mismatch, so that every block holds candidates that fail; each needle is then put at
    // every place, also straddling two blocks (of 16 or 32), within a step of two blocks and
    // within the last 1..31 bytes.
    const std::string_view needles[] = {"x", "ab", "abc", "abab", "location", "aaaaaaaaaaaaaaab"};
    for (std::string_view needle : needles) {
        for (std::size_t length = 0; length <= 110; ++length) {
            std::string hay;
            for (std::size_t k = 0; k < length; ++k)
                hay += "aab"[k % 3];  // "aab" repeated: "ab" everywhere, "abc" and "abab" nowhere
            if (needle == "ab" || needle == "aaaaaaaaaaaaaaab") hay.assign(length, 'a');
            check_against_find(hay, needle, 0);
            for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                std::string with = hay;
                with.replace(at, needle.size(), needle);
                for (std::size_t from : {std::size_t{0}, at, at + 1}) {
                    if (from <= length) check_against_find(with, needle, from);
                }
            }
        }
    }
}

TEST_CASE("1-byte search: long needles at every place, and texts made of their own bytes") {
    // Needles past the short scans, whose first and last bytes fill the texts around them so
    // that every block holds candidates that fail in the middle; then long texts where every
    // position is such a candidate, so that the failed comparisons pass their budget and the
    // search goes on by memmem.
    const std::string_view needles[] = {"---SCENE BREAK---", "-----------------x-",
                                        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "a0123456789abcdefa"};
    for (std::string_view needle : needles) {
        for (std::size_t length = 0; length <= 130; ++length) {
            std::string hay;
            for (std::size_t k = 0; k < length; ++k)
                hay += k % 5 == 4 ? 'q' : needle[k % 2 ? needle.size() - 1 : 0];
            check_against_find(hay, needle, 0);
            for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                std::string with = hay;
                with.replace(at, needle.size(), needle);
                for (std::size_t from : {std::size_t{0}, at, at + 1}) {
                    if (from <= length) check_against_find(with, needle, from);
                }
            }
        }
        for (std::size_t length : {std::size_t{5000}, std::size_t{20000}}) {
            std::string hay(length, needle[0]);
            for (std::size_t k = needle.size() - 1; k < length; k += 2)
                hay[k] = needle.back();
            check_against_find(hay, needle, 0);
            for (std::size_t at : {length / 2 + 3, length - needle.size()}) {
                std::string with = hay;
                with.replace(at, needle.size(), needle);
                check_against_find(with, needle, 0);
                check_against_find(with, needle, at - 1);
            }
        }
    }
}

TEST_CASE("1-byte search agrees with std::string_view::find on texts of two letters") {
    // Every text of up to 100 letters of a deterministic pseudo-random sequence over "ab", every
    // needle of 1..17 letters taken from it, from every start: candidates and near-misses in
    // every arrangement the blocks and the tail can meet.
    std::uint32_t seed = 12345;
    auto next_bit = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 1u;
    };
    for (int round = 0; round < 120; ++round) {
        std::string hay;
        const std::size_t length = static_cast<std::size_t>(round * 37 % 101);
        for (std::size_t k = 0; k < length; ++k)
            hay += next_bit() ? 'a' : 'b';
        for (std::size_t size = 1; size <= 17 && size <= length; ++size) {
            const std::string needle =
                hay.substr((static_cast<std::size_t>(round) * 7) % (length - size + 1), size);
            for (std::size_t from = 0; from <= length; ++from) {
                check_against_find(hay, needle, from);
                std::string miss = needle;
                miss.back() = miss.back() == 'a' ? 'b' : 'a';
                check_against_find(hay, miss, from);
            }
        }
    }
}

namespace {

// The positions at which str.split cuts `hay` at `needle`: each occurrence looked for past
// the one before.
std::vector<std::ptrdiff_t> split_positions(std::u32string_view hay, std::u32string_view needle) {
    std::vector<std::ptrdiff_t> positions;
    for (std::size_t at = hay.find(needle); at != std::u32string_view::npos;
         at = hay.find(needle, at + needle.size())) {
        positions.push_back(static_cast<std::ptrdiff_t>(at));
    }
    return positions;
}

std::vector<std::ptrdiff_t> occurrences(const text::TextView& hay, const text::TextView& needle) {
    std::vector<std::ptrdiff_t> positions;
    text::for_each_occurrence(hay, needle, [&](std::size_t at) {
        positions.push_back(static_cast<std::ptrdiff_t>(at));
        return true;
    });
    return positions;
}

}  // namespace

TEST_CASE("every occurrence a split cuts at, over every pair of widths") {
    // Overlapping candidates (only the first of each overlap counts), needles at both ends and
    // back to back, the separator of the tests' host, and texts that run past blocks.
    std::u32string long_text;
    for (int k = 0; k < 9; ++k)
        long_text += U"Scene " + std::u32string(1, U'1' + k) +
                     U": a long enough piece of text\n---SCENE BREAK---\n";
    const std::u32string_view cases[][2] = {
        {U"aaaaa", U"aa"},
        {U"aaaaa", U"a"},
        {U"abababab", U"abab"},
        {U"xx--xx--", U"--"},
        {U"--x--", U"--"},
        {U"", U"--"},
        {U"-", U"--"},
        {U"---SCENE BREAK------SCENE BREAK---", U"---SCENE BREAK---"},
        {long_text, U"---SCENE BREAK---"},
        {long_text, U"\n"},
        {long_text, U"e"},
        {U"\u0101--\u0101----\u0101", U"--"},
        {U"\u0101\u0102\u0101\u0102\u0101", U"\u0101\u0102\u0101"},
        {U"x\U0001D7CE\U0001D7CEx\U0001D7CE", U"\U0001D7CE"},
    };
    core_tests::AnyWidth hay_store, needle_store;
    for (const auto& c : cases) {
        CAPTURE(c[0]);
        CAPTURE(c[1]);
        const auto expected = split_positions(c[0], c[1]);
        for (int hay_width : {1, 2, 4}) {
            if (hay_width < core_tests::narrowest_width(c[0])) continue;
            for (int needle_width : {1, 2, 4}) {
                if (needle_width < core_tests::narrowest_width(c[1])) continue;
                CAPTURE(hay_width);
                CAPTURE(needle_width);
                const text::TextView hay = hay_store.view(c[0], hay_width);
                const text::TextView needle = needle_store.view(c[1], needle_width);
                CHECK(occurrences(hay, needle) == expected);
            }
        }
    }
}

TEST_CASE("every occurrence in 1-byte texts, through the blocks, the tail and past the budget") {
    // Texts made of the needle's first and last bytes, so that every block holds candidates
    // that fail, with the needle put at several places (some overlapping), up to where the
    // failed comparisons pass their budget and memmem finds the next occurrence; after each,
    // the scan goes on from past it. Then a search that stops at its second occurrence.
    const std::string_view needles[] = {"--", "-x-", "---SCENE BREAK---",
                                        "aaaaaaaaaaaaaaaaaaaaaaaab"};
    for (std::string_view needle : needles) {
        for (std::size_t length :
             {std::size_t{40}, std::size_t{100}, std::size_t{300}, std::size_t{9000}}) {
            std::string hay;
            for (std::size_t k = 0; k < length; ++k)
                hay += k % 7 == 6 ? 'q' : needle[k % 2 ? needle.size() - 1 : 0];
            for (std::size_t at :
                 {std::size_t{0}, std::size_t{1}, needle.size() / 2, length / 3, length / 3 + 1,
                  length / 2, length - needle.size() - 1, length - needle.size()}) {
                hay.replace(at, needle.size(), needle);
            }
            CAPTURE(needle);
            CAPTURE(length);
            std::u32string wide(hay.begin(), hay.end());
            const std::u32string wide_needle(needle.begin(), needle.end());
            const auto bytes = core_tests::units_of<std::uint8_t>(wide);
            const auto needle_bytes = core_tests::units_of<std::uint8_t>(wide_needle);
            const auto expected = split_positions(wide, wide_needle);
            CHECK(occurrences(bytes.view(), needle_bytes.view()) == expected);

            std::vector<std::ptrdiff_t> first_two;
            text::for_each_occurrence(bytes.view(), needle_bytes.view(), [&](std::size_t at) {
                first_two.push_back(static_cast<std::ptrdiff_t>(at));
                return first_two.size() < 2;
            });
            const auto first_of_expected =
                expected.begin() + std::min<std::ptrdiff_t>(2, std::ssize(expected));
            CHECK(first_two == std::vector<std::ptrdiff_t>(expected.begin(), first_of_expected));
        }
    }
}
