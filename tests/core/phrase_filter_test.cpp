// Whether any of a set of phrases occurs in a 1-byte text, against a plain search for each.
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/phrase_filter.hpp"
#include "text_of.hpp"

namespace {

struct FilterCase {
    std::vector<std::u32string_view> phrases;
    std::vector<std::u32string_view> texts;
};

const FilterCase filter_cases[] = {
    // Phrases as the whole text, at its very start and end, cut short by its end.
    {{U"same room", U"cut to", U"pov"},
     {U"cut to", U"pov", U"xcut to", U"cut tox", U"cut t", U"the same roo", U"po", U"p", U"",
      U"a pov: cut to the same room"}},
    // Phrases of one character and the empty phrase, searched on their own.
    {{U"x", U"zz"}, {U"abcx", U"x", U"", U"z", U"azbz"}},
    {{U""}, {U"", U"a"}},
    // Phrases that share their first two characters; pairs that overlap in the text.
    {{U"abc", U"abd", U"abxyz", U"ba"},
     {U"zzabxyz", U"zzabx", U"ab", U"abd", U"aab", U"xab", U"bba", U"b"}},
    // A window as long as the shortest phrase: longer phrases found whatever the shifts, at
    // the start, the end and cut short, and the shortest one among them.
    {{U"same location", U"still in", U"motion continuity", U"seamlessly continuing"},
     {U"still in", U"xstill in", U"still i", U"we are still in the same locatio",
      U"**motion continuity:** left", U"seamlessly continuin", U"- seamlessly continuing",
      U"same locationsame location", U"sstill istill in"}},
    // Characters beyond ASCII, and a phrase no 1-byte text can hold.
    {{U"caf\u00e9", U"caf\u0101", U"\u00ff\u00fe"},
     {U"un caf\u00e9", U"caf", U"cafe", U"\u00ff\u00ff\u00fe", U"caf\u00e1"}},
};

bool any_occurs(const std::vector<std::u32string_view>& phrases, std::u32string_view text) {
    for (std::u32string_view phrase : phrases) {
        if (text.find(phrase) != std::u32string_view::npos) return true;
    }
    return false;
}

}  // namespace

TEST_CASE("phrase filter") {
    for (const auto& c : filter_cases) {
        std::vector<core_tests::Units<std::uint32_t>> phrases;
        text::PhraseFilter filter;
        for (std::u32string_view phrase : c.phrases) {
            phrases.push_back(core_tests::units_of<std::uint32_t>(phrase));
            filter.add(phrases.back().view());
        }
        for (std::u32string_view text : c.texts) {
            CAPTURE(text);
            // The text alone in its buffer, so that AddressSanitizer sees a read past its end.
            const auto bytes = core_tests::units_of<std::uint8_t>(text);
            CHECK(filter.any_in(bytes.chars()) == any_occurs(c.phrases, text));
        }
    }
}

TEST_CASE("phrase filter: phrases added after a search, and cleared") {
    const auto text = core_tests::units_of<std::uint8_t>(U"a slow dolly in");
    const auto dolly = core_tests::units_of<std::uint8_t>(U"dolly");
    const auto zoom = core_tests::units_of<std::uint16_t>(U"zoom in");
    const auto slow = core_tests::units_of<std::uint16_t>(U"slow");
    text::PhraseFilter filter;
    CHECK_FALSE(filter.any_in(text.chars()));
    filter.add(zoom.view());
    CHECK_FALSE(filter.any_in(text.chars()));
    filter.add(dolly.view());
    CHECK(filter.any_in(text.chars()));
    filter.clear();
    CHECK_FALSE(filter.any_in(text.chars()));
    filter.add(slow.view());
    CHECK(filter.any_in(text.chars()));
}

TEST_CASE("phrase filter: random phrases and texts over a small alphabet") {
    // Few letters: many pairs in common, many near misses and many hits, windows of every
    // length from two up; each text checked against a plain search for each phrase.
    std::mt19937 random(12);
    auto random_text = [&](std::size_t shortest, std::size_t longest) {
        std::uniform_int_distribution<std::size_t> length(shortest, longest);
        std::uniform_int_distribution<int> letter(0, 3);
        std::u32string out(length(random), U'a');
        for (char32_t& c : out)
            c = U"ab \u00e9"[letter(random)];
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        const std::size_t shortest = 2 + round % 7;
        std::vector<std::u32string> phrases;
        for (int k = 0; k < 1 + round % 5; ++k)
            phrases.push_back(random_text(shortest, shortest + 12));
        std::vector<std::u32string_view> views(phrases.begin(), phrases.end());
        std::vector<core_tests::Units<std::uint8_t>> units;
        text::PhraseFilter filter;
        for (const auto& phrase : phrases) {
            units.push_back(core_tests::units_of<std::uint8_t>(phrase));
            filter.add(units.back().view());
        }
        for (int t = 0; t < 20; ++t) {
            const std::u32string text = random_text(0, 60);
            CAPTURE(round);
            const auto bytes = core_tests::units_of<std::uint8_t>(text);
            CHECK(filter.any_in(bytes.chars()) == any_occurs(views, text));
        }
    }
}
