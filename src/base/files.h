// Whole-file reads for the project's input files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zc {

// No input file of the tool may be larger: reading stays bounded whatever a
// path names.
constexpr size_t k_max_input_bytes = size_t{64} << 20;

// The bytes of the regular file at `path`. Throws RuntimeError
// "cannot read <path>: <reason>" when it cannot be opened or read, with the
// reason "not a regular file" for anything else (a directory, a FIFO, a
// device) and "larger than 64 MiB" beyond k_max_input_bytes. `sized`, when
// given, learns the file's size before memory for its bytes is taken.
std::string read_file(const std::string& path, const std::function<void(size_t bytes)>& sized = {});

// The bytes left on an open descriptor (standard input for a compose file
// named "-"), at most k_max_input_bytes. `name` is what the error message
// calls it.
std::string read_fd(int fd, const std::string& name);

// Writes all of `text` to the file open on `fd`, going on after partial
// writes and interruptions. Yields 0, or the errno of the write that failed,
// for the caller to name the file in its message.
int write_whole(int fd, std::string_view text);

}  // namespace zc
