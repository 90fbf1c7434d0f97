// A service's `restart` policy, read once for the engine's `--restart` and the
// Kubernetes restart policy, and checked at planning so that a wrong value
// stops every command before it calls the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/value.h"

namespace zc {

struct RestartPolicy {
  enum class Mode { no, always, on_failure, unless_stopped };
  Mode mode = Mode::no;
  // As the engine gets it: the text written, and "no" for an unquoted `no`,
  // which YAML 1.1 reads as false.
  std::string text;
  // The N of "on-failure:N".
  std::optional<int64_t> max_retries;
};

// The `restart` of `svc` (a service map or a container record); none when it
// is absent or null. ValueError naming `service`: "restart \"<value>\" is not
// on-failure[:N]" for a count that is not a whole number of 0 or more, "restart
// \"<value>\" is not no, always, on-failure or unless-stopped" for any other
// value.
std::optional<RestartPolicy> read_restart(const std::string& service, const Map& svc);

}  // namespace zc
