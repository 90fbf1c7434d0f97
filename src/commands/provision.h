// Provisioning: makes what a container's arguments need exist, before the
// container is created. The one place that decides what a dry run does to the
// engine and the host on the way to a container: `up`, `run` and the dry run
// of both come through here.
#pragma once

#include <string>
#include <vector>

#include "async/primitives.h"
#include "async/task.h"
#include "model/value.h"
#include "translate/requirement.h"

namespace zc {

struct Project;
class Engine;

// Makes each requirement, one after the other, in order:
// - a directory: created with its parents when missing (a failure is the
//   engine's to report when it mounts it); a dry run logs "would create
//   directory <path>" instead;
// - a volume or network: probed ("volume inspect", "network exists"),
//   created with the project labels and its declaration when missing, and
//   probed again. A missing external one is RuntimeError "External volume
//   [<name>] does not exists" (network alike), nesting the engine error;
//   EngineProcessError when creation or the second probe fails. In a dry run
//   the engine runner pretends the creation. Each is made once per `shared`:
//   a container that needs one that another container of the run is making,
//   or has made, waits for that instead of probing again;
// - a config file: written, except in a dry run.
async::Task<void> provision(Engine& engine, const std::string& project_name,
                            const std::vector<Requirement>& needs, async::SharedWork& shared);
// The same for one container alone.
async::Task<void> provision(Engine& engine, const std::string& project_name,
                            const std::vector<Requirement>& needs);

// The creation arguments of record `cnt` (container_to_args), once what they
// need is in place; a key that does not translate fails before anything is
// made.
async::Task<std::vector<std::string>> provisioned_args(Engine& engine, const Project& project,
                                                       const Map& cnt, bool detached,
                                                       async::SharedWork& shared);
async::Task<std::vector<std::string>> provisioned_args(Engine& engine, const Project& project,
                                                       const Map& cnt, bool detached);

}  // namespace zc
