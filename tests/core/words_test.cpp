// str.strip(), str.split() and str.split(sep) on ranges, and the tables of distinct words.
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/word_share.hpp"
#include "storyboard/text/words.hpp"
#include "text_of.hpp"

namespace {

using core_tests::for_each_width;
using text::Range;

struct StripCase {
    std::u32string_view text;
    Range range;
    Range stripped;  // where text[start:end].strip() stands in text
};

const StripCase strip_cases[] = {
    {U"  ab  ", {0, 6}, {2, 4}},
    {U"  ab  ", {3, 6}, {3, 4}},
    {U"\u0085\u00A0x\u3000", {0, 4}, {2, 3}},
    {U"   ", {0, 3}, {3, 3}},
    {U"", {0, 0}, {0, 0}},
    {U"a b", {1, 2}, {2, 2}},
    {U" \u2000\u200A", {0, 3}, {3, 3}},
    {U"\x1C\x1Dz\x1E\x1F", {0, 5}, {2, 3}},
};

struct PiecesCase {
    std::u32string_view text;
    std::u32string_view separator;
    std::vector<Range> pieces;  // where the pieces of text.split(separator) stand
};

const PiecesCase pieces_cases[] = {
    {U"a||b", U"||", {{0, 1}, {3, 4}}},
    {U"||a||", U"||", {{0, 0}, {2, 3}, {5, 5}}},
    {U"a||||b", U"||", {{0, 1}, {3, 3}, {5, 6}}},
    {U"ab", U"||", {{0, 2}}},
    {U"|", U"||", {{0, 1}}},
    {U"", U"||", {{0, 0}}},
    {U"\u0101x\u0101", U"\u0101", {{0, 0}, {1, 2}, {3, 3}}},
    {U"xyx", U"xyx", {{0, 0}, {3, 3}}},
    {U"aXbXc", U"X", {{0, 1}, {2, 3}, {4, 5}}},
};

struct WordsCase {
    std::u32string_view text;
    std::vector<Range> words;  // where the words of text.split() stand
};

// Words ending on either side of the eight-byte blocks of the 1-byte scan, whitespace and
// other bytes beyond ASCII inside a block, every ASCII whitespace character.
const WordsCase words_cases[] = {
    {U"", {}},
    {U"   ", {}},
    {U"a", {{0, 1}}},
    {U" a ", {{1, 2}}},
    {U"abcdefg hijklmnop", {{0, 7}, {8, 17}}},
    {U"abcdefgh ijklmnop", {{0, 8}, {9, 17}}},
    {U"abcdefghijklmno pqrstuvwxyz", {{0, 15}, {16, 27}}},
    {U"0123456789abcdef\x0A", {{0, 16}}},
    {U"caf\u00E9 \u00E9t\u00E9\u0085\u00E9t\u00E9\u00A0"
     U"fin",
     {{0, 4}, {5, 8}, {9, 12}, {13, 16}}},
    {U"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
     U"\u00E9\u00E9 x",
     {{0, 17}, {18, 19}}},
    {U"\x1F\x1C!\u007F\u0080~! ", {{2, 7}}},
    {U"a\u3000"
     U"b\u2028"
     U"c\u0101"
     U"d",
     {{0, 1}, {2, 3}, {4, 7}}},
    {U"one\x09two\x0Bthree\x0C"
     U"four\x0D"
     U"five\x0Asix",
     {{0, 3}, {4, 7}, {8, 13}, {14, 18}, {19, 23}, {24, 27}}},
};

}  // namespace

TEST_CASE("strip") {
    for (const auto& c : strip_cases) {
        CAPTURE(c.text);
        for_each_width(c.text,
                       [&](auto chars) { CHECK(text::strip(chars, c.range) == c.stripped); });
    }
}

TEST_CASE("pieces of a split at a separator") {
    core_tests::AnyWidth text_store, separator_store;
    for (const auto& c : pieces_cases) {
        CAPTURE(c.text);
        CAPTURE(c.separator);
        for (int width : {1, 2, 4}) {
            if (width < core_tests::narrowest_width(c.text)) continue;
            CAPTURE(width);
            const text::TextView view = text_store.view(c.text, width);
            const text::TextView separator =
                separator_store.view(c.separator, core_tests::narrowest_width(c.separator));
            std::vector<Range> pieces;
            text::for_each_piece(view, separator, [&](Range piece) { pieces.push_back(piece); });
            CHECK(pieces == c.pieces);
        }
    }
}

TEST_CASE("words of a split at whitespace") {
    for (const auto& c : words_cases) {
        CAPTURE(c.text);
        for_each_width(c.text, [&](auto chars) {
            std::vector<Range> words;
            text::for_each_word(chars, [&](Range word) { words.push_back(word); });
            CHECK(words == c.words);
        });
    }
}

TEST_CASE("words of a split at whitespace: random texts across the 16-byte blocks") {
    // Every 1-byte whitespace character and bytes that look like it (0x00, 0x1B, 0x21, 0x7F,
    // 0x80, 0xFF), in runs of every length, at every place of texts up to 100 bytes, against a
    // plain walk character by character.
    const std::u32string_view alphabet =
        U"ab \x09\x0A\x0B\x0C\x0D\x1C\x1D\x1E\x1F\u0085\u00A0\x00\x1B!\x7F\u0080\u00FF";
    std::mt19937 random(22);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 100);
    std::uniform_int_distribution<int> mostly_letters(0, 3);
    for (int round = 0; round < 2000; ++round) {
        std::u32string text(length(random), U'a');
        for (char32_t& c : text)
            c = mostly_letters(random) ? U"abc"[letter(random) % 3] : alphabet[letter(random)];
        std::vector<Range> expected;
        std::ptrdiff_t start = -1;
        for (std::size_t k = 0; k <= text.size(); ++k) {
            const bool space = k == text.size() || text::is_space(text[k]);
            if (space && start >= 0) {
                expected.push_back({start, static_cast<std::ptrdiff_t>(k)});
                start = -1;
            } else if (!space && start < 0) {
                start = static_cast<std::ptrdiff_t>(k);
            }
        }
        CAPTURE(text);
        const auto bytes = core_tests::units_of<std::uint8_t>(text);
        std::vector<Range> words;
        text::for_each_word(bytes.chars(), [&](Range word) { words.push_back(word); });
        CHECK(words == expected);
    }
}

namespace {

// set(text.split()), for the word tables to be checked against.
std::set<std::u32string> word_set(std::u32string_view text) {
    std::set<std::u32string> words;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= text.size(); ++k) {
        if (k == text.size() || text::is_space(text[k])) {
            if (k > start) words.emplace(text.substr(start, k - start));
            start = k + 1;
        }
    }
    return words;
}

std::size_t shared_count(const std::set<std::u32string>& a, const std::set<std::u32string>& b) {
    std::size_t shared = 0;
    for (const auto& word : a)
        shared += b.count(word);
    return shared;
}

// `count` distinct short words (a, b, ..., z, ba, bb, ...) from the `first`th on, one space
// apart: dense enough that a table sized for the text's length must grow.
std::u32string numbered_words(std::size_t first, std::size_t count) {
    std::u32string text;
    for (std::size_t n = first; n < first + count; ++n) {
        std::u32string word;
        std::size_t k = n;
        do {
            word.insert(word.begin(), static_cast<char32_t>(U'a' + k % 26));
            k /= 26;
        } while (k);
        text += word;
        text += U' ';
    }
    return text;
}

struct OverlapCase {
    std::u32string first;
    std::u32string second;
};

std::vector<OverlapCase> overlap_cases() {
    std::vector<OverlapCase> cases = {
        {U"", U""},
        {U" \u3000 ", U"x"},
        {U"a b a", U"b c b"},
        // Longer than 16, the same first and last eight characters.
        {U"aaaaaaaaXaaaaaaaa aaaaaaaaZaaaaaaaa", U"aaaaaaaaYaaaaaaaa aaaaaaaaZaaaaaaaa"},
        {U"abcdefghijklmnop abcdefghijklmnopq", U"abcdefghijklmnoq abcdefghijklmnopq"},
        {U"abcdefghi abcdefgh", U"abcdefgh abcdefgi bcdefghi"},
        {U"caf\u00e9 harbor \u00e9t\u00e9", U"harbor caf\u00e9 \u0101"},
        {U"caf\u0101 \U00010400x d\u0101y", U"\U00010400x caf\u0101 day caf\u0100"},
        {U"same "
         U"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         U"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 "
         U"\u0101"},
        {U"long-word-of-twenty-1 long-word-of-twenty-2", U"long-word-of-twenty-1 \u4e00"},
        // Upper case kept apart; whitespace and control characters that are not.
        // Every ASCII whitespace character and control characters that are not, in lower
        // case (for the eight-byte word scan too).
        {U"abc\x1f"
         U"abd\x01x \x1c\x0b\x1by tab\tline\nend\x0d\x0c \x7f",
         U"x\x1c\x0b\x1by end\x0d\x0c abc\x1e\x1d\x85\xa0"},
        {U"ABC abc Abcdefghijklmnopq \x01x\x1c\x0b\x1by",
         U"abc\x1f"
         U"ABD\x01x abcdefghijklmnopq"},
    };
    // Past 64 and 512 slots, and past the inline room of the word list (256) and the slots:
    // each set of one text grows, and so does the table of both texts when their words are
    // all distinct two-letter words (ba, bb, ..., from the 26th on).
    for (std::size_t count : {40u, 200u, 300u, 1000u, 3000u}) {
        cases.push_back({numbered_words(0, count), numbered_words(count / 2, count)});
    }
    for (std::size_t count : {20u, 300u}) {
        cases.push_back({numbered_words(26, count), numbered_words(26 + count, count)});
    }
    return cases;
}

}  // namespace

TEST_CASE("distinct words of two texts and the words they share") {
    text::WordTable table;  // used again from case to case, as the extension does
    core_tests::AnyWidth first_store, second_store;
    for (const auto& c : overlap_cases()) {
        CAPTURE(c.first.size());
        CAPTURE(c.second.size());
        const auto first = word_set(c.first), second = word_set(c.second);
        for (int width1 : {1, 2, 4}) {
            if (width1 < core_tests::narrowest_width(c.first)) continue;
            for (int width2 : {1, 2, 4}) {
                if (width2 < core_tests::narrowest_width(c.second)) continue;
                CAPTURE(width1);
                CAPTURE(width2);
                const text::TextView a = first_store.view(c.first, width1);
                const text::TextView b = second_store.view(c.second, width2);

                const text::WordOverlap overlap = text::word_overlap(a, b, table);
                CHECK(overlap.first == first.size());
                CHECK(overlap.second == second.size());
                CHECK(overlap.shared == shared_count(first, second));
            }
        }
    }
}

namespace {

// Whether `text` is all ASCII and its own lower case: what the eight-byte word scan of a
// reading may be told.
bool lowered_ascii(std::u32string_view text) {
    for (char32_t c : text) {
        if (c > 0x7F || (c >= U'A' && c <= U'Z')) return false;
    }
    return true;
}

}  // namespace

TEST_CASE("readings of 1-byte texts one after another") {
    // One table for every case, as a call reads all its scenes into one; the texts of a
    // reading need not outlive it.
    text::WordReadings readings;
    for (const auto& c : overlap_cases()) {
        if (core_tests::narrowest_width(c.first) > 1 || core_tests::narrowest_width(c.second) > 1) {
            continue;
        }
        CAPTURE(c.first.size());
        CAPTURE(c.second.size());
        const auto first = word_set(c.first), second = word_set(c.second);
        const std::size_t shared = shared_count(first, second);
        for (const bool scan_first : {false, true}) {
            for (const bool scan_second : {false, true}) {
                if ((scan_first && !lowered_ascii(c.first)) ||
                    (scan_second && !lowered_ascii(c.second))) {
                    continue;
                }
                CAPTURE(scan_first);
                CAPTURE(scan_second);
                text::WordReadings::Reading a, b;
                {
                    const auto units = core_tests::units_of<std::uint8_t>(c.first);
                    a = readings.read(units.chars(), scan_first, 0);
                }
                CHECK(a.distinct == first.size());
                CHECK(a.shared == 0);  // compared with no reading
                CHECK(readings.last() == a.stamp);
                {
                    const auto units = core_tests::units_of<std::uint8_t>(c.second);
                    b = readings.read(units.chars(), scan_second, a.stamp);
                }
                CHECK(b.distinct == second.size());
                CHECK(b.shared == shared);
                CHECK(b.before == a.stamp);
                CHECK(b.stamp != a.stamp);
                // Read again after both, the first text meets only the second's words.
                const auto units = core_tests::units_of<std::uint8_t>(c.first);
                const auto again = readings.read(units.chars(), scan_first, b.stamp);
                CHECK(again.distinct == first.size());
                CHECK(again.shared == shared);
            }
        }
    }
}

TEST_CASE("a reading compared with the last one does not count the words of older ones") {
    text::WordReadings readings;
    const auto one = core_tests::units_of<std::uint8_t>(U"harbor boat dawn gull");
    const auto two = core_tests::units_of<std::uint8_t>(U"street night rain");
    const auto three = core_tests::units_of<std::uint8_t>(U"harbor boat street street");
    readings.read(one.chars(), true, 0);
    const auto middle = readings.read(two.chars(), true, 0);
    const auto last = readings.read(three.chars(), true, middle.stamp);
    CHECK(last.distinct == 3);
    CHECK(last.shared == 1);  // street: harbor and boat are in an older reading
}

TEST_CASE("the word-share rules") {
    CHECK_FALSE(text::similar_by_word_share(0, 0));   // no words at all
    CHECK_FALSE(text::similar_by_word_share(3, 10));  // 0.3 is not more than 0.3
    CHECK(text::similar_by_word_share(4, 10));
    CHECK(text::similar_by_word_share(1, 3));
    CHECK(text::similar_by_word_share(text::WordOverlap{2, 2, 1}));        // 1 of 3
    CHECK_FALSE(text::similar_by_word_share(text::WordOverlap{4, 4, 1}));  // 1 of 7
    CHECK_FALSE(text::enough_shared_words_for_camera(5));
    CHECK(text::enough_shared_words_for_camera(6));
}
