// Resource settings of a container record as engine options: process limits
// (ulimits), CPU and memory limits and reservations, and GPU reservations.
// The `resources` section under `deploy` wins over the older service keys.
// Every function appends to `zorvan_args` and calls nothing outside the process.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// One limit as text: "<soft>:<hard>" for a map (or a list of soft=N / hard=N
// texts), the value's text otherwise. ValueError "expected at least one soft
// or hard limit" for a map with neither.
std::string norm_ulimit(const Value& inner_value);

// "--ulimit" options for one ulimits value: a text as it is, a map or a list
// of "<name>=<limit>" texts one option per entry. A list entry without a limit
// is a ValueError naming `srv_name` and `key` (the ulimits key as the message
// shows it, "ulimits" or "build.ulimits").
void ulimit_to_ulimit_args(const Value& ulimit, std::vector<std::string>& zorvan_args,
                           const std::string& srv_name, std::string_view key = "ulimits");

// The record's `ulimits`.
void container_to_ulimit_args(const Map& cnt, std::vector<std::string>& zorvan_args);

// The `ulimits` of the record's `build` section, when it has one.
void container_to_ulimit_build_args(const Map& cnt, std::vector<std::string>& zorvan_args);

// "--cpus", "--cpu-shares", "-m", "--memory-reservation".
void container_to_cpu_res_args(const Map& cnt, std::vector<std::string>& zorvan_args);

// "--device nvidia.com/gpu=<index|id|all>" per reserved NVIDIA GPU, then one
// "--security-opt=label=disable". ValueError naming the service for a `count`
// that is neither an integer nor "all" and `device_ids` that are neither a
// list nor "all".
void container_to_gpu_res_args(const Map& cnt, std::vector<std::string>& zorvan_args);

// CPU and memory options, then GPU options.
void container_to_res_args(const Map& cnt, std::vector<std::string>& zorvan_args);

}  // namespace zc
