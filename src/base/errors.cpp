/*
 * Words a failed command's status as the exception's message.
 */
#include "base/errors.h"

#include <fmt/format.h>

namespace zc {

namespace {

std::string describe(int status, const std::string& cmdline) {
  // A negative status holds a negated signal number: -9 reads "signal 9".
  if (status < 0) return fmt::format("Command '{}' died with signal {}.", cmdline, -status);
  return fmt::format("Command '{}' returned non-zero exit status {}.", cmdline, status);
}

}  // namespace

// The base is built first, so describe reads cmdline_ before the move empties it.
EngineProcessError::EngineProcessError(int status_, std::string cmdline_, std::string stderr_)
    : std::runtime_error(describe(status_, cmdline_)),
      status(status_),
      cmdline(std::move(cmdline_)),
      stderr_bytes(std::move(stderr_)) {}

}  // namespace zc
