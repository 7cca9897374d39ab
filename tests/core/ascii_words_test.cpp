// The words of ASCII texts read straight from the texts (ascii_word_scan.hpp and
// stamped_word_table.hpp), checked against the general path: the words of the lower-cased
// texts in a text::WordTable.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/chars.hpp"
#include "storyboard/text/stamped_word_table.hpp"
#include "storyboard/text/words.hpp"

namespace {

text::Chars<std::uint8_t> chars_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the general path finds: the words of a.lower() and b.lower().
text::WordOverlap general_overlap(std::string_view a, std::string_view b) {
    std::string lower_a(a), lower_b(b);
    for (char& c : lower_a)
        c = static_cast<char>(text::lower_latin1(static_cast<std::uint8_t>(c)));
    for (char& c : lower_b)
        c = static_cast<char>(text::lower_latin1(static_cast<std::uint8_t>(c)));
    text::WordTable table;
    return text::word_overlap(text::TextView(chars_of(lower_a)), text::TextView(chars_of(lower_b)),
                              table);
}

template <class Table>
void check_overlap(Table& table, std::string_view a, std::string_view b) {
    CAPTURE(a);
    CAPTURE(b);
    // Each text in a buffer of its own size, so that the sanitizer sees any read past its end.
    const std::vector<std::uint8_t> own_a(a.begin(), a.end()), own_b(b.begin(), b.end());
    const text::WordOverlap expected = general_overlap(a, b);
    const text::WordOverlap found =
        table.overlap({own_a.data(), own_a.size()}, {own_b.data(), own_b.size()});
    CHECK(found.first == expected.first);
    CHECK(found.second == expected.second);
    CHECK(found.shared == expected.shared);
}

// A small generator of the same texts on every run.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Words from a few letters in either case, so that words repeat within and across the texts,
// with every kind of whitespace (and control characters that are not whitespace) between and
// inside them; some words long enough to need more than their keys compared.
std::string random_text(Random& random, std::size_t words) {
    static constexpr std::string_view kSeparators[] = {" ",    " ",    " ",    "  ",    "\t",
                                                       "\n",   "\x0b", "\x0c", "\r\n",  "\x1c",
                                                       "\x1d", "\x1e", "\x1f", " \x1f "};
    static constexpr std::string_view kLetters = "abAB\x01\x1b-";
    std::string text;
    if (random.below(4) == 0) text += kSeparators[random.below(std::size(kSeparators))];
    for (std::size_t k = 0; k < words; ++k) {
        const std::size_t length =
            random.below(8) == 0 ? 15 + random.below(12) : 1 + random.below(10);
        for (std::size_t c = 0; c < length; ++c)
            text += kLetters[random.below(random.below(8) == 0 ? kLetters.size() : 4)];
        text += kSeparators[random.below(std::size(kSeparators))];
    }
    if (!text.empty() && random.below(2) == 0) text.pop_back();  // ending on a word
    return text;
}

// The slots a stamped table starts a call with: two for each character up to 4096, and at
// least one for each three characters, in a power of two; it holds half as many words before
// it grows.
std::size_t starting_slots(std::size_t characters) {
    std::size_t slots = 64;
    while (slots < characters / 3 || (slots < 2 * characters && slots < 4096))
        slots *= 2;
    return slots;
}

// Every word of two of 60 letters, digits and marks, each followed by a space; the letters
// upper-cased if `upper`.
std::string two_character_words(bool upper) {
    const std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@[]^_";
    std::string words;
    for (char x : alphabet) {
        for (char y : alphabet)
            words += {upper && x >= 'a' && x <= 'z' ? static_cast<char>(x - 32) : x, y, ' '};
    }
    return words;
}

}  // namespace

TEST_CASE("whitespace of eight ASCII bytes at once") {
    // Each byte value at each place of a block of letters, and of a block of control
    // characters that are not whitespace (whose mask is worked out the long way).
    for (const std::uint8_t filler : {std::uint8_t{'a'}, std::uint8_t{0x01}, std::uint8_t{0x1b}}) {
        for (unsigned c = 0; c < 128; ++c) {
            for (unsigned place = 0; place < 8; ++place) {
                CAPTURE(filler);
                CAPTURE(c);
                CAPTURE(place);
                std::uint8_t block[8];
                std::fill(std::begin(block), std::end(block), filler);
                block[place] = static_cast<std::uint8_t>(c);
                std::uint64_t expected = 0;
                for (unsigned k = 0; k < 8; ++k) {
                    if (text::is_space(block[k])) expected |= std::uint64_t{0x80} << (8 * k);
                }
                CHECK(text::ascii::space_bytes(text::ascii::load({block, 8}, 0)) == expected);
            }
        }
    }
}

TEST_CASE("words of ASCII texts, sixteen bytes at a time") {
    // ascii::for_each_word() finds the words of text::for_each_word() (in another order: a
    // long text is read from two places at once), those of less than 16 characters with 16
    // readable bytes that start with the word's own.
    Random random{3};
    for (int k = 0; k < 300; ++k) {
        const std::string text = random_text(random, random.below(k < 200 ? 40 : 400));
        CAPTURE(text);
        const std::vector<std::uint8_t> own(text.begin(), text.end());
        std::vector<std::pair<std::size_t, std::size_t>> expected, found;
        text::for_each_word(
            text::Chars<std::uint8_t>(own.data(), own.size()),
            [&](text::Range range) { expected.emplace_back(range.start, range.length()); });
        text::ascii::for_each_word(
            {own.data(), own.size()},
            [&](std::size_t start, std::size_t length, const std::uint8_t* bytes) {
                CHECK(length < 16);
                CHECK(std::memcmp(bytes, own.data() + start, length) == 0);
                found.emplace_back(start, length);
            },
            [&](std::size_t start, std::size_t length) {
                CHECK(length >= 16);
                found.emplace_back(start, length);
            });
        std::sort(found.begin(), found.end());
        CHECK(found == expected);
    }
}

TEST_CASE("words of ASCII texts against the general path") {
    text::StampedWordTable<> table;  // used again from case to case, as the extension does

    SUBCASE("words starting at every place of a block, of every length up to 26") {
        for (std::size_t lead = 0; lead < 17; ++lead) {
            for (std::size_t length = 1; length <= 26; ++length) {
                const std::string word(length, 'W');
                const std::string spaces(lead, ' ');
                const std::string text = spaces + word + " " + word.substr(1) + "x" + " x";
                check_overlap(table, text, spaces + std::string(length, 'w'));
                check_overlap(table, text + spaces, "x " + word.substr(1));
            }
        }
    }

    SUBCASE("whitespace of every kind, and control characters that are not") {
        const std::string_view cases[][2] = {
            {"", ""},
            {"   ", "\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f"},
            {"a\x1c"
             "b\x1d"
             "c\x1e"
             "d\x1f"
             "e",
             "A B C D E"},
            {"one\x0btwo\x0cthree", "ONE TWO THREE"},
            {"a\x01z a\x1bz a\x0ez a\x08z a\x7fz", "a z A\x01Z a\x1b"},
            {"x\x01\x01\x01\x01\x01\x01\x01\x01y", "x\x01\x01\x01\x01\x01\x01\x01\x01Y"},
        };
        for (const auto& c : cases)
            check_overlap(table, c[0], c[1]);
    }

    SUBCASE("words of 8, 16 and 17 characters and beyond, in either case") {
        const std::string_view cases[][2] = {
            {"abcdefgh ABCDEFGH abcdefgi", "abcdefgH"},
            {"abcdefghijklmnop abcdefghijklmnoq", "ABCDEFGHIJKLMNOP abcdefghijklmnopq"},
            {"abcdefghijklmnopq abcdefghijklmnopr", "ABCDEFGHIJKLMNOPQ abcdefghijklmnops"},
            // Equal in their first 16 characters and their lengths, not after.
            {"abcdefghijklmnop-Xyz-abcdefgh abcdefghijklmnop-xyz-abcdefgh",
             "ABCDEFGHIJKLMNOP-XYZ-ABCDEFGI abcdefghijklmnop-xyz-abcdefgH"},
            {"long-word-of-twenty-1 long-word-of-twenty-2", "LONG-WORD-OF-TWENTY-1"},
            {"@[`{ @[`{", "`{@[ @[`{"},  // beside the letters: not lower-cased
        };
        for (const auto& c : cases)
            check_overlap(table, c[0], c[1]);
    }

    SUBCASE("control characters where a word starts or ends, and zero bytes in words") {
        using namespace std::string_view_literals;
        const std::string_view cases[][2] = {
            // A word that starts with a control character, and one that has one where a
            // word of less than 16 would end.
            {"\x01one \x1b \x0e\x08 two\x02", "\x01ONE \x1B two\x02"},
            {"abcdefghijklmno\x01 abcdefghijklmno", "ABCDEFGHIJKLMNO\x01"},
            {"\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16x", "y"},
            // Zero bytes: words that differ only by them are different words.
            {"ab\0 ab ab\0\0 \0 \0\0"sv, "AB\0 \0\0\0 ab\0\0\0\0\0\0\0\0\0\0\0\0\0"sv},
            {"abcdefghijklmno\0 abcdefghijklmno"sv, "abcdefghijklmno\0\0 ABCDEFGHIJKLMNO\0"sv},
        };
        for (const auto& c : cases)
            check_overlap(table, c[0], c[1]);
    }

    SUBCASE("long texts, read from two places at once, with whitespace of every kind") {
        // Texts of some length are read from their two halves; the middle falls in a word,
        // in a run of whitespace, or in a word that runs to the text's end.
        for (std::size_t words = 10; words < 80; words += 7) {
            std::string text;
            for (std::size_t k = 0; k < words; ++k)
                text += std::string(1 + k % 13, static_cast<char>('a' + k % 5)) +
                        (k % 4 ? " " : " \t\n ");
            check_overlap(table, text, text.substr(text.size() / 3));
            check_overlap(table, "x " + std::string(text.size(), 'y'), text);
            check_overlap(table, text + std::string(text.size(), 'Z'), "zz " + text);
        }
    }

    SUBCASE("random texts") {
        Random random{7};
        for (int k = 0; k < 300; ++k) {
            const std::string a = random_text(random, random.below(60));
            const std::string b = random.below(3) == 0 ? a : random_text(random, random.below(60));
            check_overlap(table, a, b);
        }
    }
}

TEST_CASE("a stamped table grows, and its stamps wrap around") {
    Random random{11};
    // One-byte stamps: a generation lasts one call (or one growth), so they wrap around
    // every 64 of them.
    text::StampedWordTable<std::uint8_t> table;
    // Every word of two of 60 letters, digits and marks: 3600 distinct words in a text of
    // 10800 characters, more than a table sized for its length holds (4096 slots, which hold
    // no more than 2048 words), so that it grows while the first text is read or while the
    // second is.
    const std::string many = two_character_words(false), many_upper = two_character_words(true);
    REQUIRE(2 * 3600 > starting_slots(many.size() + 6 + many_upper.size() / 10));
    REQUIRE(2 * 3600 > starting_slots(7 + many_upper.size()));
    for (int k = 0; k < 400; ++k) {
        CAPTURE(k);
        if (k % 50 == 0) {
            check_overlap(table, many, "zz Q7 " + many_upper.substr(0, many_upper.size() / 10));
            check_overlap(table, "zz 9 q7", many_upper);
        } else {
            const std::string a = random_text(random, random.below(40));
            check_overlap(table, a, random_text(random, random.below(40)));
        }
    }
}

TEST_CASE("long words that share their first 16 characters and their length") {
    // Told apart by the rest of their characters, also after the table has grown while it
    // held them: ahead of every word of two of 60 characters, more than a table sized for the
    // texts' length holds.
    text::StampedWordTable<> table;
    Random random{5};
    std::string long_words, some;
    for (int k = 0; k < 200; ++k) {
        std::string word = "Sixteen-letters-";
        for (int c = 0; c < 4; ++c)
            word += static_cast<char>('a' + random.below(26));
        long_words += word + " ";
        if (k % 3 == 0) some += word + "\n";
    }
    const std::string short_words = two_character_words(false);
    for (std::size_t words = 10; words <= 200; words += 10)
        check_overlap(table, long_words.substr(0, 21 * words), some);
    const std::string forty = long_words.substr(0, 21 * 40);
    REQUIRE(2 * (40 + 3600) > starting_slots(forty.size() + short_words.size() + 21 * 10));
    check_overlap(table, forty + short_words, forty.substr(0, 21 * 10));
    check_overlap(table, "x", forty + short_words + forty);
}

TEST_CASE("a word left in a stamped table from a call a whole wrap-around ago is gone") {
    // One-byte stamps: 64 generations, one a call. The word stays in its slot while the calls
    // between touch nothing; whatever their number, a later call must not find it.
    text::StampedWordTable<std::uint8_t> table;
    for (int gap = 0; gap < 140; ++gap) {
        CAPTURE(gap);
        table.overlap(chars_of("left"), {});
        for (int k = 0; k < gap; ++k)
            table.overlap({}, {});
        check_overlap(table, "", "left");
    }
}
