// Small text helpers that several layers share.
#pragma once

#include <string>
#include <string_view>

namespace zc {

// Space, tab, line feed, carriage return, form feed or vertical tab: the
// white space of the C locale, whatever locale the process runs in.
bool is_space(char c);

// `text` without leading and trailing white space (is_space).
std::string_view strip(std::string_view text);

// `text` with ASCII letters in lower case; other bytes (UTF-8 included) as
// they are.
std::string lower(std::string_view text);

// Characters of UTF-8 `text` (bytes that do not continue a character), for
// the widths of columns.
size_t char_count(std::string_view text);

// The bytes of the control character that starts at `text[i]`: 1 for C0 and
// DEL, 2 for one of the C1 range in UTF-8, 0 for any other character. A
// terminal acts on these: they move the cursor, retitle the window, hide
// what follows.
size_t control_char_size(std::string_view text, size_t i);

// `text` as a terminal may show it, each control character written as \xNN
// (for C1, its second byte): for text from outside, such as an engine's
// labels, put in a table for a person to read.
std::string visible(std::string_view text);

}  // namespace zc
