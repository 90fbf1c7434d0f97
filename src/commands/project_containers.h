// The project's containers as the engine has them: one listing call gives
// each container's name, run state, configuration hash, service and replica
// number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "async/task.h"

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

// The names of the engine's volumes labelled with the project, one captured
// `volume ls` call.
async::Task<std::vector<std::string>> list_project_volumes(Engine& zorvan,
                                                           const std::string& project);

}  // namespace zc
