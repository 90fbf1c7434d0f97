// A service's `depends_on` conditions, read once for convergence, the start
// order of `up` and the Kubernetes output. The dependency sets (which services
// a service needs at all) are built from the same key by model/deps.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

struct Dependency {
  enum class Condition { started, healthy, completed_successfully };
  std::string service;
  Condition condition = Condition::started;
  bool required = true;
  // Recreating the dependency recreates the dependent too.
  bool restart = false;
};

// "service_started", "service_healthy" or "service_completed_successfully".
std::string_view condition_name(Dependency::Condition condition);

// The entries of the normalized `depends_on` map of `svc` (a service map or a
// container record), in the order written; none when the key is absent or not
// a map. An entry that is not a map takes the defaults. ValueError naming
// `service` and the entry for a condition that is none of the three.
std::vector<Dependency> read_depends_on(const std::string& service, const Map& svc);

}  // namespace zc
