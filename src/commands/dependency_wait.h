// Waiting for a started container to reach what its dependents (or `up
// --wait`) ask of it: healthy, or ended with status 0. The tool drives the
// health checks itself, since the engine runs them by itself only where a
// service manager timer exists; between checks it sleeps on the event loop.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "async/task.h"
#include "model/healthcheck.h"

namespace zc {

class Engine;

// Health-check timing of a service, in seconds.
struct HealthTiming {
  double interval = 30;
  double start_period = 0;
  double start_interval = 5;
  int64_t retries = 3;
};

// The timing of a health check, or nothing when it can never report healthy
// (absent, `disable: true`, test NONE).
std::optional<HealthTiming> health_timing(const HealthCheck& check);

// The wait ended without the condition met; the text says what was seen.
struct ConditionNotMet : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `healthcheck run` until the container reports healthy. Fails after
// `retries` unhealthy reports outside the start period, or when the check
// cannot run on a container that has started.
async::Task<void> wait_healthy(Engine& zorvan, const std::string& name, const HealthTiming& timing);

// Waits for the container to end; fails unless its exit status is 0.
async::Task<void> wait_completed(Engine& zorvan, const std::string& name);

}  // namespace zc
