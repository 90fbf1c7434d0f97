// The program's own writes to standard output and standard error.
//
// Each call is one direct write(2) loop on the descriptor, never a buffered
// stream, so the program's text and the output of engine processes that share
// the descriptor appear in the order in which they were produced.
#pragma once

#include <string_view>

namespace zc {

// Writes all of `text` to `fd`, through interruptions and a descriptor that a
// child made non-blocking; stops quietly when the reader is gone, since
// nothing is left to tell it.
void write_all(int fd, std::string_view text);

void print_out(std::string_view text);
void print_err(std::string_view text);

}  // namespace zc
