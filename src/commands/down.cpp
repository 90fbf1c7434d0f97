// down: stop and remove the stack, its orphans, its volumes, its pod and its
// networks.
#include "commands/down.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "async/primitives.h"
#include "base/lines.h"
#include "base/log.h"
#include "commands/build.h"
#include "commands/commands.h"
#include "commands/dependency_order.h"
#include "commands/engine_args.h"
#include "commands/progress.h"
#include "commands/project_containers.h"
#include "engine/engine.h"
#include "model/container_record.h"
#include "model/deps.h"
#include "model/duration.h"
#include "model/labels.h"
#include "model/mounts.h"
#include "model/shapes.h"

namespace zc {

// A missing --timeout stays an empty optional, which keeps it apart from an explicit 0.
StopRequest StopRequest::from_options(const Options& args) { return {opt_int(args, "timeout")}; }

// The first source that applies wins: a timeout of 0 gives "-t 0" and the record is not looked at.
// A stop_grace_period that is present but empty counts as absent and gets the default.
std::vector<std::string> stop_timeout_args(const StopRequest& request, const Map& cnt) {
  if (request.timeout) return {"-t", std::to_string(*request.timeout)};
  const Value* grace = cnt.find("stop_grace_period");
  std::optional<Value> seconds =
      str_to_seconds(grace && !is_empty(*grace) ? *grace : Value(k_stop_grace_period));
  if (!seconds) return {};
  return {"-t", text_form(*seconds)};
}

namespace {

// One call that takes `name` from `working` to `done`, as the progress shows it.
async::Task<void> tracked_call(const CommandContext& compose, ObjectKind kind, std::string name,
                               ObjectState working, ObjectState done, std::string cmd,
                               std::vector<std::string> cmd_args) {
  // The working state is reported before the call starts, so the progress shows the object while
  // the engine is busy. The exit status only goes to report_outcome; it is not returned, so
  // callers carry on after a refused call.
  report(kind, name, working);
  std::optional<int> status = co_await compose.zorvan.run({}, cmd, std::move(cmd_args));
  report_outcome(kind, name, done, status);
}

// `request` and `item` are held by reference across the engine call, so both must outlive the
// task. An item without a record gets no "-t" at all, only its name.
async::Task<void> stop_one(const CommandContext& compose, const StopRequest& request,
                           const Removal& item) {
  std::vector<std::string> stop_args =
      item.record ? stop_timeout_args(request, *item.record) : std::vector<std::string>{};
  stop_args.push_back(item.name);
  co_await tracked_call(compose, ObjectKind::container, item.name, ObjectState::stopping,
                        ObjectState::stopped, "stop", std::move(stop_args));
}

// The container name must be the last word of `rm_args`. It is copied out first because the vector
// is then moved into the call.
async::Task<void> remove_one(const CommandContext& compose, std::vector<std::string> rm_args) {
  std::string name = rm_args.back();
  co_await tracked_call(compose, ObjectKind::container, std::move(name), ObjectState::removing,
                        ObjectState::removed, "rm", std::move(rm_args));
}

// For each item, the items before it that depend on it.
std::vector<std::vector<size_t>> dependents_first(const std::vector<Removal>& items) {
  // Several items can share a service, one per replica, so each service maps to a list of indices.
  // Unordered items are left out, as their record may be null or not a container record.
  std::unordered_map<std::string, std::vector<size_t>> by_service;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].ordered) by_service[record_service(*items[i].record)].push_back(i);
  // With items {web, db} and web depending on db, j = 0 finds db at index 1 and records waits[1] =
  // {0}: db is stopped only after web has ended. With two db replicas, both wait for web.
  std::vector<std::vector<size_t>> waits(items.size());
  for (size_t j = 0; j < items.size(); ++j) {
    if (!items[j].ordered) continue;
    for (const auto& dep : record_deps(*items[j].record).names()) {
      // A dependency with no item in this list, such as a service that `down` was not asked to
      // remove, adds no wait.
      auto found = by_service.find(dep);
      if (found == by_service.end()) continue;
      // Only later items may wait for earlier ones. This keeps the indices below the waiting step,
      // as run_in_dependency_order requires, and rules out cycles.
      for (size_t i : found->second)
        if (i > j) waits[i].push_back(j);
    }
  }
  return waits;
}

}  // namespace

// Makes two full passes over the same graph: no "rm" starts before every "stop" has ended. If a
// stop step throws, the first pass rethrows once the others have ended and the removal pass does
// not run; a nonzero exit status alone does not throw.
async::Task<void> stop_and_remove(const CommandContext& compose, const StopRequest& request,
                                  const std::vector<Removal>& items,
                                  std::vector<std::string> rm_options) {
  const std::vector<std::vector<size_t>> waits = dependents_first(items);
  // With one call at a time, the stops and removals go strictly in order.
  const bool in_order = compose.global.parallel == 1;
  // The lambdas capture locals and parameters by reference, which holds because both passes are
  // awaited before this function returns.
  auto waits_for = [&](size_t i) { return waits[i]; };
  co_await run_in_dependency_order(
      items.size(), waits_for, [&](size_t i) { return stop_one(compose, request, items[i]); },
      in_order);
  co_await run_in_dependency_order(
      items.size(), waits_for,
      [&](size_t i) {
        // Each step needs its own copy of the options, since steps may run at once and each
        // appends its name at the end, where remove_one looks for it.
        std::vector<std::string> rm_args = rm_options;
        rm_args.push_back(items[i].name);
        return remove_one(compose, std::move(rm_args));
      },
      in_order);
}

namespace {

// The options of one `down`, read once so that the handler does not look into the options record
// again. from_options fills the fields by position, so the order of the fields and of its
// initializers must match.
struct DownRequest {
  std::vector<std::string> services;  // none: every service
  StopRequest stop;
  bool remove_orphans = false;
  bool volumes = false;            // also the named volumes of the removed containers
  std::optional<std::string> rmi;  // "local" or "all": the images too

  static DownRequest from_options(const Options& args) {
    return {opt_list(args, "services"), StopRequest::from_options(args),
            opt_bool(args, "remove_orphans"), opt_bool(args, "volumes"), opt_str(args, "rmi")};
  }
};

}  // namespace

// Works from the containers outward: stop and remove them, then orphans, volumes and images as
// requested, and last the pods and networks. The later steps count on the containers being gone,
// so the order matters. Both exits return no status, whatever the single engine calls reported.
async::Task<std::optional<int>> compose_down(const CommandContext& compose, const Options& args) {
  const DownRequest request = DownRequest::from_options(args);
  const std::vector<std::string>& selected = request.services;
  compose.project.assert_services(selected);
  // The services this run must leave alone. Besides sparing their containers, this set decides
  // which volumes and images are kept and whether pods and networks are touched.
  NameSet excluded = get_excluded(compose.project.services, selected);
  auto is_excluded = [&](const Map& cnt) { return excluded.contains(record_service(cnt)); };
  // Replicas the plan does not have (left by a larger --scale) belong to
  // their service as much as the planned ones do.
  std::unordered_map<std::string, std::vector<ProjectContainer>> extra_replicas;
  // Only replicas of services taken down are collected; other containers that the plan does not
  // know are left to --remove-orphans.
  for (auto& c : co_await list_project_containers(compose.zorvan, compose.project.project_name)) {
    if (!is_unplanned_replica(compose.project, c) || excluded.contains(c.service)) continue;
    extra_replicas[c.service].push_back(std::move(c));
  }
  // Descending by number, so that replicas 3 and 4 are listed as 4, 3.
  for (auto& [service, replicas] : extra_replicas)
    std::sort(
        replicas.begin(), replicas.end(),
        [](const ProjectContainer& a, const ProjectContainer& b) { return a.number > b.number; });

  // The targets point at records inside the project, so its containers and services must not
  // change until stop_and_remove has ended.
  std::vector<Removal> targets;
  // A service scaled to none has no record to place it in the graph: its
  // containers go first, with the service's grace period.
  for (const auto& [service, replicas] : extra_replicas) {
    const Value* planned = compose.project.container_names_by_service.find(service);
    // Services that still have planned containers are skipped here; the loop below puts their
    // extra replicas next to the planned ones.
    if (planned && planned->is_list() && !planned->as_list().empty()) continue;
    const Value* svc = compose.project.services.find(service);
    for (const auto& c : replicas)
      targets.push_back({c.name, svc && svc->is_map() ? &svc->as_map() : nullptr, false});
  }
  // Reverse start order puts dependents before what they depend on, as stop_and_remove expects of
  // its list.
  for (auto it = compose.project.containers.rbegin(); it != compose.project.containers.rend();
       ++it) {
    if (is_excluded(*it)) continue;
    // The highest replicas first, as the planned ones come in reverse order.
    auto extra = extra_replicas.find(record_service(*it));
    // The extras borrow the planned record for their grace period and place in the graph. Erasing
    // the entry keeps them from being listed again at the service's next record: with 1 and 2
    // planned and 3 and 4 left over, the list is 4, 3, 2, 1.
    if (extra != extra_replicas.end()) {
      for (const auto& c : extra->second) targets.push_back({c.name, &*it, true});
      extra_replicas.erase(extra);
    }
    targets.push_back({record_name(*it), &*it, true});
  }
  co_await stop_and_remove(compose, request.stop, targets);

  if (request.remove_orphans) {
    // Asked after the removals, so it lists what the plan no longer accounts
    // for: containers of excluded services and of services since deleted.
    std::string names = co_await compose.zorvan.output(
        {}, "ps",
        engine_args("--filter", project_filter(compose.project.project_name), "-a", "--format",
                    "{{ .Names }}"));
    std::vector<std::string> orphans = non_empty_lines(names);
    // Orphans have no planned record, so they get no "-t" and no dependency order: they are
    // stopped one at a time, then removed one at a time.
    for (const auto& name : orphans)
      co_await tracked_call(compose, ObjectKind::container, name, ObjectState::stopping,
                            ObjectState::stopped, "stop", engine_args(name));
    for (const auto& name : orphans)
      co_await tracked_call(compose, ObjectKind::container, name, ObjectState::removing,
                            ObjectState::removed, "rm", engine_args(name));
  }

  if (request.volumes) {
    // Volumes mounted by services that stay, including those shared with a removed service. The
    // set is empty when nothing is excluded, and then every listed project volume goes.
    NameSet keep;
    for (const auto& cnt : compose.project.containers)
      if (is_excluded(cnt))
        for (auto& name : get_volume_names(compose.project.vols, compose.project.project_name,
                                           compose.project.dirname, cnt))
          keep.insert(name);
    log_debug("keep {}", fmt::join(keep.names(), ", "));
    for (const auto& name :
         co_await list_project_volumes(compose.zorvan, compose.project.project_name))
      if (!keep.contains(name))
        co_await tracked_call(compose, ObjectKind::volume, name, ObjectState::removing,
                              ObjectState::removed, "volume", engine_args("rm", name));
  }

  if (const auto& rmi = request.rmi) {
    // An image that a service left running still uses is kept.
    NameSet kept, removed;
    // All kept images must be known before the first removal, since an excluded container may come
    // later in the list than one that shares its image.
    for (const auto& cnt : compose.project.containers)
      if (auto image = record_image(cnt); image && is_excluded(cnt)) kept.insert(*image);
    for (const auto& cnt : compose.project.containers) {
      const std::optional<std::string> image = record_image(cnt);
      // Replicas and services with the same image lead to one "rmi" call, not one per container.
      if (!image || kept.contains(*image) || removed.contains(*image)) continue;
      // Tested before the image is marked as removed, so an image skipped for one container can
      // still go when another container counts it as local.
      if (*rmi == "local" && !is_local(cnt)) continue;
      removed.insert(*image);
      co_await compose.zorvan.run({}, "rmi", engine_args(*image));
    }
  }

  // After a partial `down`, the remaining services may still use the pods and networks, so these
  // go only when no service is excluded.
  if (!excluded.empty()) co_return std::nullopt;
  for (const auto& pod : compose.project.pods)
    co_await tracked_call(compose, ObjectKind::pod, record_name(pod), ObjectState::removing,
                          ObjectState::removed, "pod", engine_args("rm", record_name(pod)));
  // The networks the tool created carry the project label; external ones
  // never do, so they stay.
  std::string networks = co_await compose.zorvan.output(
      {}, "network",
      engine_args("ls", "--noheading", "--filter", project_filter(compose.project.project_name),
                  "--format", "{{.Name}}"));
  for (const auto& name : non_empty_lines(networks))
    co_await tracked_call(compose, ObjectKind::network, name, ObjectState::removing,
                          ObjectState::removed, "network", engine_args("rm", name));
  co_return std::nullopt;
}

// DownRequest::from_options reads these options by their long names with underscores, such as
// "remove_orphans"; renaming one here means changing it there too.
void compose_down_parse(ArgParser& p) {
  p.add({.names = {"-v", "--volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Remove named volumes declared in the `volumes` section of the Compose file and "
                 "anonymous volumes "
                 "attached to containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
  p.add({.names = {"--rmi"},
         .choices = {"local", "all"},
         .help = "Remove images used by services: \"local\" only those without a custom tag "
                 "(built here), \"all\" every one."});
}

// The value is read back by StopRequest::from_options. No default is declared, so leaving the
// option out keeps each container's own grace period, while the range admits 0 as a real timeout.
void compose_timeout_parse(ArgParser& p) {
  p.add({.names = {"-t", "--timeout"},
         .type = ArgType::Int,
         .help = "Specify a shutdown timeout in seconds. ",
         .range = {0, k_max_duration_seconds}});
}

}  // namespace zc
