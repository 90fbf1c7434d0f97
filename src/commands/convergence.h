// What `up` does with each planned container, given what the engine has:
// leave it, start it, create it, or recreate it. Only the containers whose
// own service changed are recreated, so unchanged services keep running.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "commands/project_containers.h"
#include "model/value.h"

namespace zc {

enum class Action { Keep, Start, Create, Recreate };

struct ConvergeFlags {
  bool force_recreate = false;
  bool no_recreate = false;
  bool always_recreate_deps = false;
  // Start an existing stopped container (detached up); attached up starts
  // every container by attaching to it.
  bool start_stopped = false;
};

// The configuration hash a planned record carries in its labels; empty when
// it has none.
std::string planned_hash(const Map& record);

// One action per record of `targets` (in start order). A container is
// recreated when its hash differs from the planned one (a container without
// a hash label is taken as current), with --force-recreate, or when a service
// it depends on is recreated and the dependency says `restart: true` or
// --always-recreate-deps is given; never with --no-recreate.
std::vector<Action> converge(
    const std::vector<const Map*>& targets,
    const std::unordered_map<std::string, const ProjectContainer*>& existing,
    const ConvergeFlags& flags);

}  // namespace zc
