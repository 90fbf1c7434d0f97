// The shutdown-timeout rule shared by `down`, `stop` and `restart`, and the
// stopping and removing of containers shared by `down` and `up`.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

// The grace period a container gets when no --timeout and no
// stop_grace_period say otherwise.
inline constexpr const char* k_stop_grace_period = "10";

// How containers are stopped: the --timeout that overrides every grace
// period.
struct StopRequest {
  std::optional<int64_t> timeout;

  static StopRequest from_options(const Options& args);
};

// The engine "stop" options for one container record: "-t" and the seconds
// of the request's timeout (0 included), else the record's
// stop_grace_period, else k_stop_grace_period; nothing when the period is not
// a duration the tool understands, so the engine's own default applies.
std::vector<std::string> stop_timeout_args(const StopRequest& request, const Map& cnt);

// One container to stop and remove. `record` gives its grace period (none:
// the engine's default); when `ordered`, it is a container record whose
// `_service` and `_deps` place it in the dependency graph.
struct Removal {
  std::string name;
  const Map* record = nullptr;
  bool ordered = false;
};

// Stops every container, then removes every one, each only after the
// containers that depend on it (among `items`, listed in reverse start order)
// were stopped or removed; independent ones at once, as many engine calls at
// a time as the runner allows (one after another in list order with a
// --parallel of 1). `rm_options` go
// before the name of each "rm". Exit statuses are ignored: a container that
// is already gone only makes the engine print its error.
async::Task<void> stop_and_remove(const CommandContext& compose, const StopRequest& request,
                                  const std::vector<Removal>& items,
                                  std::vector<std::string> rm_options = {});

}  // namespace zc
