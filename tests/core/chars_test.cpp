// Character classes and the lower case of 1-byte texts.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/chars.hpp"

namespace {

struct ClassCase {
    text::CodePoint c;
    bool space;    // str.isspace()
    bool word;     // re.match(r"\w", c)
    bool decimal;  // re.match(r"\d", c)
};

// The edges of the core's own tables (ASCII, C1 controls, the Latin-1 signs among letters),
// and a few characters beyond them, which the Unicode facts answer for.
const ClassCase class_cases[] = {
    {0x9, true, false, false},     {0xD, true, false, false},    {0xE, false, false, false},
    {0x1B, false, false, false},   {0x1C, true, false, false},   {0x1F, true, false, false},
    {0x20, true, false, false},    {0x21, false, false, false},  {0x2F, false, false, false},
    {0x30, false, true, true},     {0x39, false, true, true},    {0x3A, false, false, false},
    {0x40, false, false, false},   {0x41, false, true, false},   {0x5A, false, true, false},
    {0x5B, false, false, false},   {0x5F, false, true, false},   {0x60, false, false, false},
    {0x61, false, true, false},    {0x7A, false, true, false},   {0x7B, false, false, false},
    {0x7F, false, false, false},   {0x80, false, false, false},  {0x84, false, false, false},
    {0x85, true, false, false},    {0x9F, false, false, false},  {0xA0, true, false, false},
    {0xA1, false, false, false},   {0xA9, false, false, false},  {0xAA, false, true, false},
    {0xB2, false, true, false},    {0xB5, false, true, false},   {0xB7, false, false, false},
    {0xB9, false, true, false},    {0xBA, false, true, false},   {0xBB, false, false, false},
    {0xBC, false, true, false},    {0xBE, false, true, false},   {0xBF, false, false, false},
    {0xC0, false, true, false},    {0xD6, false, true, false},   {0xD7, false, false, false},
    {0xD8, false, true, false},    {0xDF, false, true, false},   {0xF6, false, true, false},
    {0xF7, false, false, false},   {0xF8, false, true, false},   {0xFF, false, true, false},
    {0x100, false, true, false},   {0x17F, false, true, false},  {0x660, false, true, true},
    {0x1680, true, false, false},  {0x2000, true, false, false}, {0x200B, false, false, false},
    {0x3000, true, false, false},  {0x4E00, false, true, false}, {0xFF10, false, true, true},
    {0x10400, false, true, false}, {0x1D7CE, false, true, true},
};

}  // namespace

TEST_CASE("character classes") {
    for (const auto& c : class_cases) {
        CAPTURE(c.c);
        CHECK(text::is_space(c.c) == c.space);
        CHECK(text::is_word(c.c) == c.word);
        CHECK(text::is_decimal(c.c) == c.decimal);
    }
}

TEST_CASE("letters of an IGNORECASE pattern") {
    // The pairs that re.match("(?i)" + letter, chr(c)) accepts among the candidates.
    const std::vector<std::pair<char, text::CodePoint>> matching = {
        {'a', 0x61},  {'a', 0x41}, {'c', 0x63}, {'c', 0x43}, {'d', 0x64},  {'d', 0x44},
        {'e', 0x65},  {'e', 0x45}, {'i', 0x69}, {'i', 0x49}, {'i', 0x130}, {'i', 0x131},
        {'n', 0x6E},  {'n', 0x4E}, {'o', 0x6F}, {'o', 0x4F}, {'s', 0x73},  {'s', 0x53},
        {'s', 0x17F}, {'u', 0x75}, {'u', 0x55}, {'v', 0x76}, {'v', 0x56}};
    for (char letter : std::string_view("acdeinosuv")) {
        const auto upper = static_cast<text::CodePoint>(letter - 'a' + 'A');
        for (text::CodePoint c :
             {static_cast<text::CodePoint>(letter), upper, upper + 1, text::CodePoint{0x130},
              text::CodePoint{0x131}, text::CodePoint{0x17F}, text::CodePoint{0x212A},
              text::CodePoint{0xC5}, text::CodePoint{0xE9}, text::CodePoint{0x1E9E},
              text::CodePoint{0xDF}}) {
            CAPTURE(letter);
            CAPTURE(c);
            bool expected = false;
            for (const auto& pair : matching)
                expected = expected || pair == std::pair{letter, c};
            CHECK(text::matches_ignoring_case(c, letter) == expected);
        }
    }
}

namespace {

// str.lower() of each of the first 256 characters: the ASCII capitals and the Latin-1 capitals
// U+00C0..U+00DE but the multiplication sign move up by 0x20, the rest stay.
std::array<std::uint8_t, 256> lower_of_each_byte() {
    std::array<std::uint8_t, 256> lower{};
    for (int c = 0; c < 256; ++c) {
        const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        lower[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(capital ? c + 0x20 : c);
    }
    return lower;
}

}  // namespace

TEST_CASE("lower case of a 1-byte text") {
    const auto lower = lower_of_each_byte();
    for (int c = 0; c < 256; ++c) {
        CAPTURE(c);
        CHECK(text::lower_latin1(static_cast<std::uint8_t>(c)) ==
              lower[static_cast<std::size_t>(c)]);
    }

    // Every byte through the eight-at-a-time path (the ASCII blocks of 0..127, each edge of
    // the capitals among them) and through the one-at-a-time path (the blocks beyond ASCII),
    // at every alignment and with every length of tail.
    std::vector<std::uint8_t> in;
    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < 256; ++c)
            in.push_back(static_cast<std::uint8_t>(round ? 255 - c : c));
    }
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length :
             {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
              std::size_t{15}, std::size_t{16}, in.size() - 8}) {
            CAPTURE(start);
            CAPTURE(length);
            std::vector<std::uint8_t> out(length + 1, 0xEE);  // one byte past the end, watched
            text::lower_latin1(in.data() + start, out.data(), length);
            bool all_right = true;
            for (std::size_t k = 0; k < length; ++k)
                all_right = all_right && out[k] == lower[in[start + k]];
            CHECK(all_right);
            CHECK(out[length] == 0xEE);
        }
    }
}
