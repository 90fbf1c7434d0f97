// The engine runner: the only place that starts engine processes.
//
// Three call styles: captured (`output`: stdout collected, a non-zero exit is an
// EngineProcessError), streamed (`run`: output to the user, directly or line by
// line behind a prefix; yields the exit status, or nothing in a dry run) and
// replacing (`exec`: the process becomes the engine). Captured and streamed
// calls take a slot of the semaphore for as long as their process lives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/primitives.h"
#include "async/task.h"

namespace zc {

// Yields the extra engine words for a subcommand (the project object's
// get_zorvan_args); it may throw ValueError for a text that cannot be split.
using ExtraArgs = std::function<std::vector<std::string>(const std::string& cmd)>;

class Zorvan {
 public:
  Zorvan(ExtraArgs extra_args, std::string zorvan_path, bool dry_run, int64_t parallel);

  // Captured call. Runs for real in a dry run too.
  async::Task<std::string> output(std::vector<std::string> leading, std::string cmd = "",
                                  std::vector<std::string> cmd_args = {});

  // Streamed call. With a log_formatter, each line of both pipes is written to
  // stdout as "<prefix> <line>". When cancelled while its process runs, it sends
  // SIGTERM, waits up to 10 s, then SIGKILL, and yields the status it got.
  async::Task<std::optional<int>> run(std::vector<std::string> leading, std::string cmd,
                                      std::vector<std::string> cmd_args = {},
                                      std::optional<std::string> log_formatter = {});

  // Replacing call: returns only by throwing when the program cannot be started.
  [[noreturn]] void exec(std::vector<std::string> leading, std::string cmd,
                         std::vector<std::string> cmd_args);

  // Names of the engine's volumes labelled with the project `proj`.
  async::Task<std::vector<std::string>> volume_ls(std::string proj);

  // The engine argument list of one call.
  std::vector<std::string> build_argv(const std::vector<std::string>& leading,
                                      const std::string& cmd,
                                      const std::vector<std::string>& cmd_args) const;

  const std::string& path() const { return m_path; }
  bool dry_run() const { return m_dry_run; }
  async::Semaphore& semaphore() { return m_semaphore; }

 private:
  ExtraArgs m_extra_args;
  std::string m_path;
  bool m_dry_run;
  async::Semaphore m_semaphore;
};

}  // namespace zc
