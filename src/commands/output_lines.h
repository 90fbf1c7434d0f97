// Lines of a captured engine answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// The non-empty lines of `text`, without their line ends ("\n" or "\r\n").
std::vector<std::string> non_empty_lines(std::string_view text);

}  // namespace zc
