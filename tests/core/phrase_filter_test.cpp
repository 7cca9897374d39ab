// Whether any of a set of phrases occurs in a 1-byte text, against a plain search for each.
// This file is built once per scan (tests/core/CMakeLists.txt), so every case runs over each.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/phrase_filter.hpp"
#include "text_of.hpp"

namespace {

// The scan this build must run on this processor.
text::PhraseScan expected_scan() {
#if STORYBOARD_EXPECT_PHRASE_SCAN == 0
    return text::PhraseScan::portable;
#elif STORYBOARD_EXPECT_PHRASE_SCAN == 1
    return text::PhraseScan::sse2;
#elif STORYBOARD_EXPECT_PHRASE_SCAN == 2
    return text::PhraseScan::avx2;
#else
    return text::cpu_has_avx2() ? text::PhraseScan::avx2 : text::PhraseScan::sse2;
#endif
}

// A build that forces AVX2 cannot run it on a processor without it.
bool can_run() {
    return expected_scan() != text::PhraseScan::avx2 || text::cpu_has_avx2();
}

// The filter of `phrases`, compiled, with the phrases it copied from kept alongside.
struct Filter {
    std::vector<core_tests::Units<std::uint32_t>> units;
    text::PhraseFilter filter;

    explicit Filter(const std::vector<std::u32string>& phrases) {
        for (const auto& phrase : phrases) {
            units.push_back(core_tests::units_of<std::uint32_t>(phrase));
            filter.add(units.back().view());
        }
        filter.compile();
    }
};

// Whether any of `phrases` occurs in `text`, phrase by phrase.
bool any_occurs(const std::vector<std::u32string>& phrases, std::u32string_view text) {
    for (const auto& phrase : phrases) {
        if (text.find(phrase) != std::u32string_view::npos) return true;
    }
    return false;
}

// found_in() against the plain search, with the text alone in its buffer, so that
// AddressSanitizer sees a read past its end.
void check(const Filter& filter, const std::vector<std::u32string>& phrases,
           std::u32string_view text) {
    CAPTURE(text);
    const auto bytes = core_tests::units_of<std::uint8_t>(text);
    CHECK(filter.filter.found_in(bytes.chars()) == any_occurs(phrases, text));
}

struct FilterCase {
    std::vector<std::u32string> phrases;
    std::vector<std::u32string> texts;
};

const FilterCase filter_cases[] = {
    // Phrases as the whole text, at its very start and end, cut short by its end.
    {{U"same room", U"cut to", U"pov"},
     {U"cut to", U"pov", U"xcut to", U"cut tox", U"cut t", U"the same roo", U"po", U"p", U"",
      U"a pov: cut to the same room"}},
    // Phrases of one character: alone beside longer ones, or the whole fingerprint.
    {{U"x", U"zz"}, {U"abcx", U"x", U"", U"z", U"azbz", U"zz"}},
    {{U"x", U"zz", U"y", U"abc"}, {U"abcx", U"x", U"", U"z", U"azbz", U"zz", U"ab", U"abc"}},
    {{U"ab", U"cd", U"ef", U"ghij"}, {U"a", U"bc", U"xef", U"ghi", U"ghij", U"c d"}},
    // The empty phrase is in every text, the empty one too.
    {{U""}, {U"", U"a"}},
    {{U"abc", U""}, {U"", U"x"}},
    // No phrase at all.
    {{}, {U"", U"abc"}},
    // Phrases that share their fingerprint, of different lengths; duplicates.
    {{U"abc", U"abcdef", U"abd", U"abxyz", U"ba", U"abc"},
     {U"zzabxyz", U"zzabx", U"ab", U"abd", U"aab", U"xab", U"bba", U"b", U"abcde"}},
    // A phrase longer than the text, and one as long.
    {{U"a long phrase indeed, longer than most texts"},
     {U"a long phrase", U"a long phrase indeed, longer than most texts", U""}},
    // Characters beyond ASCII (bytes of 0x80 and up, the zero byte), and a phrase no 1-byte
    // text can hold.
    {{U"caf\u00e9", U"caf\u0101", U"\u00ff\u00fe\u0080", U"a\u0000b"},
     {U"un caf\u00e9", U"caf", U"cafe", U"\u00ff\u00ff\u00fe\u0080", U"caf\u00e1",
      std::u32string(U"xa\u0000b", 4), std::u32string(U"a\u0000", 2)}},
    // Only phrases that cannot occur.
    {{U"\u0101\u0102\u0103"}, {U"", U"abc"}},
};

// A text of `length` letters over `alphabet`.
std::u32string random_text(std::mt19937& random, std::u32string_view alphabet, std::size_t length) {
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::u32string out(length, U'a');
    for (char32_t& c : out)
        c = alphabet[letter(random)];
    return out;
}

}  // namespace

TEST_CASE("phrase filter: the scan this build chose") {
    text::PhraseFilter filter;
    const auto phrase = core_tests::units_of<std::uint8_t>(U"dolly");
    filter.add(phrase.view());
    filter.compile();
    CHECK(filter.scan_used() == expected_scan());
}

TEST_CASE("phrase filter: cases") {
    if (!can_run()) return;
    for (const auto& c : filter_cases) {
        const Filter filter(c.phrases);
        for (const auto& text : c.texts)
            check(filter, c.phrases, text);
    }
}

TEST_CASE("phrase filter: a phrase at every offset, across the block edges") {
    if (!can_run()) return;
    // Texts of up to 100 bytes hold a phrase (of 1 to 9 bytes, alone or among others) at
    // every offset: the first and last block, the tail after the last whole block, the copy
    // of the end; and its cut-short forms at the end.
    const std::u32string others[] = {U"qqq", U"wide shot", U"zz"};
    for (std::size_t length = 1; length <= 9; ++length) {
        const std::u32string phrase = std::u32string(U"abcdefghi").substr(0, length);
        for (std::size_t with = 0; with <= 3; ++with) {
            std::vector<std::u32string> phrases(others, others + with);
            phrases.push_back(phrase);
            const Filter filter(phrases);
            for (std::size_t size :
                 {length, std::size_t{16}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                  std::size_t{34}, std::size_t{35}, std::size_t{64}, std::size_t{100}}) {
                if (size < length) continue;
                for (std::size_t at = 0; at + length <= size; ++at) {
                    std::u32string text(size, U'.');
                    text.replace(at, length, phrase);
                    CAPTURE(length);
                    CAPTURE(with);
                    check(filter, phrases, text);
                }
                // The phrase less its last byte at the very end: no match.
                std::u32string text(size, U'.');
                text.replace(size - length + 1, length - 1, phrase.substr(0, length - 1));
                check(filter, phrases, text);
            }
        }
    }
}

TEST_CASE("phrase filter: the keyword lists over scene texts") {
    if (!can_run()) return;
    const std::vector<std::u32string> location = {
        U"same location",    U"same place",       U"same area",      U"same room",
        U"same building",    U"continues in",     U"still in",       U"remains in",
        U"same scene",       U"same setting",     U"previous frame", U"continuing from",
        U"same environment", U"same spot",        U"action bridge",  U"seamlessly continuing",
        U"match frame",      U"motion continuity"};
    const std::vector<std::u32string> camera = {
        U"wide shot",    U"close-up",      U"medium shot",  U"over-shoulder", U"different angle",
        U"reverse shot", U"cut to",        U"camera moves", U"camera pans",   U"zoom in",
        U"zoom out",     U"tracking shot", U"dolly",        U"crane shot",    U"aerial view",
        U"bird's eye",   U"low angle",     U"high angle",   U"dutch angle",   U"point of view",
        U"pov"};
    const std::u32string words[] = {U"the ",    U"same ",  U"room ",  U"still ", U"in ", U"shot ",
                                    U"wide ",   U"close-", U"up ",    U"pov",    U"dol", U"ly ",
                                    U"camera ", U"pans ",  U"angle ", U"at ",    U"a ",  U"mara "};
    std::mt19937 random(20);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<std::size_t> count(0, 40);
    const Filter location_filter(location), camera_filter(camera);
    for (int round = 0; round < 400; ++round) {
        std::u32string text;
        for (std::size_t k = count(random); k > 0; --k)
            text += words[word(random)];
        check(location_filter, location, text);
        check(camera_filter, camera, text);
    }
}

TEST_CASE("phrase filter: random phrases and texts over a small alphabet") {
    if (!can_run()) return;
    // Few letters, bytes of 0x80 and up among them: many fingerprints in common, many near
    // misses and many hits; phrases of every length from one up, few or many of them, each
    // text checked against a plain search for each phrase.
    const std::u32string_view alphabet = U"ab \u00e9\u00ff";
    std::mt19937 random(12);
    for (int round = 0; round < 600; ++round) {
        const std::size_t shortest = 1 + round % 6;
        const std::size_t how_many = round % 3 == 0 ? 1 + round % 5 : 1 + round % 40;
        std::uniform_int_distribution<std::size_t> length(shortest, shortest + 10);
        std::vector<std::u32string> phrases;
        for (std::size_t k = 0; k < how_many; ++k)
            phrases.push_back(random_text(random, alphabet, length(random)));
        const Filter filter(phrases);
        std::uniform_int_distribution<std::size_t> text_length(0, 90);
        for (int t = 0; t < 20; ++t) {
            CAPTURE(round);
            check(filter, phrases, random_text(random, alphabet, text_length(random)));
        }
    }
}

TEST_CASE("phrase filter: many phrases") {
    if (!can_run()) return;
    // More phrases than the vector scans' masks tell apart: every bucket passes nearly
    // everywhere, and the binary search does the work.
    std::mt19937 random(7);
    const std::u32string_view alphabet = U"abcdefghijklmnopqrstuvwxyz ";
    std::vector<std::u32string> phrases;
    for (int k = 0; k < 500; ++k)
        phrases.push_back(random_text(random, alphabet, 5 + k % 4));
    const Filter filter(phrases);
    for (int t = 0; t < 200; ++t)
        check(filter, phrases, random_text(random, alphabet, 40));
    for (int t = 0; t < 50; ++t) {
        std::u32string text = random_text(random, alphabet, 60);
        text.replace(static_cast<std::size_t>(t), phrases[static_cast<std::size_t>(t) * 7].size(),
                     phrases[static_cast<std::size_t>(t) * 7]);
        check(filter, phrases, text);
    }
}

TEST_CASE("phrase filter: compiled again after more phrases") {
    if (!can_run()) return;
    const auto text = core_tests::units_of<std::uint8_t>(U"a slow dolly in");
    const auto zoom = core_tests::units_of<std::uint16_t>(U"zoom in");
    const auto q = core_tests::units_of<std::uint8_t>(U"q");
    const auto dolly = core_tests::units_of<std::uint8_t>(U"dolly");
    text::PhraseFilter filter;
    filter.add(zoom.view());
    filter.add(q.view());
    filter.compile();
    CHECK_FALSE(filter.found_in(text.chars()));
    filter.add(dolly.view());
    filter.compile();
    CHECK(filter.found_in(text.chars()));
}
