// The matchers of the fixed patterns, the rules of the split pieces and the metadata
// captures. The expected positions are what the interpreter's `re` gives for each text.
#include <optional>
#include <string_view>
#include <vector>

#include <doctest/doctest.h>

#include "storyboard/text/metadata_captures.hpp"
#include "storyboard/text/patterns.hpp"
#include "storyboard/text/scene_pieces.hpp"
#include "text_of.hpp"

namespace {

using core_tests::for_each_width;
using text::Range;

struct CutsCase {
    std::u32string_view text;
    std::vector<std::ptrdiff_t> cuts;
};

// [m.start() for m in re.finditer(r"(?im)(?=\*\*Scene \d+|\bScene \d+)", text)]
const CutsCase heading_split_cases[] = {
    {U"Scene 1: a", {0}},
    {U"**Scene 2** b", {0, 2}},
    {U"xScene 1", {}},
    {U"x Scene 1 yScene 2 _Scene 3 -scene 4", {2, 29}},
    {U"SCENE 12", {0}},
    {U"Scene x", {}},
    {U"Scene", {}},
    {U"Scene ", {}},
    {U"**", {}},
    {U"*Scene 1", {1}},
    {U"\u017F"
     U"cene 1",
     {0}},
    {U"SCENE \u0661", {0}},
    {U"\u00E9Scene 1", {}},
    {U"\u00D7Scene 1", {1}},
    {U"\u0101Scene 1", {}},
    {U"\u2000Scene 1", {1}},
    {U"Scene  1", {}},
    {U"Scene\x09"
     U"1",
     {}},
    {U"", {}},
    {U"**scene 3**Scene 4", {0, 2, 9, 11}},
    {U"\u00AAScene 1", {}},
    {U"\u00B7Scene 1", {1}},
    {U"\U00010400Scene 1 \U0001D7CEScene 2 Scene \U0001D7CF", {18}},
    {U"\u0131Scene 1 sc\u0130ne 2", {}},
    {U"**Scene x **Scene 9", {10, 12}},
    // Near-misses with eight characters or more from the s, where 1-byte texts test a word.
    {U"Scene : Scene/1 Scene\u00A01 SCENE\u00001", {}},
    {U"\u00D3cene 1 \u00F3cene 1 Sc\u00C5ne 1 scen\u00C5 1 ", {}},
    {U"Scene 0 sCeNe 9 **SCENE 5 ", {0, 8, 16, 18}},
};

// The same for r"(?im)(?=SCENE \d+|Scene \d+:|VIDEO:|AUDIO:)".
const CutsCase section_split_cases[] = {
    {U"scene 1 a", {0}},
    {U"Scene 1: b VIDEO: c audio: d", {0, 11, 20}},
    {U"xvideo:", {1}},
    {U"vidEO:", {0}},
    {U"audio", {}},
    {U"VIDEO :", {}},
    {U"SCENE", {}},
    {U"Scene 1", {0}},
    {U"\u017F"
     U"cene \u0966 \u017F"
     U"CENE x",
     {0}},
    {U"audio:video:", {0, 6}},
    {U"AUDIO\u2000:", {}},
    {U"", {}},
};

struct EndCase {
    std::u32string_view text;
    std::ptrdiff_t end;
};

// re.match(r"^(SCENE \d+:?\s*|Scene \d+:?\s*|\*\*Scene \d+\*\*:?\s*)", text, re.I).end(), or 0.
const EndCase heading_end_cases[] = {
    {U"Scene 1: rest", 9},
    {U"SCENE 12 rest", 9},
    {U"**Scene 3**: rest", 13},
    {U"**Scene 3 rest", 0},
    {U"**Scene 3**:\u3000\u2000x", 14},
    {U"Scene 1:: x", 8},
    {U"Scene x", 0},
    {U"scene 1", 7},
    {U"Scene 1\u0661\u0662 x", 10},
    {U"", 0},
    {U"Scene 1:", 8},
    {U" Scene 1", 0},
    {U"*Scene 1", 0},
    {U"**Scene 3** \u0085\u00A0x", 14},
    {U"Scene 7\u2028", 8},
    {U"**scene 10**", 12},
    {U"Scene 1 :x", 8},
    {U"Scene :1 rest", 0},
    {U"Scene/1 rest", 0},
    {U"\u00D3cene 1 rest", 0},
    {U"Scen\u00C5 1 rest", 0},
    {U"sCENe 9: rest", 9},
};

struct KeywordCase {
    std::string_view keyword;
    std::u32string_view text;
    std::optional<Range> group;
};

// re.search(keyword + r"[:\s]+([^.]+)", text).span(1)
const KeywordCase keyword_cases[] = {
    {"location", U"location: harbor. x", Range{10, 16}},
    {"location", U"location:", std::nullopt},
    {"location", U"location: ", Range{9, 10}},
    {"location", U"location:.", std::nullopt},
    {"location", U"location: .", Range{9, 10}},
    {"location", U"locationx location: y", Range{20, 21}},
    {"location", U"location::: y.z", Range{12, 13}},
    {"location", U"location\u3000y", Range{9, 10}},
    {"location", U"location", std::nullopt},
    {"location", U"", std::nullopt},
    {"location", U"location: a. location: b", Range{10, 11}},
    {"shot", U"screenshot: x", Range{12, 13}},
    {"setting", U"setting\u2028\u2029.", Range{8, 9}},
    {"setting", U"setting \u2028\u2029.", Range{9, 10}},
    {"camera", U"camera:\u00A0\u0085pan left", Range{9, 17}},
    {"angle", U"angle ::  .", Range{9, 10}},
    {"angle", U"angle\u3000\u4E00\u4E01. rest", Range{6, 8}},
};

struct CaptureCase {
    std::u32string_view text;
    std::optional<Range> group;
};

// re.search(r"in (?:the\s+)?([^.]+?)(?:\s+where|\s+as|\s+,)", text).span(1): the lazy group
// with its backtracking into the whitespace after "the".
const CaptureCase in_cases[] = {
    {U"in the harbor where", Range{7, 13}},
    {U"in harbor as", Range{3, 9}},
    {U"in the  harbor ,", Range{8, 14}},
    {U"in the where", Range{3, 6}},
    {U"in the   where", Range{7, 8}},
    {U"in the  where", Range{3, 6}},
    {U"in  the x as", Range{3, 9}},
    {U"begin x where", Range{6, 7}},
    {U"in x. y where", std::nullopt},
    {U"in a where in b as", Range{3, 4}},
    {U"in x,where", std::nullopt},
    {U"in x ,", Range{3, 4}},
    {U"in the\u3000harbor\u2000"
     U"as",
     Range{7, 13}},
    {U"in x wherever", Range{3, 4}},
    {U"in xas", std::nullopt},
    {U"", std::nullopt},
    {U"in ", std::nullopt},
    {U"in  where", std::nullopt},
    {U"in   where", Range{3, 4}},
    {U"in the x.y as", std::nullopt},
    {U"in the . in y as", Range{12, 13}},
    {U"in thex as", Range{3, 7}},
    {U"in the  as where", Range{8, 10}},
    {U"inn x as", std::nullopt},
    {U"in the\u0085\u00A0\u3000"
     U"as",
     Range{7, 8}},
    {U"in the a in the b as", Range{7, 17}},
    {U"in where where", Range{3, 8}},
    {U"in the  the where", Range{8, 11}},
};

struct MetadataCase {
    std::u32string_view text;
    std::optional<Range> location;
    std::optional<Range> camera;
};

// The span of match.group(1).strip() of the first location and the first camera pattern that
// matches, in the order they are tried.
const MetadataCase metadata_cases[] = {
    {U"setting: pier. location: dock.", Range{25, 29}, std::nullopt},
    {U"the walk in the park where it rains. setting:  night market  .", Range{47, 59},
     std::nullopt},
    {U"nothing", std::nullopt, std::nullopt},
    {U"angle: low. shot: wide. ", std::nullopt, Range{18, 22}},
    {U"camera:  slow pan .", std::nullopt, Range{9, 17}},
    {U"shot", std::nullopt, std::nullopt},
    {U"a shot\u3000"
     U"close",
     std::nullopt, Range{7, 12}},
    {U"in the hall as the camera: dolly.  setting:", Range{7, 11}, Range{27, 32}},
    {U"location: \u3000 . in the yard where", Range{12, 12}, std::nullopt},
    {U"setting: \u2000x\u2000 . camera\u3000 \u2000", Range{10, 11}, Range{24, 24}},
};

struct SceneWordCase {
    std::u32string_view text;
    Range piece;
    bool contains;
};

// "scene" in text[start:end].lower()
const SceneWordCase scene_word_cases[] = {
    {U"SCENE", {0, 5}, true},
    {U"ScEnE", {0, 5}, true},
    {U"sc ene", {0, 6}, false},
    {U"\u017F"
     U"cene",
     {0, 5},
     false},
    {U"xSCENEx", {1, 6}, true},
    {U"xSCENEx", {1, 5}, false},
    {U"xSCENEx", {2, 7}, false},
    {U"", {0, 0}, false},
    {U"\u0130scene", {0, 6}, true},
    {U"sc\u0435ne scene", {0, 11}, true},
    {U"sc\u0435ne scene", {0, 10}, false},
};

}  // namespace

TEST_CASE("heading split cuts") {
    for (const auto& c : heading_split_cases) {
        CAPTURE(c.text);
        for_each_width(c.text,
                       [&](auto chars) { CHECK(text::heading_split_cuts(chars) == c.cuts); });
    }
}

TEST_CASE("heading split cuts of 1-byte texts, by blocks, against the wider texts' scan") {
    // Texts built from pieces that start, almost start or end a heading, so that pairs such as
    // "sc", "Sc" and "**" stand at every place of a vector block (of 16 or 32, in steps of
    // two), of an eight-byte word and in the last bytes.
    constexpr std::u32string_view pieces[] = {
        U"Scene 1", U"**Scene 2", U"sc",     U"SC",     U"*",
        U"**",      U"s",         U"c",      U" ",      U"x",
        U"scene",   U"Scene ",    U"\u00e9", U"\u00d3", U"\u00f3cene 1",
        U"_",       U"12",        U"\n\n",
    };
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::u32string text;
        const auto count = next() % 40;
        for (std::uint32_t k = 0; k < count; ++k)
            text += pieces[next() % std::size(pieces)];
        CAPTURE(round);
        const auto narrow = core_tests::units_of<std::uint8_t>(text);
        const auto wide = core_tests::units_of<std::uint16_t>(text);
        CHECK(text::heading_split_cuts(narrow.chars()) == text::heading_split_cuts(wide.chars()));
    }
}

TEST_CASE("section split cuts") {
    for (const auto& c : section_split_cases) {
        CAPTURE(c.text);
        for_each_width(c.text,
                       [&](auto chars) { CHECK(text::section_split_cuts(chars) == c.cuts); });
    }
}

TEST_CASE("heading end") {
    for (const auto& c : heading_end_cases) {
        CAPTURE(c.text);
        for_each_width(c.text, [&](auto chars) { CHECK(text::heading_end(chars) == c.end); });
    }
}

TEST_CASE("keyword capture") {
    for (const auto& c : keyword_cases) {
        CAPTURE(c.keyword);
        CAPTURE(c.text);
        for_each_width(
            c.text, [&](auto chars) { CHECK(text::keyword_capture(chars, c.keyword) == c.group); });
    }
}

TEST_CASE("in capture") {
    for (const auto& c : in_cases) {
        CAPTURE(c.text);
        for_each_width(c.text, [&](auto chars) { CHECK(text::in_capture(chars) == c.group); });
    }
}

TEST_CASE("in capture, the text moved across the blocks of the 1-byte scans") {
    // Full stops keep the padding out of every match: before the text, "x." repeated moves
    // every position by its length; after it, a full stop and letters change nothing.
    for (const auto& c : in_cases) {
        if (core_tests::narrowest_width(c.text) != 1) continue;
        for (std::size_t before = 0; before <= 34; before += 2) {
            for (std::size_t after : {0, 1, 7, 16, 17}) {
                std::u32string text;
                for (std::size_t k = 0; k < before; k += 2)
                    text += U"x.";
                text += c.text;
                if (after) text += U"." + std::u32string(after - 1, U'q');
                CAPTURE(text);
                std::optional<Range> expected = c.group;
                if (expected) {
                    expected->start += static_cast<std::ptrdiff_t>(before);
                    expected->end += static_cast<std::ptrdiff_t>(before);
                }
                CHECK(text::in_capture(core_tests::units_of<std::uint8_t>(text).chars()) ==
                      expected);
            }
        }
    }
}

TEST_CASE("where an ending's whitespace can end, at every place of a 1-byte text") {
    // Each whitespace character of the 1-byte range, and bytes next to them that are not
    // whitespace, before each of "w", "a", "," and a letter that starts no ending.
    const std::uint8_t before_bytes[] = {0x09, 0x0D, 0x1C, 0x20, 0x85, 0xA0,
                                         0x08, 0x0E, 0x1B, 0x21, 0x84, 0xA1};
    const std::uint8_t at_bytes[] = {'w', 'a', ',', 'b'};
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t place = 1; place < length; ++place) {
            for (std::uint8_t before : before_bytes) {
                for (std::uint8_t at : at_bytes) {
                    std::vector<std::uint8_t> bytes(length, 'a');  // "a" after no whitespace
                    bytes[place - 1] = before;
                    bytes[place] = at;
                    const text::Chars<std::uint8_t> chars(bytes.data(), bytes.size());
                    const auto n = static_cast<std::ptrdiff_t>(length);
                    const bool candidate = text::is_space(before) && at != 'b';
                    CAPTURE(length);
                    CAPTURE(place);
                    CAPTURE(int{before});
                    CAPTURE(int{at});
                    for (std::ptrdiff_t from = 1; from <= n; ++from) {
                        for (std::ptrdiff_t limit : {n, static_cast<std::ptrdiff_t>(place) + 1,
                                                     static_cast<std::ptrdiff_t>(place)}) {
                            if (limit < from) continue;
                            const auto p = static_cast<std::ptrdiff_t>(place);
                            const std::ptrdiff_t expected =
                                candidate && from <= p && p < limit ? p : limit;
                            // Checked only on a difference: millions of places.
                            const std::ptrdiff_t found =
                                text::detail::next_ending_candidate(chars, from, limit);
                            if (found != expected) CHECK(found == expected);
                        }
                    }
                }
            }
        }
    }
}

TEST_CASE("metadata captures: the first pattern that matches, its group stripped") {
    core_tests::AnyWidth store;
    for (const auto& c : metadata_cases) {
        CAPTURE(c.text);
        for (int width : {1, 2, 4}) {
            if (width < core_tests::narrowest_width(c.text)) continue;
            CAPTURE(width);
            const text::TextView view = store.view(c.text, width);
            CHECK(text::location_capture(view) == c.location);
            CHECK(text::camera_capture(view) == c.camera);
        }
    }
}

// The 1-byte texts whose lower case is `lower` (itself of 1-byte characters), in the case
// variants a matcher over the text as it is must read as `lower`: as it is, every letter a
// capital (the Latin-1 capitals too), and the case alternating from letter to letter.
std::vector<std::u32string> case_variants(std::u32string_view lower) {
    auto capital = [](char32_t c) -> char32_t {
        if (c >= U'a' && c <= U'z') return c - 0x20;
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
        return c;
    };
    std::u32string upper, alternating;
    bool up = false;
    for (char32_t c : lower) {
        upper += capital(c);
        alternating += up ? capital(c) : c;
        if (capital(c) != c) up = !up;
    }
    return {std::u32string(lower), upper, alternating};
}

TEST_CASE("metadata captures over a 1-byte text as it is, read as its lower case") {
    // The cases are lower case already; each variant, moved across the blocks of the scans
    // by "X." before it, must give the spans of the lower case.
    for (const auto& c : metadata_cases) {
        if (core_tests::narrowest_width(c.text) != 1) continue;
        for (const std::u32string& variant : case_variants(c.text)) {
            for (std::size_t before = 0; before <= 34; before += 2) {
                std::u32string text;
                for (std::size_t k = 0; k < before; k += 2)
                    text += U"X.";
                text += variant;
                CAPTURE(text);
                auto moved = [&](std::optional<Range> range) {
                    if (range) {
                        range->start += static_cast<std::ptrdiff_t>(before);
                        range->end += static_cast<std::ptrdiff_t>(before);
                    }
                    return range;
                };
                const auto units = core_tests::units_of<std::uint8_t>(text);
                CHECK(text::location_capture_of_unlowered(units.chars()) == moved(c.location));
                CHECK(text::camera_capture_of_unlowered(units.chars()) == moved(c.camera));
                const text::MetadataCaptures both =
                    text::metadata_captures_of_unlowered(units.chars());
                CHECK(both.location == moved(c.location));
                CHECK(both.camera == moved(c.camera));
            }
        }
    }
    // Each pattern on its own, through the captures of every case.
    for (const auto& c : keyword_cases) {
        if (core_tests::narrowest_width(c.text) != 1) continue;
        for (const std::u32string& variant : case_variants(c.text)) {
            CAPTURE(variant);
            const auto units = core_tests::units_of<std::uint8_t>(variant);
            CHECK(text::keyword_capture<true>(units.chars(), c.keyword) == c.group);
        }
    }
    for (const auto& c : in_cases) {
        if (core_tests::narrowest_width(c.text) != 1) continue;
        for (const std::u32string& variant : case_variants(c.text)) {
            CAPTURE(variant);
            const auto units = core_tests::units_of<std::uint8_t>(variant);
            CHECK(text::in_capture<true>(units.chars()) == c.group);
        }
    }
}

TEST_CASE("metadata captures in one pass against the patterns one by one, on random texts") {
    // Texts of pieces of the keywords and of what may follow them, in either case, so that
    // keywords start at every offset of the scan's blocks, several at once, some of them
    // without a match; the one pass must find what the patterns tried in turn find.
    const std::u32string_view pieces[] = {
        U"location", U"LOCATION", U"setting", U"Setting", U"camera", U"CAMERA", U"shot",
        U"sHot",     U"angle",    U"ANGLE",   U"loc",     U"set",    U"sho",    U"ang",
        U"cam",      U"in ",      U"IN THE ", U" where",  U" as",    U" ,",     U":",
        U": ",       U" ",        U".",       U"\u00C0",  U"x",      U"\u00A0", U"\n"};
    std::uint64_t state = 7;
    auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>(state >> 33) % bound;
    };
    for (int round = 0; round < 4000; ++round) {
        std::u32string text;
        const std::size_t count = next(24);
        for (std::size_t k = 0; k < count; ++k)
            text += pieces[next(std::size(pieces))];
        CAPTURE(text);
        const auto units = core_tests::units_of<std::uint8_t>(text);
        const text::MetadataCaptures both = text::metadata_captures_of_unlowered(units.chars());
        CHECK(both.location == text::location_capture_of_unlowered(units.chars()));
        CHECK(both.camera == text::camera_capture_of_unlowered(units.chars()));
        // And against the patterns over the lower case itself.
        auto lowered = core_tests::units_of<std::uint8_t>(text);
        for (std::uint8_t& c : lowered.units)
            c = text::lower_latin1(c);
        CHECK(both.location == text::location_capture(lowered.view()));
        CHECK(both.camera == text::camera_capture(lowered.view()));
    }
}

TEST_CASE("folded search: only a letter's capital reads as the letter") {
    // Bytes one bit 5 away from a needle's letters that are not their case ('@' and '`' beside
    // 'a'), and Latin-1 letters whose lower case is no ASCII letter.
    const std::uint8_t near[] = {'@', '`', 0xC1, 0xE1, 0xCE, 0xEE, 0xD3, 0xF3};
    for (std::uint8_t byte : near) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::vector<std::uint8_t> text(40, 'x');
            text[at] = byte;
            CAPTURE(int{byte});
            CAPTURE(at);
            const text::Chars<std::uint8_t> chars(text.data(), text.size());
            CHECK(text::detail::find_folded(chars, "ax", 0) == -1);
            CHECK(text::detail::find_folded(chars, "ix", 0) == -1);
            CHECK(text::detail::find_folded(chars, "ox", 0) == -1);
        }
    }
    for (std::size_t at = 0; at + 3 <= 40; ++at) {
        for (const char* found : {"SHOT", "shot", "ShOt", "sHoT"}) {
            std::vector<std::uint8_t> text(44, 'x');
            for (std::size_t k = 0; k < 4; ++k)
                text[at + k] = static_cast<std::uint8_t>(found[k]);
            CAPTURE(found);
            CAPTURE(at);
            const text::Chars<std::uint8_t> chars(text.data(), text.size());
            CHECK(text::detail::find_folded(chars, "shot", 0) == static_cast<std::ptrdiff_t>(at));
            CHECK(text::detail::find_folded(chars, "shot", static_cast<std::ptrdiff_t>(at) + 1) ==
                  -1);
        }
    }
}

TEST_CASE("folded search against a plain one, from every start of texts of every length") {
    // Letters in either case beside the bytes whose bit 5 set gives a needle's non-letters
    // (NUL reads as a space that way, but is none), at every length up to three blocks, so that
    // matches fall in the whole blocks, in the last block and where they overlap.
    const std::uint8_t alphabet[] = {'i', 'I', 'n', 'N', ' ', 0x00, 'x', 's', 'h', 'o', 't'};
    std::uint64_t state = 11;
    auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>(state >> 33) % bound;
    };
    auto plain = [](const std::vector<std::uint8_t>& text, std::string_view needle,
                    std::size_t from) -> std::ptrdiff_t {
        for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
            bool same = true;
            for (std::size_t k = 0; k < needle.size(); ++k)
                same = same &&
                       text::lower_latin1(text[at + k]) == static_cast<unsigned char>(needle[k]);
            if (same) return static_cast<std::ptrdiff_t>(at);
        }
        return -1;
    };
    for (std::size_t length = 0; length <= 50; ++length) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::uint8_t> text(length);
            for (std::uint8_t& c : text)
                c = alphabet[next(std::size(alphabet))];
            const text::Chars<std::uint8_t> chars(text.data(), text.size());
            for (std::string_view needle : {"in ", "in", "shot"}) {
                for (std::size_t from = 0; from <= length; ++from) {
                    const std::ptrdiff_t found =
                        text::detail::find_folded(chars, needle, static_cast<std::ptrdiff_t>(from));
                    // Checked only on a difference: tens of thousands of searches.
                    if (found != plain(text, needle, from)) {
                        CAPTURE(length);
                        CAPTURE(needle);
                        CAPTURE(from);
                        CHECK(found == plain(text, needle, from));
                    }
                }
            }
        }
    }
}

TEST_CASE("heading split pieces: \"scene\" in the lower case") {
    for (const auto& c : scene_word_cases) {
        CAPTURE(c.text);
        CAPTURE(c.piece.start);
        CAPTURE(c.piece.end);
        for_each_width(c.text, [&](auto chars) {
            CHECK(text::lower_contains_scene(chars, c.piece) == c.contains);
        });
    }
}

TEST_CASE("the lengths that keep a section piece and a cleaned scene") {
    CHECK_FALSE(text::long_enough_section(20));
    CHECK(text::long_enough_section(21));
    CHECK_FALSE(text::long_enough_scene(30));
    CHECK(text::long_enough_scene(31));
}

TEST_CASE("a scene without its heading") {
    struct Case {
        std::u32string_view text;
        Range rest;
    };
    const Case cases[] = {
        {U"**Scene 3**:  Rain falls. ", {14, 25}},
        {U"Scene 12 \u3000", {10, 10}},
        {U"  Scene 1: kept whole  ", {2, 21}},
        {U"", {0, 0}},
    };
    core_tests::AnyWidth store;
    for (const auto& c : cases) {
        CAPTURE(c.text);
        for (int width : {1, 2, 4}) {
            if (width < core_tests::narrowest_width(c.text)) continue;
            CAPTURE(width);
            CHECK(text::without_heading(store.view(c.text, width)) == c.rest);
        }
    }
}
