// The program's own writes to standard output and standard error.
//
// Each call is one direct write(2) loop on the descriptor, never a buffered
// stream, so the program's text and the output of engine processes that share
// the descriptor appear in the order in which they were produced.
#pragma once

#include <functional>
#include <string_view>

namespace zc {

// Writes all of `text` to `fd` at once, never held: through interruptions
// and a descriptor that a child made non-blocking; stops quietly when the
// reader is gone, since nothing is left to tell it. Any other failure on
// standard output is kept for standard_output_error.
void write_all(int fd, std::string_view text);

// The error number of the first write to standard output that failed for a
// reason other than a gone reader, 0 when none did.
int standard_output_error();

void print_out(std::string_view text);
void print_err(std::string_view text);

// Until the engine has answered its version probe the program's own text is
// held back: a run that ends on an unusable engine must show that failure
// and nothing of the work that went on beside the probe.
void hold_output();
// Writes what was held, in order, after what `first` writes; from then on
// writes go out directly.
void release_output(const std::function<void()>& first = {});
// Drops what was held; from then on writes go out directly.
void discard_output();
// Drops what was held and everything written from now on.
void mute_output();

}  // namespace zc
