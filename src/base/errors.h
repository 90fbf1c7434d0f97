// Failures are exceptions that carry their exact message; main is the one place
// that prints them and picks the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace zc {

// Bad compose content.
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An inconsistent project (external volume missing, name normalized to empty...).
struct RuntimeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value of the wrong kind where the program needs another.
struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A captured engine call whose process exited with a non-zero status.
struct EngineProcessError : std::runtime_error {
  EngineProcessError(int status, std::string cmdline, std::string stderr_bytes);
  int status;
  std::string cmdline;
  std::string stderr_bytes;
};

// Ending the run with a status. Not a std::exception, so that generic handlers
// never swallow it; it unwinds to main, which lets pending tasks be cancelled and
// child processes be terminated before the process exits.
struct ExitRequest {
  int status;
};

}  // namespace zc
