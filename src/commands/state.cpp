// start, stop, restart, pause, unpause, kill and wait: the run state of the
// containers the plan names; nothing is created or removed.
#include <algorithm>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/log.h"
#include "commands/commands.h"
#include "commands/down.h"
#include "commands/progress.h"
#include "commands/project_containers.h"
#include "engine/engine.h"
#include "model/container_record.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_pause_unpause_parse(ArgParser& p) {
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
}

void compose_kill_parse(ArgParser& p) {
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
  p.add({.names = {"-s", "--signal"}, .help = "Signal to send to the container (default 'KILL')"});
  p.add({.names = {"-a", "--all"},
         .action = ArgAction::StoreTrue,
         .help = "Signal all running containers"});
}

// ---------------------------------------------------------------- handlers

namespace {

// The selected services, or all of them, after checking that the plan has them.
std::vector<std::string> selected_services(const CommandContext& compose, const Options& args) {
  std::vector<std::string> services = opt_list(args, "services");
  if (services.empty()) return compose.service_names();
  compose.assert_services(services);
  return services;
}

// One container's start, stop or restart, as the progress shows it.
async::Task<std::optional<int>> change_state(CommandContext& compose, std::string action,
                                             std::vector<std::string> call_args, std::string name) {
  ObjectState working = ObjectState::starting;
  ObjectState done = ObjectState::started;
  if (action == "stop") {
    working = ObjectState::stopping;
    done = ObjectState::stopped;
  } else if (action == "restart") {
    working = ObjectState::restarting;
    done = ObjectState::restarted;
  }
  report(ObjectKind::container, name, working);
  std::optional<int> status = co_await compose.zorvan->run({}, action, std::move(call_args));
  report_outcome(ObjectKind::container, name, done, status);
  co_return status;
}

async::Task<void> transfer_service_status(CommandContext& compose, const Options& args,
                                          const std::string& action) {
  std::vector<Replica> targets =
      co_await list_replicas(*compose.zorvan, compose, selected_services(compose, args));
  if (action == "stop" || action == "restart") std::reverse(targets.begin(), targets.end());
  const StopRequest stop = StopRequest::from_options(args);
  std::vector<async::TaskHandle<std::optional<int>>> calls;
  calls.reserve(targets.size());
  for (const auto& target : targets) {
    std::vector<std::string> call_args;
    if (action != "start")
      call_args = stop_timeout_args(stop, target.record ? *target.record : Map());
    call_args.push_back(target.name);
    calls.push_back(async::spawn(change_state(compose, action, std::move(call_args), target.name),
                                 target.name));
  }
  co_await async::gather(std::move(calls));
}

async::Task<void> pause_or_unpause(CommandContext& compose, const Options& args,
                                   const std::string& action) {
  std::vector<std::string> targets = replica_names(
      co_await list_replicas(*compose.zorvan, compose, selected_services(compose, args)));
  co_await compose.zorvan->run({}, action, std::move(targets));
}

}  // namespace

HandlerResult compose_start(CommandContext& compose, Options& args) {
  co_await transfer_service_status(compose, args, "start");
  co_return std::nullopt;
}

HandlerResult compose_stop(CommandContext& compose, Options& args) {
  co_await transfer_service_status(compose, args, "stop");
  co_return std::nullopt;
}

HandlerResult compose_restart(CommandContext& compose, Options& args) {
  co_await transfer_service_status(compose, args, "restart");
  co_return std::nullopt;
}

HandlerResult compose_pause(CommandContext& compose, Options& args) {
  co_await pause_or_unpause(compose, args, "pause");
  co_return std::nullopt;
}

HandlerResult compose_unpause(CommandContext& compose, Options& args) {
  co_await pause_or_unpause(compose, args, "unpause");
  co_return std::nullopt;
}

HandlerResult compose_kill(CommandContext& compose, Options& args) {
  std::vector<std::string> services = opt_list(args, "services");
  const bool all = opt_bool(args, "all");
  if (services.empty() && !all) {
    log_critical(
        "Error: you must provide at least one service name or use (--all) to kill all services");
    throw ExitRequest{0};
  }
  compose.assert_services(services);
  std::vector<std::string> kill_args;
  if (auto sig = opt_str(args, "signal")) {
    kill_args.emplace_back("--signal");
    kill_args.push_back(*sig);
  }
  // --all wins over the names given with it.
  if (all) services = compose.service_names();
  for (auto& name : replica_names(co_await list_replicas(*compose.zorvan, compose, services)))
    kill_args.push_back(std::move(name));
  co_await compose.zorvan->run({}, "kill", std::move(kill_args));
  co_return std::nullopt;
}

HandlerResult compose_wait(CommandContext& compose, Options&) {
  std::vector<std::string> wait_args(1, "--");
  for (const auto& cnt : compose.containers) wait_args.push_back(record_name(cnt));
  // The replicas the plan lacks after the planned ones, which keep their start order.
  for (auto& replica : co_await list_replicas(*compose.zorvan, compose, compose.service_names()))
    if (!compose.container(replica.name)) wait_args.push_back(std::move(replica.name));
  co_await compose.zorvan->verdict();
  compose.zorvan->exec({}, "wait", std::move(wait_args));
  co_return std::nullopt;
}

}  // namespace zc
