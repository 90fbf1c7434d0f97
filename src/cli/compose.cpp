#include "cli/compose.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/output.h"
#include "base/shell_words.h"
#include "base/text.h"
#include "cli/global_options.h"
#include "cli/progress_display.h"
#include "cli/registry.h"
#include "commands/progress.h"
#include "engine/child_process.h"
#include "engine/zorvan.h"

namespace zc {

ZorvanCompose::ZorvanCompose() { commands = command_registry(); }

// Here, where the runner is a complete type.
ZorvanCompose::~ZorvanCompose() = default;

CommandContext ZorvanCompose::context() const {
  return {project,
          *zorvan,
          global,
          commands,
          program_path,
          m_shown_yaml_kept ? &m_shown_yaml : nullptr,
          m_defined_profiles_kept ? &m_defined_profiles : nullptr,
          m_given_directory};
}

const CommandRow* ZorvanCompose::find_command(std::string_view name) const {
  for (const auto& row : commands)
    if (row.name == name) return &row;
  return nullptr;
}

namespace {

// The path as given when it names an executable regular file, made real.
std::optional<std::string> executable_real_path(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return std::nullopt;
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

std::string last_word(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_space(text[start - 1])) --start;
  return std::string(text.substr(start, end - start));
}

// Loading is part of the work an interrupt ends: a signal that comes while
// the files are read is seen once they are, and no engine call starts.
async::Task<std::optional<int>> load_and_handle(ZorvanCompose& compose, const CommandRow& entry,
                                                const Options& args) {
  if (const ProjectUse use = entry.project_use(args); use != ProjectUse::none)
    compose.parse_compose_file(use, entry, args);
  const CommandContext context = compose.context();
  co_return co_await entry.handler(context, args);
}

std::string signal_name(int signum) {
  switch (signum) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signum);
  }
}

// Asks the engine for its version. A failure drops what the run wrote
// meanwhile, so the user sees only why the engine cannot be used.
async::Task<void> probe_version(ZorvanCompose& compose) {
  std::string version;
  try {
    std::vector<std::string> leading{"--version"};
    version = last_word(co_await compose.zorvan->output(std::move(leading), "", {}));
  } catch (const EngineProcessError&) {
    version.clear();
  } catch (const StartError&) {
    // Its message ends the run, written by main after everything else.
    mute_output();
    throw;
  }
  if (version.empty()) {
    discard_output();
    log_critical("it seems that you do not have `zorvan` installed");
    mute_output();
    throw ExitRequest{1};
  }
  compose.zorvan_version = version;
  release_output([&version] { log_info("using zorvan version: {}", version); });
}

// How this run shows its steps: `automatic` settled by standard error; a
// command without such steps always as plain.
ProgressMode progress_mode(const GlobalOptions& global, const CommandRow& entry) {
  if (entry.progress != ProgressUse::steps) return ProgressMode::plain;
  const ProgressMode mode = progress_mode_named(global.progress).value_or(ProgressMode::plain);
  if (mode != ProgressMode::automatic) return mode;
  return ::isatty(STDERR_FILENO) ? ProgressMode::tty : ProgressMode::plain;
}

// A pretended call as one line that a shell runs as the same call.
std::string dry_run_line(const std::vector<std::string>& argv) {
  std::string line = "DRY-RUN:";
  for (const auto& word : argv) {
    line += ' ';
    line += shell_quote_line(word);
  }
  line += '\n';
  return line;
}

}  // namespace

async::Task<int> ZorvanCompose::run(std::vector<std::string> argv) {
  const Options args = parse_global_args(argv, commands, global);
  const std::string& command = global.command;
  const CommandRow* entry = find_command(command);
  // A command that never starts an engine process has no use for the engine:
  // neither its path nor its version is checked.
  const bool calls_engine = entry->engine == EngineUse::calls;

  std::string path = global.zorvan_path;
  const bool dry_run = global.dry_run;
  // The default is left to the search path when a process starts; anything
  // else is a file path, checked now so a typo is not reported as a missing engine.
  if (calls_engine && path != "zorvan") {
    if (auto real = executable_real_path(path)) {
      path = *real;
    } else if (!dry_run) {
      log_critical("Binary {} has not been found.", path);
      throw ExitRequest{1};
    }
  }
  auto runner =
      std::make_unique<Zorvan>([this](const std::string& cmd) { return global.engine_words(cmd); },
                               path, dry_run, global.parallel);
  Zorvan& real = *runner;
  zorvan = std::move(runner);

  const ProgressMode progress = calls_engine ? progress_mode(global, *entry) : ProgressMode::plain;
  // Destroyed on every way out of this function, so the cursor and the log
  // are the terminal's again before the run's last words.
  std::optional<ProgressDisplay> display;
  std::optional<ProgressScope> reporting;
  if (progress == ProgressMode::tty) {
    display.emplace(STDERR_FILENO, dry_run);
    reporting.emplace(*display);
    real.capture_streams(
        [&display](const std::vector<std::string>& argv, int status, std::string_view,
                   std::string_view err) { display->engine_output(argv, status, err); });
  } else if (progress == ProgressMode::quiet) {
    real.capture_streams([](const std::vector<std::string>&, int, std::string_view,
                            std::string_view err) { print_err(err); });
  }
  // The verbose log already names every call.
  if (dry_run && progress == ProgressMode::plain && !global.verbose)
    real.show_pretended(
        [](const std::vector<std::string>& argv) { print_err(dry_run_line(argv)); });

  if (calls_engine && !dry_run) {
    // The probe runs beside loading and the command's first queries; the
    // runner holds back everything that changes the engine until it is in.
    auto probe = async::spawn(probe_version(*this), "probe");
    real.await_verdict_of(probe);
    // One turn of the loop, so that the probe's process is under way while
    // the project loads; what the run writes from then on waits for it.
    co_await async::sleep(0);
    if (!probe.done()) hold_output();
  }

  std::optional<int> status;
  std::exception_ptr failure;
  std::optional<async::Interrupted> interrupted;
  try {
    if (calls_engine) {
      // A signal ends the command's engine processes (the stop sequence of
      // a cancelled call) and removes its temporary files before the tool
      // ends; no new engine call starts once it came.
      const std::function<void(int)> stop_calls = [&real](int) { real.interrupt(); };
      status = co_await async::interruptible(load_and_handle(*this, *entry, args), stop_calls);
    } else {
      status = co_await load_and_handle(*this, *entry, args);
    }
  } catch (const async::Cancelled&) {
    throw;
  } catch (const async::Interrupted& e) {
    interrupted = e;
  } catch (...) {
    failure = std::current_exception();
  }
  reporting.reset();
  if (display) {
    display.reset();
    // Whatever the engine still says goes to the terminal as it is.
    real.capture_streams([](const std::vector<std::string>&, int, std::string_view,
                            std::string_view err) { print_err(err); });
  }
  if (interrupted) {
    // The user wants out: an engine that is slow to answer its probe must
    // not hold the run, and what the run wrote says how far it got.
    co_await real.abandon_probe();
    release_output();
    log_error("{} interrupted by {}", command, signal_name(interrupted->signum));
    throw ExitRequest{128 + interrupted->signum};
  }
  // An unusable engine is the one failure to report, whatever went on beside
  // its probe; a command that made no engine call still needs its verdict.
  co_await zorvan->verdict();
  if (failure) std::rethrow_exception(failure);
  co_return status.value_or(0);
}

}  // namespace zc
