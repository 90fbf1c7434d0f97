// Lines of a text: help texts, dotenv files and the engine's answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// The lines of `text`, split at '\n' and without it. A last line without a
// line end counts; a text that ends with '\n' has no empty line after it.
// The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The non-empty lines of `text`, without their line ends ("\n" or "\r\n").
std::vector<std::string> non_empty_lines(std::string_view text);

}  // namespace zc
