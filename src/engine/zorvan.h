// The engine runner: the only place that starts engine processes.
//
// Three call styles: captured (`output`: stdout collected, a non-zero exit is an
// EngineProcessError), streamed (`run`: output to the user, directly or line by
// line behind a prefix; yields the exit status, or nothing in a dry run) and
// replacing (`exec`: the process becomes the engine). Captured and streamed
// calls take a slot of the semaphore for as long as their process lives. An
// engine program that cannot be started throws StartError from all three.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/primitives.h"
#include "async/task.h"
#include "engine/call_kind.h"
#include "engine/child_process.h"
#include "engine/engine.h"

namespace zc {

// Yields the extra engine words for a subcommand (the project object's
// get_zorvan_args); it may throw ValueError for a text that cannot be split.
using ExtraArgs = std::function<std::vector<std::string>(const std::string& cmd)>;

class Zorvan : public Engine {
 public:
  // `term_grace_seconds`: how long a cancelled streamed call waits after
  // SIGTERM before it sends SIGKILL.
  Zorvan(ExtraArgs extra_args, std::string zorvan_path, bool dry_run, int64_t parallel,
         double term_grace_seconds = 10.0);

  // Captured call. In a dry run only queries run (call_kind); a call that
  // would change the engine is logged and yields empty output, and so does a
  // query about an object that the dry run only pretended to create. A
  // cancellation takes the process down (as a streamed call does) and then
  // ends the call cancelled.
  async::Task<std::string> output(std::vector<std::string> leading, std::string cmd = "",
                                  std::vector<std::string> cmd_args = {}) override;

  // Captured call that yields the exit status with both outputs instead of
  // failing on a non-zero one, for answers given by the status (`exists`, a
  // health check). A dry run treats it as `output` does; a call it only
  // pretends yields status 0 and no output. Cancellation as `output`.
  async::Task<Captured> capture(std::vector<std::string> leading, std::string cmd,
                                std::vector<std::string> cmd_args = {}) override;

  // Streamed call; a dry run only logs it. With a log_formatter, each line
  // of both pipes is written to stdout as "<prefix> <line>", and the call
  // returns only after both pipes ended (or 2 s after the exit when a
  // grandchild keeps one open). When cancelled while its process runs, it
  // sends SIGTERM, waits up to 10 s, then SIGKILL (at once on a second
  // cancellation), and yields the status it got.
  async::Task<std::optional<int>> run(std::vector<std::string> leading, std::string cmd,
                                      std::vector<std::string> cmd_args = {},
                                      std::optional<std::string> log_formatter = {}) override;

  // The engine's verdict on itself: its version probe, run beside the first
  // queries rather than before them. Until the verdict is in, streamed calls
  // and calls that change something wait for it, and captured queries run at
  // once but hand over their answer only after it, so a failed probe ends the
  // run before anything changed and before any other answer counted.
  void await_verdict_of(async::TaskHandle<void> probe);
  // Waits for the verdict (at once when there is none, as in a dry run);
  // rethrows the probe's failure.
  async::Task<void> verdict() override;
  // Ends a probe still under way (an interrupted run does not wait for an
  // engine that does not answer) and waits until its process is gone.
  async::Task<void> abandon_probe();

  // The run is being interrupted: from now on no call starts (each ends
  // cancelled at once), and a call whose process a cancellation stopped ends
  // cancelled instead of yielding the status it got, so that no step takes
  // that status for a failure of its own and goes on to its next call.
  void interrupt() { m_interrupted = true; }

  // Replacing call: returns only by throwing when the program cannot be
  // started. The caller awaits the verdict first.
  [[noreturn]] void exec(std::vector<std::string> leading, std::string cmd,
                         std::vector<std::string> cmd_args) override;

  // The engine argument list of one call: path, leading options, `cmd` (one
  // element, empty when none), the extra words for a non-empty `cmd`, then
  // `cmd_args`. Throws what the extra-argument source throws, and a
  // RuntimeError naming the container (or the subcommand) when the list, with
  // the environment, exceeds what the system lets one program receive.
  std::vector<std::string> build_argv(const std::vector<std::string>& leading,
                                      const std::string& cmd,
                                      const std::vector<std::string>& cmd_args) const;

  // A dry run hands each call it pretends that would change the engine (its
  // whole argument list) to `shown`, in the order the calls are made, so the
  // caller can show the plan.
  using PretendedCall = std::function<void(const std::vector<std::string>& argv)>;
  void show_pretended(PretendedCall shown) { m_show_pretended = std::move(shown); }

  // From now on a streamed call without a prefix collects both outputs and
  // hands them to `taken` with its status when its process is gone, instead
  // of letting the engine write to the user: for a caller that draws its own
  // account of the calls.
  using StreamedCall = std::function<void(const std::vector<std::string>& argv, int status,
                                          std::string_view out, std::string_view err)>;
  void capture_streams(StreamedCall taken) { m_capture_streams = std::move(taken); }

  const std::string& path() const { return m_path; }
  bool dry_run() const override { return m_dry_run; }
  // The slots of concurrent engine calls (--parallel): the one limit of a run.
  async::Semaphore& semaphore() { return m_semaphore; }

 private:
  async::Task<Captured> captured_call(std::vector<std::string> leading, std::string cmd,
                                      std::vector<std::string> cmd_args);
  // Throws Cancelled when the call's process ended of the run's interrupt
  // rather than of a fault of its own (see the definition).
  async::Task<void> settle_interrupt(const std::vector<std::string>& argv, int status,
                                     bool cancelled);

  // Whether a dry run answers this call without running it; remembers what
  // the call would have created.
  bool pretends(const std::string& cmd, const std::vector<std::string>& cmd_args);
  void show_if_change(const std::string& cmd, const std::vector<std::string>& cmd_args,
                      const std::vector<std::string>& argv) const;

  ExtraArgs m_extra_args;
  std::string m_path;
  bool m_dry_run;
  async::Semaphore m_semaphore;
  double m_term_grace_seconds;
  DryRunLedger m_pretended;
  bool m_interrupted = false;
  PretendedCall m_show_pretended;
  StreamedCall m_capture_streams;
  // The version probe until it has succeeded.
  async::TaskHandle<void> m_probe;
};

}  // namespace zc
