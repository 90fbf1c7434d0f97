#include "engine/zorvan.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/log.h"
#include "engine/call_kind.h"
#include "engine/command_line_text.h"
#include "engine/line_forwarder.h"
#include "engine/pipe_reader.h"

extern char** environ;

namespace zc {

namespace {

// How long a pipe may stay open after its process exited: a grandchild that
// inherited it (a daemon the engine left behind) must not hold the call.
constexpr double k_pipe_grace_seconds = 2.0;

// How long a call whose process a terminal's signal ended waits for this
// program's own copy of that signal (see Zorvan::settle_interrupt).
constexpr double k_own_signal_wait_seconds = 0.5;
constexpr double k_own_signal_poll_seconds = 0.01;

// Linux refuses a single argument longer than this (MAX_ARG_STRLEN), whatever
// room the whole list has left.
constexpr size_t k_max_one_argument = 32 * 4096;

size_t environment_bytes() {
  size_t bytes = sizeof(char*);
  for (char** e = environ; *e; ++e) bytes += std::strlen(*e) + 1 + sizeof(char*);
  return bytes;
}

// What the argument list is about, for the error: the container a call names,
// else the subcommand.
std::string call_subject(const std::vector<std::string>& argv) {
  for (const auto& a : argv)
    if (a.starts_with("--name=")) return "container " + a.substr(7);
  return "`" + argv[0] + (argv.size() > 1 ? " " + argv[1] : "") + "`";
}

// The spawn would fail with E2BIG deep inside the child; the limit is known
// here, so the failure can say which call broke it. Arguments and the
// environment share the system's limit.
void check_argument_size(const std::vector<std::string>& argv) {
  const long arg_max = ::sysconf(_SC_ARG_MAX);
  const size_t env = environment_bytes();
  const size_t limit = arg_max > 0 && static_cast<size_t>(arg_max) > env ? arg_max - env : 0;
  size_t total = sizeof(char*);
  for (const auto& a : argv) {
    if (a.size() + 1 > k_max_one_argument)
      throw RuntimeError(fmt::format(
          "engine call for {} is too long: one argument has {} bytes, the system allows {}",
          call_subject(argv), a.size() + 1, k_max_one_argument));
    total += a.size() + 1 + sizeof(char*);
  }
  if (arg_max > 0 && total > limit)
    throw RuntimeError(fmt::format(
        "engine call for {} is too long: its arguments take {} bytes, the system allows {} "
        "beside the environment",
        call_subject(argv), total, limit));
}

// Death by one of the signals a terminal sends its whole foreground group
// (Ctrl-C, a hang-up) or a service manager its whole unit. Only death by the
// signal itself: an exit status of 128 + signal is also what an attached
// call hands on from a container its stop ended.
bool ended_by_group_signal(int status) {
  for (int sig : {SIGINT, SIGHUP, SIGTERM})
    if (status == -sig) return true;
  return false;
}

void flush_program_stdout() {
  // The engine writes to the same descriptor; what this program buffered
  // must come first.
  std::fflush(stdout);
}

// Waits for the exit of a process that we are asked to stop. SIGTERM lets
// the engine stop its container cleanly; SIGKILL only for a process still
// alive after the grace (the pid is ours until we reap it, so it cannot be
// another process); a second cancellation means the user will not wait.
async::Task<int> terminate(ChildProcess& child, double grace_seconds) {
  log_info("Sending termination signal");
  child.send_signal(SIGTERM);
  try {
    co_return co_await async::with_timeout(child.wait_exit(), grace_seconds);
  } catch (const async::TimeoutError&) {
    log_warning("container did not shut down after {:g} seconds, killing", grace_seconds);
  } catch (const async::Cancelled&) {
    if (child.exited()) co_return child.status();
  }
  child.send_signal(SIGKILL);
  // No limit: SIGKILL cannot be refused, and leaving before the exit would
  // leave the process behind the tool.
  for (;;) {
    try {
      co_return co_await child.wait_exit();
    } catch (const async::Cancelled&) {
      if (child.exited()) co_return child.status();
    }
  }
}

// Awaits the exit. Yields the status and whether a cancellation arrived
// (and was answered by terminating the process).
struct ExitOutcome {
  int status;
  bool cancelled;
};

async::Task<ExitOutcome> await_exit(ChildProcess& child, double grace_seconds) {
  ExitOutcome outcome{0, false};
  try {
    outcome.status = co_await child.wait_exit();
    co_return outcome;
  } catch (const async::Cancelled&) {
    outcome.cancelled = true;
  }
  if (child.exited()) {
    outcome.status = child.status();
  } else {
    outcome.status = co_await terminate(child, grace_seconds);
  }
  co_return outcome;
}

async::Task<void> wait_both_ends(PipeReader& a, PipeReader& b) {
  co_await a.wait_end();
  co_await b.wait_end();
}

// Reads both pipes of an exited process to their end, for at most the pipe
// grace. Yields whether a cancellation arrived meanwhile; what the pipes hold
// is read either way.
async::Task<bool> finish_pipes(PipeReader& a, PipeReader& b) {
  bool cancelled = false;
  if (!a.at_end() || !b.at_end()) {
    try {
      co_await async::with_timeout(wait_both_ends(a, b), k_pipe_grace_seconds);
    } catch (const async::TimeoutError&) {
    } catch (const async::Cancelled&) {
      cancelled = true;
    }
  }
  a.drain_and_close();
  b.drain_and_close();
  co_return cancelled;
}

}  // namespace

Zorvan::Zorvan(ExtraArgs extra_args, std::string zorvan_path, bool dry_run, int64_t parallel,
               double term_grace_seconds)
    : m_extra_args(std::move(extra_args)),
      m_path(std::move(zorvan_path)),
      m_dry_run(dry_run),
      m_semaphore(parallel),
      m_term_grace_seconds(term_grace_seconds) {}

std::vector<std::string> Zorvan::build_argv(const std::vector<std::string>& leading,
                                            const std::string& cmd,
                                            const std::vector<std::string>& cmd_args) const {
  std::vector<std::string> argv;
  argv.reserve(2 + leading.size() + cmd_args.size());
  argv.push_back(m_path);
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.push_back(cmd);
  if (!cmd.empty() && m_extra_args) {
    auto extra = m_extra_args(cmd);
    argv.insert(argv.end(), std::make_move_iterator(extra.begin()),
                std::make_move_iterator(extra.end()));
  }
  argv.insert(argv.end(), cmd_args.begin(), cmd_args.end());
  check_argument_size(argv);
  return argv;
}

bool Zorvan::pretends(const std::string& cmd, const std::vector<std::string>& cmd_args) {
  return m_dry_run && m_pretended.pretends(cmd, cmd_args);
}

void Zorvan::show_if_change(const std::string& cmd, const std::vector<std::string>& cmd_args,
                            const std::vector<std::string>& argv) const {
  if (m_show_pretended && call_kind(cmd, cmd_args) == CallKind::Change) m_show_pretended(argv);
}

async::Task<std::string> Zorvan::output(std::vector<std::string> leading, std::string cmd,
                                        std::vector<std::string> cmd_args) {
  Captured got = co_await capture(std::move(leading), std::move(cmd), std::move(cmd_args));
  if (got.status != 0)
    throw EngineProcessError(got.status, std::move(got.cmdline), std::move(got.err));
  co_return std::move(got.out);
}

void Zorvan::await_verdict_of(async::TaskHandle<void> probe) { m_probe = std::move(probe); }

async::Task<void> Zorvan::verdict() {
  // The probe's own call does not wait for itself.
  if (!m_probe.valid() || m_probe.fiber().get() == async::current_fiber()) co_return;
  // A copy: another waiter may clear the member while this one waits.
  async::TaskHandle<void> probe = m_probe;
  co_await probe.join();
  m_probe = {};
}

async::Task<void> Zorvan::abandon_probe() {
  if (!m_probe.valid() || m_probe.done()) co_return;
  async::TaskHandle<void> probe = m_probe;
  probe.cancel("interrupted");
  try {
    co_await probe.join();
  } catch (const async::Cancelled&) {
    if (!probe.cancelled()) throw;
  } catch (...) {
  }
}

async::Task<Zorvan::Captured> Zorvan::capture(std::vector<std::string> leading, std::string cmd,
                                              std::vector<std::string> cmd_args) {
  if (!m_probe.valid())
    co_return co_await captured_call(std::move(leading), std::move(cmd), std::move(cmd_args));
  if (call_kind(cmd, cmd_args) == CallKind::Change) {
    co_await verdict();
    co_return co_await captured_call(std::move(leading), std::move(cmd), std::move(cmd_args));
  }
  // A query changes nothing, so it may run beside the probe; its answer, or
  // its failure, counts only once the engine is known to be usable.
  std::optional<Captured> got;
  std::exception_ptr failure;
  try {
    got = co_await captured_call(std::move(leading), std::move(cmd), std::move(cmd_args));
  } catch (const async::Cancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await verdict();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*got);
}

async::Task<Zorvan::Captured> Zorvan::captured_call(std::vector<std::string> leading,
                                                    std::string cmd,
                                                    std::vector<std::string> cmd_args) {
  co_await m_semaphore.acquire();
  async::SemaphoreSlot slot(m_semaphore);
  if (m_interrupted) throw async::Cancelled{"interrupted"};
  auto argv = build_argv(leading, cmd, cmd_args);
  log_info("{}", bracketed_form(argv));
  // What the dry run pretended to create exists as far as its queries go.
  if (pretends(cmd, cmd_args)) {
    show_if_change(cmd, cmd_args, argv);
    co_return Captured{0, {}, {}, blank_joined(argv)};
  }
  ChildProcess child(argv, ChildProcess::Streams::Pipes);
  std::string out;
  std::string err;
  PipeReader out_reader(child.take_stdout_fd(), [&out](std::string_view b) { out += b; });
  PipeReader err_reader(child.take_stderr_fd(), [&err](std::string_view b) { err += b; });
  auto exit = co_await await_exit(child, m_term_grace_seconds);
  bool cancelled = co_await finish_pipes(out_reader, err_reader);
  // A captured call has no use for its result once cancelled; the process
  // is gone by now either way.
  if (exit.cancelled || cancelled) throw async::Cancelled{"engine call cancelled"};
  co_await settle_interrupt(argv, exit.status, false);
  co_return Captured{exit.status, std::move(out), std::move(err), blank_joined(argv)};
}

async::Task<std::optional<int>> Zorvan::run(std::vector<std::string> leading, std::string cmd,
                                            std::vector<std::string> cmd_args,
                                            std::optional<std::string> log_formatter) {
  // Its output goes to the user, who must see nothing before the verdict.
  co_await verdict();
  co_await m_semaphore.acquire();
  async::SemaphoreSlot slot(m_semaphore);
  if (m_interrupted) throw async::Cancelled{"interrupted"};
  auto argv = build_argv(leading, cmd, cmd_args);
  log_info("{}", blank_joined(argv));
  // Streamed calls hand their output to the user, so a dry run runs none of
  // them, queries included.
  if (m_dry_run) {
    pretends(cmd, cmd_args);
    show_if_change(cmd, cmd_args, argv);
    co_return std::nullopt;
  }
  flush_program_stdout();
  ExitOutcome exit{0, false};
  if (!log_formatter && m_capture_streams) {
    ChildProcess child(argv, ChildProcess::Streams::Pipes);
    std::string out;
    std::string err;
    PipeReader out_reader(child.take_stdout_fd(), [&out](std::string_view b) { out += b; });
    PipeReader err_reader(child.take_stderr_fd(), [&err](std::string_view b) { err += b; });
    exit = co_await await_exit(child, m_term_grace_seconds);
    co_await finish_pipes(out_reader, err_reader);
    m_capture_streams(argv, exit.status, out, err);
  } else if (!log_formatter) {
    ChildProcess child(argv, ChildProcess::Streams::Inherit);
    exit = co_await await_exit(child, m_term_grace_seconds);
  } else {
    ChildProcess child(argv, ChildProcess::Streams::Pipes);
    LineForwarder out_lines(*log_formatter, STDOUT_FILENO);
    LineForwarder err_lines(*log_formatter, STDOUT_FILENO);
    PipeReader out_reader(child.take_stdout_fd(),
                          [&out_lines](std::string_view b) { out_lines.feed(b); });
    PipeReader err_reader(child.take_stderr_fd(),
                          [&err_lines](std::string_view b) { err_lines.feed(b); });
    exit = co_await await_exit(child, m_term_grace_seconds);
    // Once the process is gone the call's result is settled; a cancellation
    // now only cuts the wait for the pipes short, and finish_pipes still
    // forwards everything they hold.
    co_await finish_pipes(out_reader, err_reader);
    out_lines.finish();
    err_lines.finish();
  }
  log_info("exit code: {}", exit.status);
  co_await settle_interrupt(argv, exit.status, exit.cancelled);
  co_return exit.status;
}

// A terminal's Ctrl-C reaches the engine processes as well as this program,
// and the kernel may report a process's end before this program has handled
// its own copy of the signal. The interrupt is what the user is told, once,
// not each call's status: a call that ended of such a signal waits a moment
// for this program's own, and once the run is interrupted a call that failed
// most likely failed of the interrupt itself. A process that the signal
// reached alone (someone killed it) still fails its call, only later.
async::Task<void> Zorvan::settle_interrupt(const std::vector<std::string>& argv, int status,
                                           bool cancelled) {
  if (!m_interrupted && !cancelled && ended_by_group_signal(status)) {
    log_info("{} ended of a signal: waiting for this run's own", call_subject(argv));
    for (double waited = 0; !m_interrupted && waited < k_own_signal_wait_seconds;
         waited += k_own_signal_poll_seconds)
      co_await async::sleep(k_own_signal_poll_seconds);
  }
  if (m_interrupted && (cancelled || status != 0)) throw async::Cancelled{"interrupted"};
}

void Zorvan::exec(std::vector<std::string> leading, std::string cmd,
                  std::vector<std::string> cmd_args) {
  auto argv = build_argv(leading, cmd, cmd_args);
  log_info("{}", blank_joined(argv));
  flush_program_stdout();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Ignored signals stay ignored across exec, and the mask is inherited: the
  // engine must start with the defaults whatever this program set up.
  constexpr std::array k_signals{SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};
  std::array<struct sigaction, k_signals.size()> saved{};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (size_t i = 0; i < k_signals.size(); ++i) sigaction(k_signals[i], &dfl, &saved[i]);
  sigset_t empty, saved_mask;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, &saved_mask);
  ::execvp(args[0], args.data());
  int error_number = errno;
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  for (size_t i = 0; i < k_signals.size(); ++i) sigaction(k_signals[i], &saved[i], nullptr);
  throw StartError(error_number, argv[0]);
}

}  // namespace zc
