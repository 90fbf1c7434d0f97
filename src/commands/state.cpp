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

void compose_pause_unpause_parse(ArgParser& p) { add_service_names(p); }

void compose_kill_parse(ArgParser& p) {
  add_service_names(p);
  // No default is registered: without the option no signal is passed, and the engine applies its
  // own.
  p.add({.names = {"-s", "--signal"}, .help = "Signal to send to the container (default 'KILL')"});
  p.add({.names = {"-a", "--all"},
         .action = ArgAction::StoreTrue,
         .help = "Signal all running containers"});
}

// ---------------------------------------------------------------- handlers

namespace {

// What start, stop, restart, pause and unpause are asked to do.
struct StateRequest {
  std::vector<std::string> services;  // none: every service
  StopRequest stop;                   // stop and restart

  static StateRequest from_options(const Options& args) {
    // The values are matched to the fields by position, so a field added or moved in the struct
    // has to be added or moved here as well.
    return {opt_list(args, "services"), StopRequest::from_options(args)};
  }
};

struct KillRequest {
  std::vector<std::string> services;
  bool all = false;
  std::optional<std::string> signal;

  static KillRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_bool(args, "all"), opt_str(args, "signal")};
  }
};

// The selected services, or all of them, after checking that the plan has them.
std::vector<std::string> selected_services(const CommandContext& compose,
                                           const StateRequest& request) {
  const std::vector<std::string>& services = request.services;
  // Names taken from the project need no check; only those typed by the user do.
  if (services.empty()) return compose.project.service_names();
  compose.project.assert_services(services);
  return services;
}

// One container's start, stop or restart, as the progress shows it.
async::Task<std::optional<int>> change_state(const CommandContext& compose, std::string action,
                                             std::vector<std::string> call_args, std::string name) {
  // The words for start are the defaults, so an action other than stop or restart would be shown
  // as a start.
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
  // The action, arguments and name are taken by value because this task outlives the loop round
  // that spawned it. The context is only referred to, so the spawning function has to wait for the
  // task.
  std::optional<int> status = co_await compose.zorvan.run({}, action, std::move(call_args));
  report_outcome(ObjectKind::container, name, done, status);
  co_return status;
}

// Shared by start, stop and restart: lists the replicas, spawns one change_state task for each,
// and waits for them all. The action word decides the order, the timeout arguments and the
// progress shown.
async::Task<void> transfer_service_status(const CommandContext& compose, const Options& args,
                                          const std::string& action) {
  const StateRequest request = StateRequest::from_options(args);
  std::vector<Replica> targets =
      co_await list_replicas(compose.zorvan, compose.project, selected_services(compose, request));
  // Stopping goes from the end of the list, the opposite of starting. This sets the order in which
  // the calls are spawned, not the order in which they finish.
  if (action == "stop" || action == "restart") std::reverse(targets.begin(), targets.end());
  const StopRequest& stop = request.stop;
  std::vector<async::TaskHandle<std::optional<int>>> calls;
  calls.reserve(targets.size());
  for (const auto& target : targets) {
    std::vector<std::string> call_args;
    // A start has no timeout, so its arguments are just the name. For the others the timeout is
    // worked out per container from the request and its record, or from an empty map where there
    // is no record.
    if (action != "start")
      call_args = stop_timeout_args(stop, target.record ? *target.record : Map());
    call_args.push_back(target.name);
    calls.push_back(async::spawn(change_state(compose, action, std::move(call_args), target.name),
                                 target.name));
  }
  // The tasks refer to compose, so none may still be running when this function returns.
  co_await async::gather(std::move(calls));
}

// Unlike the transfers above, this hands all the names to the engine in a single call, since no
// argument differs from one container to the next. No progress is reported from here.
async::Task<void> pause_or_unpause(const CommandContext& compose, const Options& args,
                                   const std::string& action) {
  std::vector<std::string> targets = replica_names(
      co_await list_replicas(compose.zorvan, compose.project,
                             selected_services(compose, StateRequest::from_options(args))));
  co_await compose.zorvan.run({}, action, std::move(targets));
}

}  // namespace

// This handler and the next two differ only in the action word they pass on.
HandlerResult compose_start(const CommandContext& compose, const Options& args) {
  co_await transfer_service_status(compose, args, "start");
  co_return std::nullopt;
}

HandlerResult compose_stop(const CommandContext& compose, const Options& args) {
  co_await transfer_service_status(compose, args, "stop");
  co_return std::nullopt;
}

HandlerResult compose_restart(const CommandContext& compose, const Options& args) {
  co_await transfer_service_status(compose, args, "restart");
  co_return std::nullopt;
}

HandlerResult compose_pause(const CommandContext& compose, const Options& args) {
  co_await pause_or_unpause(compose, args, "pause");
  co_return std::nullopt;
}

HandlerResult compose_unpause(const CommandContext& compose, const Options& args) {
  co_await pause_or_unpause(compose, args, "unpause");
  co_return std::nullopt;
}

HandlerResult compose_kill(const CommandContext& compose, const Options& args) {
  const KillRequest request = KillRequest::from_options(args);
  std::vector<std::string> services = request.services;
  const bool all = request.all;
  // Naming nothing is refused rather than taken as every service, as the other commands here do; a
  // kill of everything has to be asked for with --all. The process ends with status 0.
  if (services.empty() && !all) {
    log_critical(
        "Error: you must provide at least one service name or use (--all) to kill all services");
    throw ExitRequest{0};
  }
  // Names given together with --all are checked as well, although the full list replaces them
  // further down.
  compose.project.assert_services(services);
  std::vector<std::string> kill_args;
  // Options go ahead of the names: -s TERM on one container gives "--signal TERM" and then its
  // name.
  if (request.signal) {
    kill_args.emplace_back("--signal");
    kill_args.push_back(*request.signal);
  }
  // --all wins over the names given with it.
  if (all) services = compose.project.service_names();
  for (auto& name :
       replica_names(co_await list_replicas(compose.zorvan, compose.project, services)))
    kill_args.push_back(std::move(name));
  // One call carries the signal to all the containers listed.
  co_await compose.zorvan.run({}, "kill", std::move(kill_args));
  co_return std::nullopt;
}

HandlerResult compose_wait(const CommandContext& compose, const Options&) {
  // The leading "--" ends the options, so that no container name can be read as one.
  std::vector<std::string> wait_args(1, "--");
  // Planned names come straight from the project, whatever the engine reports. If web_1 is planned
  // and the listing yields web_1 and web_2, the arguments are "-- web_1 web_2": the check against
  // the plan keeps web_1 from appearing twice.
  for (const auto& cnt : compose.project.containers) wait_args.push_back(record_name(cnt));
  // The replicas the plan lacks after the planned ones, which keep their start order.
  for (auto& replica :
       co_await list_replicas(compose.zorvan, compose.project, compose.project.service_names()))
    if (!compose.project.container(replica.name)) wait_args.push_back(std::move(replica.name));
  co_await compose.zorvan.verdict();
  compose.zorvan.exec({}, "wait", std::move(wait_args));
  co_return std::nullopt;
}

}  // namespace zc
