// The project's containers as the engine has them: one listing call gives
// each container's name, run state, configuration hash, service and replica
// number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/task.h"
#include "model/project.h"

namespace zc {

class Engine;

enum class RunState { Running, Paused, Created, Exited };

// The state of a status text of `ps` ("Up 3 minutes", "Created", "Exited (0)
// 2 seconds ago", "Paused") or of `inspect` (running, paused, created,
// exited). Texts of other stopped states count as exited.
RunState run_state_of(std::string_view text);

struct ProjectContainer {
  std::string name;
  std::string hash;     // empty when the container has no hash label
  std::string service;  // empty when it has no service label
  int64_t number = 0;   // 0 when it has no replica number label
  RunState state = RunState::Exited;
};

// The Go template of the listing: tab-separated fields, the free-form state last.
extern const char* const k_listing_format;

// Parses the lines that `k_listing_format` gives; lines that do not have its
// fields are skipped.
std::vector<ProjectContainer> parse_listing(std::string_view text);

// One captured `ps -a` call over the containers labelled with the project.
async::Task<std::vector<ProjectContainer>> list_project_containers(Engine& zorvan,
                                                                   const std::string& project);

// Whether `c` is a replica of a service of `project` that the plan lacks, as a
// larger --scale leaves them: labelled with its service and named as planning
// names replicas.
bool is_unplanned_replica(const Project& project, const ProjectContainer& c);

// One container of a service, planned or found on the engine.
struct Replica {
  std::string name;
  int64_t number = 0;
  // Its container record; for a replica the plan lacks, the service's map,
  // which holds the same keys a command reads (ports, stop_grace_period).
  const Map* record = nullptr;
  // Its state on the engine; none for a planned one the engine lacks, and
  // for one that find_replica took from the plan without asking the engine.
  std::optional<RunState> state;
  std::string service;
};

// The containers of `services`, service after service, each in replica order:
// the planned ones, then those the engine has beyond the plan, so that a
// command reaches every replica an earlier `up --scale` made. One listing call.
async::Task<std::vector<Replica>> list_replicas(Engine& zorvan, const Project& project,
                                                const std::vector<std::string>& services);

// Replica `index` (counted from 1) of `service`: a planned one without asking
// the engine, else one the engine has beyond the plan. Throws RuntimeError
// naming the service and the index when it has no such replica.
async::Task<Replica> find_replica(Engine& zorvan, const Project& project,
                                  const std::string& service, int64_t index);

// The names of `replicas`, in their order.
std::vector<std::string> replica_names(const std::vector<Replica>& replicas);

// The names of the engine's volumes labelled with the project, one captured
// `volume ls` call.
async::Task<std::vector<std::string>> list_project_volumes(Engine& zorvan,
                                                           const std::string& project);

}  // namespace zc
