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

}  // namespace zc
