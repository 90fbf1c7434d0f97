// The engine as the command handlers see it: the three call styles, the dry
// run and the engine's verdict on itself. Zorvan (engine/zorvan.h) is the
// real one, which starts engine processes; the unit tests of the handlers
// pass an in-process fake that records each argument list and replies from
// a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "async/primitives.h"
#include "async/task.h"

namespace zc {

class Engine {
 public:
  virtual ~Engine() = default;

  // The answer of a captured call: its exit status with both outputs.
  struct Captured {
    int status;
    std::string out;
    std::string err;
    std::string cmdline;  // for messages
  };

  // Captured call: yields stdout; a non-zero exit is an EngineProcessError.
  virtual async::Task<std::string> output(std::vector<std::string> leading, std::string cmd = "",
                                          std::vector<std::string> cmd_args = {}) = 0;

  // Captured call that yields the exit status with both outputs instead of
  // failing on a non-zero one, for answers given by the status.
  virtual async::Task<Captured> capture(std::vector<std::string> leading, std::string cmd,
                                        std::vector<std::string> cmd_args = {}) = 0;

  // Streamed call: output to the user, directly or line by line behind
  // `log_formatter`; yields the exit status, or nothing in a dry run.
  virtual async::Task<std::optional<int>> run(std::vector<std::string> leading, std::string cmd,
                                              std::vector<std::string> cmd_args = {},
                                              std::optional<std::string> log_formatter = {}) = 0;

  // Replacing call: returns only by throwing when the program cannot be
  // started. The caller awaits the verdict first.
  [[noreturn]] virtual void exec(std::vector<std::string> leading, std::string cmd,
                                 std::vector<std::string> cmd_args) = 0;

  // Waits for the engine's verdict on itself (at once when there is none);
  // rethrows its failure.
  virtual async::Task<void> verdict() = 0;

  virtual bool dry_run() const = 0;
};

}  // namespace zc
