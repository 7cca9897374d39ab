// The Unicode facts the text core needs about characters beyond the 1-byte range, which it
// does not carry tables for. The core only declares them: the program that uses the core
// defines them, once, from the Unicode database it goes by (the extension from the
// interpreter's, so that the core sees characters exactly as str methods and `re` do).
// Characters below 256 never reach them: the core's own tables answer for those.
#pragma once

#include "text_view.hpp"

namespace text::unicode {

// Whitespace for str.split(), str.strip() and `\s` (what str.isspace() tells).
bool is_space(CodePoint c) noexcept;
// A decimal digit, for `\d` (str.isdecimal()).
bool is_decimal(CodePoint c) noexcept;
// Alphanumeric, for `\b` (str.isalnum()).
bool is_alnum(CodePoint c) noexcept;

}  // namespace text::unicode
