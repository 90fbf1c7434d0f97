// up: build, recreate when the configuration changed, create, then follow the
// containers attached or leave them running.
#include "commands/up.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/shell_words.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
#include "commands/output_lines.h"
#include "engine/zorvan.h"
#include "model/deps.h"
#include "translate/container_args.h"

namespace zc {

namespace {

using AttachTask = async::TaskHandle<std::optional<int>>;

// The attach tasks not yet seen to finish. The wait loop replaces the list
// after every wait; the signal hooks, which outlive compose_up, read it.
struct AttachSet {
  std::vector<AttachTask> pending;
};

size_t char_count(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// An empty colour gives the monochrome prefix: no escape sequence at all.
std::string log_prefix(const std::string& color, const std::string& service, size_t width) {
  std::string prefix = color + "[" + service + "]" + std::string(width - char_count(service) + 1, ' ') + "|";
  return color.empty() ? prefix : prefix + "\x1b[0m";
}

// Colour unless asked not to: --no-ansi, up's --no-color, or a non-empty
// NO_COLOR as the convention across terminal programs has it.
bool monochrome(const Options& args) {
  const char* no_color = std::getenv("NO_COLOR");
  return opt_bool(args, "no_ansi") || opt_bool(args, "no_color") || (no_color && *no_color);
}

const std::string& service_of(const Map& cnt) { return cnt.find("_service")->as_str(); }
const std::string& name_of(const Map& cnt) { return cnt.find("name")->as_str(); }

async::Task<bool> config_changed(ZorvanCompose& compose) {
  std::string hashes = co_await compose.zorvan->output(
      {}, "ps",
      engine_args("--filter", "label=io.zorvan.compose.project=" + compose.project_name, "-a",
                  "--format", R"({{ index .Labels "io.zorvan.compose.config-hash"}})"));
  for (const auto& hash : non_empty_lines(hashes))
    if (hash != compose.yaml_hash) co_return true;
  co_return false;
}

async::Task<int> follow(ZorvanCompose& compose, Options& args, const NameSet& excluded) {
  std::optional<std::string> exit_code_from = opt_str(args, "exit_code_from");
  if (exit_code_from) args.set("abort_on_container_exit", true);
  bool abort = opt_bool(args, "abort_on_container_exit");

  size_t width = 0;
  for (const auto& cnt : compose.containers) width = std::max(width, char_count(service_of(cnt)));

  auto attached = std::make_shared<AttachSet>();
  // SIGTERM and SIGHUP (a closed terminal, a service manager stopping us) must
  // not leave the engine processes behind either; all three end the attach
  // tasks, which stop their processes.
  for (int signum : {SIGINT, SIGTERM, SIGHUP}) {
    async::on_signal(signum, [attached] {
      for (auto& t : attached->pending)
        if (!t.done()) t.cancel("User exit");
    });
  }

  const auto& colors = compose.console_colors;
  const bool plain = monochrome(args);
  for (size_t i = 0; i < compose.containers.size(); ++i) {
    const Map& cnt = compose.containers[i];
    const std::string& name = name_of(cnt);
    if (excluded.contains(service_of(cnt))) {
      log_debug("** skipping: {}", name);
      continue;
    }
    std::string prefix = log_prefix(plain ? "" : colors[i % colors.size()], service_of(cnt), width);
    attached->pending.push_back(
        async::spawn(compose.zorvan->run({}, "start", engine_args("-a", name), std::move(prefix)),
                     service_of(cnt)));
  }

  int status = 0;
  bool exiting = false;
  std::exception_ptr failure;
  while (!attached->pending.empty()) {
    std::vector<std::shared_ptr<async::Fiber>> fibers;
    for (auto& t : attached->pending) fibers.push_back(t.fiber());
    co_await async::wait_first(std::move(fibers));
    std::vector<AttachTask> finished;
    std::erase_if(attached->pending, [&](const AttachTask& t) {
      if (!t.done()) return false;
      finished.push_back(t);
      return true;
    });
    std::sort(finished.begin(), finished.end(), [](const AttachTask& a, const AttachTask& b) {
      return a.fiber()->finish_seq() < b.fiber()->finish_seq();
    });
    for (const auto& t : finished)
      if (!failure && !t.cancelled() && t.fiber()->error()) failure = t.fiber()->error();
    if (!abort) continue;
    if (!exiting) {
      // Let the other containers react to the one that ended before they are
      // stopped.
      co_await async::sleep(1);
      for (auto& t : attached->pending)
        if (!t.done() && !t.cancel_requested()) t.cancel("container exited");
      exiting = true;
    }
    for (const auto& t : finished) {
      // A task cancelled while it still waited for a slot has no status.
      if (!exit_code_from || t.name() != *exit_code_from || t.fiber()->error()) continue;
      if (std::optional<int> result = t.result()) status = *result;
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return status;
}

}  // namespace

async::Task<void> create_pods(ZorvanCompose& compose, const Options& args) {
  std::optional<std::string> pod_args = opt_str(args, "pod_args");
  for (const auto& pod : compose.pods) {
    std::vector<std::string> cmd_args = {"create", "--name=" + pod.find("name")->as_str()};
    if (pod_args && !pod_args->empty())
      for (auto& word : split_words(*pod_args)) cmd_args.push_back(std::move(word));
    co_await compose.zorvan->run({}, "pod", std::move(cmd_args));
  }
}

async::Task<std::optional<int>> compose_up(ZorvanCompose& compose, Options& args) {
  compose.assert_services(opt_list(args, "services"));
  NameSet excluded = get_excluded(compose.services, args);

  if (!opt_bool(args, "no_build")) {
    Options build_args = args;
    build_args.set("if_not_exists", !opt_bool(args, "build"));
    std::optional<int> built = co_await compose.find_command("build")->handler(compose, build_args);
    if (built && *built != 0) log_error("Build command failed");
  }

  bool changed = co_await config_changed(compose);
  if (changed || opt_bool(args, "force_recreate")) {
    log_info("recreating: ...");
    Options down_args = args;
    down_args.set("volumes", false);
    co_await compose.find_command("down")->handler(compose, down_args);
    log_info("recreating: done\n\n");
  }

  bool detach = opt_bool(args, "detach");
  bool no_start = opt_bool(args, "no_start");
  // The engine's "create" knows no "-d": only "run" is detached.
  const std::string command = detach && !no_start ? "run" : "create";
  co_await create_pods(compose, args);
  for (const auto& cnt : compose.containers) {
    const std::string& name = name_of(cnt);
    if (excluded.contains(service_of(cnt))) {
      log_debug("** skipping: {}", name);
      continue;
    }
    std::vector<std::string> cmd_args = co_await container_to_args(compose, cnt, command == "run");
    co_await compose.zorvan->run({}, command, std::move(cmd_args));
    // Whatever the status of "run", and in a dry run too, where it has none.
    if (command == "run") co_await compose.zorvan->run({}, "start", engine_args(name));
  }

  if (no_start || detach || opt_bool(args, "dry_run")) co_return std::nullopt;
  co_return co_await follow(compose, args, excluded);
}

void compose_up_parse(ArgParser& p) {
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name.             "
                 "Incompatible with --abort-on-container-exit."});
  p.add({.names = {"--no-color"}, .action = ArgAction::StoreTrue, .help = "Produce monochrome output."});
  p.add({.names = {"--quiet-pull"},
         .action = ArgAction::StoreTrue,
         .help = "Pull without printing progress information."});
  p.add({.names = {"--no-deps"}, .action = ArgAction::StoreTrue, .help = "Don't start linked services."});
  p.add({.names = {"--force-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate containers even if their configuration and image haven't changed."});
  p.add({.names = {"--always-recreate-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate dependent containers. Incompatible with --no-recreate."});
  p.add({.names = {"--no-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "If containers already exist, don't recreate them. Incompatible with --force-recreate and -V."});
  p.add({.names = {"--no-build"}, .action = ArgAction::StoreTrue, .help = "Don't build an image, even if it's missing."});
  p.add({.names = {"--no-start"}, .action = ArgAction::StoreTrue, .help = "Don't start the services after creating them."});
  p.add({.names = {"--build"}, .action = ArgAction::StoreTrue, .help = "Build images before starting containers."});
  p.add({.names = {"--abort-on-container-exit"},
         .action = ArgAction::StoreTrue,
         .help = "Stops all containers if any container was stopped. Incompatible with -d."});
  p.add({.names = {"-t", "--timeout"},
         .type = ArgType::Int,
         .help = "Use this timeout in seconds for container shutdown when attached or when containers are already "
                 "running. (default: 10)"});
  p.add({.names = {"-V", "--renew-anon-volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate anonymous volumes instead of retrieving data from the previous containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
  p.add({.names = {"--scale"},
         .action = ArgAction::Append,
         .metavar = "SERVICE=NUM",
         .help = "Scale SERVICE to NUM instances. Overrides the `scale` setting in the Compose file if present."});
  p.add({.names = {"--exit-code-from"},
         .metavar = "SERVICE",
         .help = "Return the exit code of the selected service container. Implies --abort-on-container-exit."});
}

}  // namespace zc
