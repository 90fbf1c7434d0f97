// POSIX shell word splitting and single-quote quoting, with no expansions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// Splits like a POSIX shell: unquoted white space separates words, single and
// double quotes group and are removed, a backslash outside quotes takes the next
// character literally (inside double quotes it escapes only '"' and '\'). "#"
// is an ordinary character. An unclosed quote or a trailing backslash throws
// ValueError ("No closing quotation" / "No escaped character").
std::vector<std::string> split_words(std::string_view text);

// Quotes one word so that a POSIX shell reads it back as exactly that word:
// words made only of letters, digits and @%+=:,./- stay as they are; others are
// wrapped in single quotes, an embedded single quote written as '"'"'.
std::string shell_quote(std::string_view word);

// As shell_quote, but on one line: a word holding a control character (a
// line break, a tab) is written $'...' with backslash escapes (\n, \t,
// \xNN, \\, \'), which bash, zsh, ksh and current POSIX shells read back.
std::string shell_quote_line(std::string_view word);

}  // namespace zc
