// The program's own writes to standard output and standard error.
//
// Each call is one direct write(2) loop on the descriptor, never a buffered
// stream, so the program's text and the output of engine processes that share
// the descriptor appear in the order in which they were produced.
#pragma once

#include <string_view>

namespace zc {

void print_out(std::string_view text);
void print_err(std::string_view text);

}  // namespace zc
