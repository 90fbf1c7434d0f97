// How engine argument lists appear in log records and error messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// A text as a quoted literal: single quotes, or double quotes when it holds a
// single quote and no double quote; backslashes, control characters and a
// single quote inside single quotes are escaped ("\n", "\t", "\r", "\xNN").
std::string quoted_literal(std::string_view text);

// ['zorvan', '--version', ''] : the captured-call log form.
std::string bracketed_form(const std::vector<std::string>& argv);

// The elements joined by single blanks, without quoting.
std::string blank_joined(const std::vector<std::string>& argv);

}  // namespace zc
