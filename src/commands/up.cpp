// up: build, recreate when the configuration changed, create, then follow the
// containers attached or leave them running.
#include "commands/up.h"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/shell_words.h"
#include "base/text.h"
#include "commands/build.h"
#include "commands/commands.h"
#include "commands/convergence.h"
#include "commands/dependency_order.h"
#include "commands/dependency_wait.h"
#include "commands/down.h"
#include "commands/engine_args.h"
#include "commands/progress.h"
#include "commands/project_containers.h"
#include "commands/provision.h"
#include "commands/watch.h"
#include "engine/engine.h"
#include "model/container_record.h"
#include "model/depends_on.h"
#include "model/deps.h"
#include "model/duration.h"
#include "model/mounts.h"
#include "model/shapes.h"

namespace zc {

namespace {

using AttachTask = async::TaskHandle<std::optional<int>>;

// The attach tasks not yet seen to finish. The wait loop replaces the list
// after every wait; the signal hooks, which outlive compose_up, read it.
struct AttachSet {
  std::vector<AttachTask> pending;
};

// An empty colour gives the monochrome prefix: no escape sequence at all.
std::string log_prefix(const std::string& color, const std::string& service, size_t width) {
  std::string prefix =
      color + "[" + service + "]" + std::string(width - char_count(service) + 1, ' ') + "|";
  return color.empty() ? prefix : prefix + "\x1b[0m";
}

// Colour only for a terminal: escape sequences in a file or a CI log are
// noise. And not there either when asked: --no-ansi, up's --no-color, or a
// non-empty NO_COLOR as the convention across terminal programs has it.
// The colours of the attached containers' prefixes, in turn.
constexpr std::array<const char*, 5> k_console_colors = {"\x1b[1;32m", "\x1b[1;33m", "\x1b[1;34m",
                                                         "\x1b[1;35m", "\x1b[1;36m"};

bool monochrome(const UpRequest& request, bool no_ansi) {
  const char* no_color = std::getenv("NO_COLOR");
  return no_ansi || request.no_color || (no_color && *no_color) || !::isatty(STDOUT_FILENO);
}

bool is_attached(const UpRequest& request, const std::string& service) {
  auto named = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), service) != names.end();
  };
  return (request.attach.empty() || named(request.attach)) && !named(request.no_attach);
}

async::Task<int> follow(const CommandContext& compose, const UpRequest& request,
                        const NameSet& excluded, const NameSet& not_created) {
  const std::optional<std::string>& exit_code_from = request.exit_code_from;
  const bool abort = request.abort_on_container_exit || exit_code_from;

  size_t width = 0;
  for (const auto& cnt : compose.project.containers)
    width = std::max(width, char_count(record_service(cnt)));

  auto attached = std::make_shared<AttachSet>();
  // Following is what an interrupt ends here, not the run: each signal ends
  // the attach tasks, which stop their processes, and the run goes on to
  // its status. SIGTERM and SIGHUP (a service manager stopping us, a closed
  // terminal) must not leave the engine processes behind either.
  async::InterruptScope interrupts([attached](int) {
    for (auto& t : attached->pending)
      if (!t.done()) t.cancel("User exit");
  });

  const auto& colors = k_console_colors;
  const bool plain = monochrome(request, compose.global.no_ansi);
  for (size_t i = 0; i < compose.project.containers.size(); ++i) {
    const Map& cnt = compose.project.containers[i];
    const std::string& name = record_name(cnt);
    if (excluded.contains(record_service(cnt))) {
      log_debug("** skipping: {}", name);
      continue;
    }
    if (not_created.contains(name)) continue;
    if (!is_attached(request, record_service(cnt))) {
      // Started all the same, only its output is not followed.
      co_await compose.zorvan.run({}, "start", engine_args(name));
      continue;
    }
    std::string prefix =
        log_prefix(plain ? "" : colors[i % colors.size()], record_service(cnt), width);
    attached->pending.push_back(
        async::spawn(compose.zorvan.run({}, "start", engine_args("-a", name), std::move(prefix)),
                     record_service(cnt)));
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

// The watch beside attached containers: its failure is told at once, as the
// following goes on without it.
async::Task<void> watch_reporting(const CommandContext& compose, const WatchRequest& request) {
  try {
    co_await watch_stack(compose, request);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    log_error("watch ended: {}", e.what());
  }
}

// One planned container that this `up` acts on.
struct Unit {
  const Map* cnt;
  std::string name;
  std::string service;
  Action action;
  bool failed = false;  // not brought up: its call, its conditions or a dependency failed
};

// The state of one `up` run over its units.
struct Bringup {
  Bringup(const CommandContext& c, const UpRequest& r) : compose(c), request(r) {}
  const CommandContext& compose;
  const UpRequest& request;
  std::vector<Unit> units;  // start order
  std::unordered_map<std::string, std::vector<size_t>> units_of_service;
  NameSet failed_services;
  std::string command;  // "run" (detached) or "create"
  bool dry_run = false;
  bool attached = false;
  NameSet needed_running;  // services a dependent waits on, which attached up starts early
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<int64_t> wait_timeout;
  // What several units need done once: the pods, each volume and network,
  // and each wait for a condition of a container, which all its dependents
  // share (two checks at once could see different states, and the
  // dependents would not start together).
  async::SharedWork shared;
};

// Runs `wait` within what is left of --wait-timeout.
async::Task<void> within_deadline(const Bringup& run, async::Task<void> wait) {
  if (!run.deadline) {
    co_await std::move(wait);
    co_return;
  }
  double left =
      std::chrono::duration<double>(*run.deadline - std::chrono::steady_clock::now()).count();
  try {
    co_await async::with_timeout(std::move(wait), std::max(left, 0.0));
  } catch (const async::TimeoutError&) {
    throw ConditionNotMet(
        fmt::format("not reached within --wait-timeout of {} seconds", *run.wait_timeout));
  }
}

// Run once, by the first creation.
async::Task<void> ensure_pods(Bringup& run) {
  co_await create_pods(run.compose, run.compose.global.pod_args);
}

// The one wait for the unit `i` to be healthy, which its dependents share.
async::Task<void> healthy_once(Bringup& run, size_t i, HealthTiming timing) {
  co_await within_deadline(run, wait_healthy(run.compose.zorvan, run.units[i].name, timing));
  report(ObjectKind::container, run.units[i].name, ObjectState::healthy);
}

// The one wait for the unit `i` to complete successfully.
async::Task<void> completed_once(Bringup& run, size_t i) {
  co_await within_deadline(run, wait_completed(run.compose.zorvan, run.units[i].name));
}

// Waits for what `unit` asks of the services it depends on. Yields false
// (after the message) when a required condition failed.
async::Task<bool> await_conditions(Bringup& run, const Unit& unit) {
  for (const Dependency& dependency : read_depends_on(unit.service, *unit.cnt)) {
    const std::string& dep = dependency.service;
    auto units = run.units_of_service.find(dep);
    // Outside this run (--no-deps, or not a service of the project): not waited for.
    if (units == run.units_of_service.end()) continue;
    const std::string_view condition = condition_name(dependency.condition);
    const bool required = dependency.required;
    std::string seen;
    if (run.failed_services.contains(dep)) {
      seen = "it failed to start";
    } else if (run.dry_run || dependency.condition == Dependency::Condition::started) {
      continue;
    } else {
      report(ObjectKind::container, unit.name, ObjectState::waiting,
             fmt::format("for {} ({})", dep, condition));
      try {
        if (dependency.condition == Dependency::Condition::healthy) {
          const Value* dep_svc = run.compose.project.services.find(dep);
          std::optional<HealthTiming> timing =
              dep_svc && dep_svc->is_map() ? health_timing(read_healthcheck(dep, dep_svc->as_map()))
                                           : std::nullopt;
          if (!timing) throw ConditionNotMet("it has no health check");
          for (size_t i : units->second) {
            async::TaskHandle<void> wait =
                run.shared.start("healthy\n" + run.units[i].name,
                                 [&run, i, &timing] { return healthy_once(run, i, *timing); });
            co_await wait.join();
          }
        } else {
          for (size_t i : units->second) {
            async::TaskHandle<void> wait = run.shared.start(
                "completed\n" + run.units[i].name, [&run, i] { return completed_once(run, i); });
            co_await wait.join();
          }
        }
        continue;
      } catch (const ConditionNotMet& e) {
        seen = e.what();
      }
    }
    if (!required) {
      log_warning("service {}: optional dependency {} did not meet condition {}: {}", unit.service,
                  dep, condition, seen);
      continue;
    }
    log_error("service {}: dependency {} did not meet condition {}: {}", unit.service, dep,
              condition, seen);
    report(ObjectKind::container, unit.name, ObjectState::error,
           fmt::format("{} not {}", dep, condition));
    co_return false;
  }
  co_return true;
}

void fail(Bringup& run, Unit& unit) {
  unit.failed = true;
  run.failed_services.insert(unit.service);
}

// One engine call of a unit; a non-zero status fails the unit, naming it.
// What a unit's call does, as the progress shows it: "run -d" creates and
// starts, "create" only creates.
ObjectState working_state(const std::string& cmd) {
  return cmd == "start" ? ObjectState::starting : ObjectState::creating;
}

ObjectState done_state(const std::string& cmd) {
  return cmd == "create" ? ObjectState::created : ObjectState::started;
}

async::Task<bool> unit_call(Bringup& run, Unit& unit, const std::string& cmd,
                            std::vector<std::string> cmd_args) {
  report(ObjectKind::container, unit.name, working_state(cmd));
  std::optional<int> status = co_await run.compose.zorvan.run({}, cmd, std::move(cmd_args));
  report_outcome(ObjectKind::container, unit.name, done_state(cmd), status);
  if (!status || *status == 0) co_return true;
  log_error("container {}: {} failed with exit status {}", unit.name, cmd, *status);
  fail(run, unit);
  co_return false;
}

// Brings one container to its planned state, after its dependencies.
async::Task<void> bring_up(Bringup& run, Unit& unit) {
  if (unit.action == Action::Keep) {
    report(ObjectKind::container, unit.name, ObjectState::running);
    co_return;
  }
  // A dependency that failed to come up fails this one too; with a condition
  // that says required: false only the condition check below warns.
  const std::vector<Dependency> conditions = read_depends_on(unit.service, *unit.cnt);
  for (const auto& dep : record_deps(*unit.cnt)) {
    if (!run.failed_services.contains(dep)) continue;
    auto entry = std::ranges::find(conditions, dep, &Dependency::service);
    if (entry != conditions.end() && !entry->required) continue;
    log_error("container {} not created: its dependency {} failed", unit.name, dep);
    report(ObjectKind::container, unit.name, ObjectState::error, fmt::format("{} failed", dep));
    fail(run, unit);
    co_return;
  }
  if (!co_await await_conditions(run, unit)) {
    fail(run, unit);
    co_return;
  }
  if (unit.action == Action::Start) {
    co_await unit_call(run, unit, "start", engine_args(unit.name));
    co_return;
  }
  async::TaskHandle<void> pods = run.shared.start("pods", [&run] { return ensure_pods(run); });
  co_await pods.join();
  std::vector<std::string> cmd_args = co_await provisioned_args(
      run.compose.zorvan, run.compose.project, *unit.cnt, run.command == "run", run.shared);
  // "run -d" has started the container: a "start" would only be a second call.
  if (!co_await unit_call(run, unit, run.command, std::move(cmd_args))) co_return;
  if (run.attached && run.needed_running.contains(unit.service))
    co_await unit_call(run, unit, "start", engine_args(unit.name));
}

// The services whose containers a dependent waits for with a condition that
// needs them running.
NameSet services_waited_on(const std::vector<Unit>& units) {
  NameSet out;
  for (const auto& unit : units)
    for (const Dependency& dep : read_depends_on(unit.service, *unit.cnt))
      if (dep.condition != Dependency::Condition::started) out.insert(dep.service);
  return out;
}

// --wait: every container of the run is running and, with a health check, healthy.
async::Task<bool> await_ready(Bringup& run) {
  std::vector<std::string> plain;
  bool ready = true;
  for (auto& unit : run.units) {
    if (unit.failed) continue;
    const Value* svc = run.compose.project.services.find(unit.service);
    std::optional<HealthTiming> timing =
        svc && svc->is_map() ? health_timing(read_healthcheck(unit.service, svc->as_map()))
                             : std::nullopt;
    if (!timing) {
      plain.push_back(unit.name);
      continue;
    }
    try {
      co_await within_deadline(run, wait_healthy(run.compose.zorvan, unit.name, *timing));
    } catch (const ConditionNotMet& e) {
      log_error("container {} is not healthy: {}", unit.name, e.what());
      ready = false;
    }
  }
  if (plain.empty()) co_return ready;
  std::vector<std::string> inspect_args{"--format", "{{.Name}} {{.State.Status}}"};
  inspect_args.insert(inspect_args.end(), plain.begin(), plain.end());
  Engine::Captured states =
      co_await run.compose.zorvan.capture({}, "inspect", std::move(inspect_args));
  std::unordered_map<std::string, std::string> state_of;
  for (const auto& line : non_empty_lines(states.out)) {
    size_t space = line.find(' ');
    if (space != std::string::npos) state_of[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const auto& name : plain) {
    auto found = state_of.find(name);
    // The engine may print the name with a leading "/".
    if (found == state_of.end()) found = state_of.find("/" + name);
    if (found != state_of.end() && run_state_of(found->second) == RunState::Running) continue;
    log_error("container {} is not running: {}", name,
              found == state_of.end() ? "not found" : found->second);
    ready = false;
  }
  co_return ready;
}

// The anonymous volumes of the services whose every container of this run is
// recreated, in start order.
std::vector<std::string> renewed_volumes(Bringup& run) {
  NameSet staying;
  for (const auto& unit : run.units)
    if (unit.action != Action::Recreate) staying.insert(unit.service);
  NameSet seen;
  std::vector<std::string> names;
  const CommandContext& compose = run.compose;
  for (const auto& unit : run.units) {
    if (unit.action != Action::Recreate || staying.contains(unit.service)) continue;
    const Value* volumes = unit.cnt->find("volumes");
    if (!volumes || !volumes->is_list()) continue;
    for (const Value& entry : volumes->as_list()) {
      Map desc = get_mnt_dict(compose.project.vols, compose.project.project_name,
                              compose.project.dirname, *unit.cnt, entry);
      const Value* source = desc.find("source");
      if (desc.find("type")->as_str() != "volume" || (source && !is_empty(*source))) continue;
      std::string name = desc.find("_vol")->as_map().find("name")->as_str();
      if (seen.contains(name)) continue;
      seen.insert(name);
      names.push_back(std::move(name));
    }
  }
  return names;
}

// Everything `up` does with the engine's containers; yields the names of the
// planned containers that were not brought up.
async::Task<NameSet> converge_stack(Bringup& run, const NameSet& excluded) {
  const CommandContext& compose = run.compose;
  const UpRequest& request = run.request;
  std::vector<ProjectContainer> have =
      co_await list_project_containers(compose.zorvan, compose.project.project_name);
  std::unordered_map<std::string, const ProjectContainer*> by_name;
  for (const auto& c : have) by_name.emplace(c.name, &c);

  std::vector<const Map*> targets;
  for (const auto& cnt : compose.project.containers) {
    if (excluded.contains(record_service(cnt))) {
      log_debug("** skipping: {}", record_name(cnt));
      continue;
    }
    targets.push_back(&cnt);
  }
  ConvergeFlags flags{request.force_recreate, request.no_recreate, request.always_recreate_deps,
                      !run.attached && !request.no_start};
  std::vector<Action> actions = converge(targets, by_name, flags);
  run.units.reserve(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    run.units.push_back(
        {targets[i], record_name(*targets[i]), record_service(*targets[i]), actions[i]});
    run.units_of_service[run.units.back().service].push_back(i);
  }
  run.needed_running = services_waited_on(run.units);

  // Containers the plan no longer has: replicas above a lowered scale of a
  // service of this run, and with --remove-orphans those no service of the
  // project owns. One-off containers of `run` have other names.
  std::vector<std::string> surplus;
  for (const auto& c : have) {
    if (compose.project.container(c.name)) continue;
    const bool scaled_away =
        is_unplanned_replica(compose.project, c) && !excluded.contains(c.service);
    // A container of the project that no service of it owns, a service label
    // or not, is left from an earlier project.
    const bool orphan = request.remove_orphans &&
                        (c.service.empty() || !compose.project.services.contains(c.service));
    if (scaled_away || orphan) surplus.push_back(c.name);
  }
  // Highest numbers first, as a service scales down from the top.
  std::sort(surplus.begin(), surplus.end(), [&](const std::string& a, const std::string& b) {
    return by_name.at(a)->number > by_name.at(b)->number;
  });
  std::vector<Removal> removals;
  for (const auto& name : surplus) {
    // A surplus replica stops with its service's grace period; an orphan's
    // service is gone, so the engine's default applies.
    const Value* svc = compose.project.services.find(by_name.at(name)->service);
    removals.push_back({name, svc && svc->is_map() ? &svc->as_map() : nullptr, false});
  }
  for (auto it = run.units.rbegin(); it != run.units.rend(); ++it)
    if (it->action == Action::Recreate) removals.push_back({it->name, it->cnt, true});
  // -v takes the containers' anonymous volumes along, so their successors get new ones.
  std::vector<std::string> rm_options;
  const bool renew = request.renew_anon_volumes;
  if (renew) rm_options.push_back("-v");
  co_await stop_and_remove(compose, StopRequest{request.timeout}, removals, std::move(rm_options));
  // The anonymous volumes of the compose file are named per service, which
  // is how a recreated container finds its predecessor's data; so -V has to
  // remove them for the new containers to get fresh ones. A container of the
  // service that stays still uses them: then they stay.
  if (renew) {
    for (const auto& name : renewed_volumes(run)) {
      report(ObjectKind::volume, name, ObjectState::removing);
      std::optional<int> status =
          co_await compose.zorvan.run({}, "volume", engine_args("rm", name));
      report_outcome(ObjectKind::volume, name, ObjectState::removed, status);
    }
  }

  // Each container waits for the containers of the services it depends on.
  std::vector<std::vector<size_t>> waits(run.units.size());
  for (size_t i = 0; i < run.units.size(); ++i) {
    for (const auto& dep : record_deps(*run.units[i].cnt).names()) {
      auto found = run.units_of_service.find(dep);
      if (found == run.units_of_service.end()) continue;
      for (size_t j : found->second)
        if (j < i) waits[i].push_back(j);
    }
  }
  std::exception_ptr failure;
  try {
    co_await run_in_dependency_order(
        run.units.size(), [&](size_t i) { return waits[i]; },
        [&](size_t i) { return bring_up(run, run.units[i]); }, compose.global.parallel == 1);
  } catch (...) {
    failure = std::current_exception();
  }
  // Shared work that every unit waiting for it gave up on (an interrupt, a
  // failure) ends with the run, its engine calls included.
  co_await run.shared.settle();
  if (failure) std::rethrow_exception(failure);

  NameSet not_created;
  for (const auto& unit : run.units)
    if (unit.failed) not_created.insert(unit.name);
  co_return not_created;
}

}  // namespace

async::Task<void> create_pods(const CommandContext& compose, const std::string& pod_args) {
  for (const auto& pod : compose.project.pods) {
    const std::string& name = record_name(pod);
    Engine::Captured exists =
        co_await compose.zorvan.capture({}, "pod", engine_args("exists", name));
    if (exists.status == 0) continue;
    std::vector<std::string> cmd_args = {"create", "--name=" + name};
    for (auto& word : split_words(pod_args)) cmd_args.push_back(std::move(word));
    report(ObjectKind::pod, name, ObjectState::creating);
    std::optional<int> status = co_await compose.zorvan.run({}, "pod", std::move(cmd_args));
    report_outcome(ObjectKind::pod, name, ObjectState::created, status);
    if (status && *status != 0)
      log_error("pod {}: pod create failed with exit status {}", name, *status);
  }
}

UpRequest UpRequest::from_options(const Options& args) {
  UpRequest request;
  request.services = opt_list(args, "services");
  request.no_deps = opt_bool(args, "no_deps");
  if (!opt_bool(args, "no_build")) {
    request.build = BuildRequest::from_options(args);
    request.build->if_not_exists = !opt_bool(args, "build");
  }
  request.detach = opt_bool(args, "detach");
  request.wait = opt_bool(args, "wait");
  request.wait_timeout = opt_int(args, "wait_timeout");
  request.no_start = opt_bool(args, "no_start");
  request.force_recreate = opt_bool(args, "force_recreate");
  request.no_recreate = opt_bool(args, "no_recreate");
  request.always_recreate_deps = opt_bool(args, "always_recreate_deps");
  request.renew_anon_volumes = opt_bool(args, "renew_anon_volumes");
  request.remove_orphans = opt_bool(args, "remove_orphans");
  request.timeout = opt_int(args, "timeout");
  request.abort_on_container_exit = opt_bool(args, "abort_on_container_exit");
  request.exit_code_from = opt_str(args, "exit_code_from");
  request.no_color = opt_bool(args, "no_color");
  request.watch = opt_bool(args, "watch");
  for (const auto& text : opt_list(args, "scale"))
    request.scale.push_back(parse_replica_override(text));
  request.attach = opt_list(args, "attach");
  request.no_attach = opt_list(args, "no_attach");
  return request;
}

UpRequest UpRequest::from_create_options(const Options& args) {
  UpRequest request = from_options(args);
  request.no_start = true;
  return request;
}

UpRequest UpRequest::from_scale_options(const Options& args) {
  UpRequest request;
  std::vector<std::string> built;  // a service scaled to none needs no image
  for (const auto& entry : opt_list(args, "scale")) {
    ReplicaOverride counted = parse_replica_override(entry);
    if (counted.replicas != 0) built.push_back(counted.service);
    if (std::find(request.services.begin(), request.services.end(), counted.service) ==
        request.services.end())
      request.services.push_back(counted.service);
    request.scale.push_back(std::move(counted));
  }
  request.no_deps = opt_bool(args, "no_deps");
  // No service at all would mean every one to the build step.
  if (!built.empty()) {
    request.build = BuildRequest::from_options(args);
    request.build->services = std::move(built);
    request.build->if_not_exists = true;
  }
  request.detach = true;
  request.no_recreate = true;
  return request;
}

std::vector<ReplicaOverride> up_scale(const Options& args) {
  return UpRequest::from_options(args).scale;
}

std::vector<ReplicaOverride> scale_command_scale(const Options& args) {
  return UpRequest::from_scale_options(args).scale;
}

HandlerResult compose_up(const CommandContext& compose, const Options& args) {
  co_return co_await up_stack(compose, UpRequest::from_options(args));
}

async::Task<std::optional<int>> up_stack(const CommandContext& compose, UpRequest request) {
  const std::vector<std::string>& selected = request.services;
  compose.project.assert_services(selected);
  compose.project.assert_services(request.attach);
  compose.project.assert_services(request.no_attach);
  if (request.watch) check_watchable(compose.project, selected);
  NameSet excluded;
  if (request.no_deps && !selected.empty()) {
    NameSet chosen;
    for (const auto& s : selected) chosen.insert(s);
    for (const auto& [name, ignored] : compose.project.services)
      if (!chosen.contains(name.as_str())) excluded.insert(name.as_str());
  } else {
    excluded = get_excluded(compose.project.services, selected);
  }

  if (request.build) {
    std::optional<int> built = co_await build_images(compose, *request.build);
    if (built && *built != 0) log_error("Build command failed");
  }

  const bool wait = request.wait;
  const bool detach = request.detach || wait;
  const bool no_start = request.no_start;
  Bringup run(compose, request);
  // The engine's "create" knows no "-d": only "run" is detached.
  run.command = detach && !no_start ? "run" : "create";
  run.dry_run = compose.zorvan.dry_run();
  run.attached = !detach && !no_start;
  run.wait_timeout = request.wait_timeout;
  if (run.wait_timeout)
    run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*run.wait_timeout);

  // An interrupt cancels the run's work (see async::interruptible): the
  // waits and the engine calls in progress end, and the calls take their
  // processes down as they do.
  const NameSet not_created = co_await converge_stack(run, excluded);
  bool failed = !not_created.empty();
  if (wait && !failed && !run.dry_run && !no_start) failed = !co_await await_ready(run);

  std::optional<WatchRequest> watching;
  if (request.watch && !run.dry_run) {
    watching.emplace();
    watching->services = selected;
    watching->no_up = true;
  }
  if (no_start || detach || run.dry_run) {
    if (watching) {
      finish_progress();
      co_await watch_until_interrupted(compose, *watching);
    }
    co_return failed ? std::optional<int>(1) : std::nullopt;
  }
  // The containers' own output follows: the steps are over.
  finish_progress();
  if (!watching) {
    int status = co_await follow(compose, request, excluded, not_created);
    co_return failed ? 1 : status;
  }
  // Attached, the watch lasts as long as the following: an interrupt ends
  // the attach tasks, and then the watch.
  auto watch = async::spawn(watch_reporting(compose, *watching), "watch");
  std::exception_ptr failure;
  int status = 0;
  try {
    status = co_await follow(compose, request, excluded, not_created);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!watch.done()) watch.cancel("following ended");
  try {
    co_await watch.join();
  } catch (const async::Cancelled&) {
    if (!watch.cancelled()) throw;
  }
  if (failure) std::rethrow_exception(failure);
  co_return failed ? 1 : status;
}

HandlerResult compose_create(const CommandContext& compose, const Options& args) {
  co_return co_await up_stack(compose, UpRequest::from_create_options(args));
}

HandlerResult compose_scale(const CommandContext& compose, const Options& args) {
  co_return co_await up_stack(compose, UpRequest::from_scale_options(args));
}

void compose_create_parse(ArgParser& p) {
  p.add({.names = {"--build"},
         .action = ArgAction::StoreTrue,
         .help = "Build images before creating containers."});
  p.add({.names = {"--no-build"},
         .action = ArgAction::StoreTrue,
         .help = "Don't build an image, even if it's missing."});
  p.add({.names = {"--force-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate containers even if their configuration and image haven't changed."});
  p.add({.names = {"--no-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "If containers already exist, don't recreate them."});
  p.add({.names = {"--scale"},
         .action = ArgAction::Append,
         .metavar = "SERVICE=NUM",
         .help = "Scale SERVICE to NUM instances. Overrides the `scale` setting in the Compose "
                 "file if present."});
}

void compose_scale_parse(ArgParser& p) {
  p.add({.names = {"--no-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Don't start linked services."});
  p.add({.names = {"scale"},
         .nargs = Nargs::OneOrMore,
         .metavar = "SERVICE=NUM",
         .help = "the number of containers of each service"});
}

void compose_up_parse(ArgParser& p) {
  p.add(
      {.names = {"-d", "--detach"},
       .action = ArgAction::StoreTrue,
       .help =
           "Detached mode: Run container in the background, print new container name.             "
           "Incompatible with --abort-on-container-exit."});
  p.add({.names = {"--no-color"},
         .action = ArgAction::StoreTrue,
         .help = "Produce monochrome output."});
  p.add({.names = {"--quiet-pull"},
         .action = ArgAction::StoreTrue,
         .help = "Pull without printing progress information."});
  p.add({.names = {"--no-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Don't start linked services."});
  p.add({.names = {"--force-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate containers even if their configuration and image haven't changed."});
  p.add({.names = {"--always-recreate-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate dependent containers. Incompatible with --no-recreate."});
  p.add({.names = {"--no-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "If containers already exist, don't recreate them. Incompatible with "
                 "--force-recreate and -V."});
  p.add({.names = {"--no-build"},
         .action = ArgAction::StoreTrue,
         .help = "Don't build an image, even if it's missing."});
  p.add({.names = {"--no-start"},
         .action = ArgAction::StoreTrue,
         .help = "Don't start the services after creating them."});
  p.add({.names = {"--build"},
         .action = ArgAction::StoreTrue,
         .help = "Build images before starting containers."});
  p.add({.names = {"--abort-on-container-exit"},
         .action = ArgAction::StoreTrue,
         .help = "Stops all containers if any container was stopped. Incompatible with -d."});
  p.add({.names = {"-t", "--timeout"},
         .type = ArgType::Int,
         .help = "Use this timeout in seconds for container shutdown when attached or when "
                 "containers are already "
                 "running. (default: 10)",
         .range = {0, k_max_duration_seconds}});
  p.add(
      {.names = {"-V", "--renew-anon-volumes"},
       .action = ArgAction::StoreTrue,
       .help =
           "Recreate anonymous volumes instead of retrieving data from the previous containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
  p.add({.names = {"--scale"},
         .action = ArgAction::Append,
         .metavar = "SERVICE=NUM",
         .help = "Scale SERVICE to NUM instances. Overrides the `scale` setting in the Compose "
                 "file if present."});
  p.add({.names = {"--wait"},
         .action = ArgAction::StoreTrue,
         .help = "Wait for services to be running and healthy. Implies detached mode."});
  p.add(
      {.names = {"--wait-timeout"},
       .type = ArgType::Int,
       .metavar = "SECONDS",
       .help =
           "Maximum duration in seconds to wait for the project to be running and healthy, and for "
           "depends_on conditions.",
       .range = {0, k_max_duration_seconds}});
  p.add({.names = {"--attach"},
         .action = ArgAction::Append,
         .metavar = "SERVICE",
         .help = "Attach to the output of this service only (may be given more than once)."});
  p.add({.names = {"--no-attach"},
         .action = ArgAction::Append,
         .metavar = "SERVICE",
         .help = "Do not attach to the output of this service (may be given more than once)."});
  p.add({.names = {"--watch"},
         .action = ArgAction::StoreTrue,
         .help = "Then watch the develop.watch paths of the services and apply each change to "
                 "their containers, as the watch command does."});
  p.add({.names = {"--exit-code-from"},
         .metavar = "SERVICE",
         .help = "Return the exit code of the selected service container. Implies "
                 "--abort-on-container-exit."});
}

}  // namespace zc
