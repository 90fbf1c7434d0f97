/*
 * Decides for each planned container record whether its container is to be created, recreated,
 * started or kept; it only returns the decisions, in the order of the targets. `converge` makes a
 * single pass and remembers the services it recreates, so a dependency must come before its
 * dependents for a recreation to carry over. A changed configuration shows as a difference between
 * the existing container's hash and the one `planned_hash` reads from the record's labels.
 */
#include "commands/convergence.h"

#include <string_view>

#include "model/container_record.h"
#include "model/depends_on.h"
#include "model/shapes.h"

namespace zc {

namespace {

constexpr std::string_view k_hash_label = "io.zorvan.compose.config-hash=";

// Whether a recreation of one of the services the record depends on carries
// over to it.
bool follows_recreated_dependency(const Map& record, const NameSet& recreated, bool always) {
  for (const Dependency& dep : read_depends_on(record_service(record), record))
    if (recreated.contains(dep.service) && (always || dep.restart)) return true;
  return false;
}

}  // namespace

std::string planned_hash(const Map& record) {
  const Value* labels = record.find("labels");
  if (!labels || !labels->is_list()) return {};
  for (const Value& label : labels->as_list())
    if (label.is_str() && label.as_str().starts_with(k_hash_label))
      return label.as_str().substr(k_hash_label.size());
  // An empty result means that the record carries no hash label.
  return {};
}

std::vector<Action> converge(
    const std::vector<const Map*>& targets,
    const std::unordered_map<std::string, const ProjectContainer*>& existing,
    const ConvergeFlags& flags) {
  std::vector<Action> actions;
  actions.reserve(targets.size());
  NameSet recreated;
  for (const Map* record : targets) {
    const std::string& name = record_name(*record);
    auto found = existing.find(name);
    if (found == existing.end()) {
      actions.push_back(Action::Create);
      continue;
    }
    const ProjectContainer& have = *found->second;
    // A container without a hash never counts as changed.
    const bool changed = !have.hash.empty() && have.hash != planned_hash(*record);
    // `no_recreate` wins even over `force_recreate`.
    if (!flags.no_recreate &&
        (flags.force_recreate || changed ||
         follows_recreated_dependency(*record, recreated, flags.always_recreate_deps))) {
      actions.push_back(Action::Recreate);
      // Holds service names, so one recreated replica is enough to affect dependents, and through
      // them their own dependents.
      recreated.insert(record_service(*record));
    } else if (flags.start_stopped &&
               (have.state == RunState::Created || have.state == RunState::Exited)) {
      actions.push_back(Action::Start);
    } else {
      actions.push_back(Action::Keep);
    }
  }
  return actions;
}

}  // namespace zc
