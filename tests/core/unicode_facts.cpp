// The Unicode facts the core asks its user for, from a table of real characters: all the
// whitespace beyond U+00FF, and a few blocks of decimal digits and of letters, among them
// characters of 2 and of 4 bytes. A character outside the blocks is neither digit nor letter
// here; the tests use only characters the table knows.
#include <initializer_list>
#include <utility>

#include "storyboard/text/unicode_facts.hpp"

namespace text::unicode {

namespace {

bool in_blocks(CodePoint c, std::initializer_list<std::pair<CodePoint, CodePoint>> blocks) {
    for (auto [first, last] : blocks) {
        if (c >= first && c <= last) return true;
    }
    return false;
}

}  // namespace

bool is_space(CodePoint c) noexcept {
    return in_blocks(c, {{0x1680, 0x1680},
                         {0x2000, 0x200A},
                         {0x2028, 0x2029},
                         {0x202F, 0x202F},
                         {0x205F, 0x205F},
                         {0x3000, 0x3000}});
}

bool is_decimal(CodePoint c) noexcept {
    // Arabic-Indic, Devanagari, fullwidth and mathematical bold digits.
    return in_blocks(c, {{0x0660, 0x0669}, {0x0966, 0x096F}, {0xFF10, 0xFF19}, {0x1D7CE, 0x1D7FF}});
}

bool is_alnum(CodePoint c) noexcept {
    // Latin Extended-A, Greek and Cyrillic letters, CJK ideographs, Deseret.
    return is_decimal(c) || in_blocks(c, {{0x0100, 0x017F},
                                          {0x0391, 0x03A1},
                                          {0x03A3, 0x03C9},
                                          {0x0410, 0x044F},
                                          {0x4E00, 0x9FFF},
                                          {0x10400, 0x1044F}});
}

}  // namespace text::unicode
