// Whole-file reads for the project's input files.
#pragma once

#include <string>

namespace zc {

// The bytes of the file at `path`. Throws RuntimeError
// "cannot read <path>: <reason>" when it cannot be opened or read.
std::string read_file(const std::string& path);

// The bytes left on an open descriptor (standard input for a compose file
// named "-"). `name` is what the error message calls it.
std::string read_fd(int fd, const std::string& name);

}  // namespace zc
