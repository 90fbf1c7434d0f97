// Whole-file reads for the project's input files.
#pragma once

#include <string>

namespace zc {

// The bytes of the file at `path`. Throws RuntimeError
// "cannot read <path>: <reason>" when it cannot be opened or read.
std::string read_file(const std::string& path);

}  // namespace zc
