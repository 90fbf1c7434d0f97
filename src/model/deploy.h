// A service's `deploy` section, read once for planning (the replica count),
// the engine's resource options and the Kubernetes replicas and resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// A service with more replicas than this is refused rather than planned: every
// replica is a container record held in memory.
inline constexpr int64_t k_max_replicas = 10000;

struct DeployResources {
  Map limits;                     // `deploy.resources.limits`, empty when unset
  Map reservations;               // `deploy.resources.reservations`, empty when unset
  std::vector<std::string> keys;  // of `deploy.resources`, in the order written
};

struct Deploy {
  // `deploy.replicas`, else the service key `scale`, else 1.
  int64_t replicas = 1;
  DeployResources resources;
  std::vector<std::string> keys;  // of `deploy`, in the order written
};

// The `deploy` of `svc` (a service map or a container record); null or absent
// reads as an empty section. ValueErrors naming `service`: "service <service>:
// deploy must be a map, not <kind>", "service <service>: <deploy.replicas or
// scale> must be a whole number from 0 to 10000, not <value>", and "service
// \"<service>\": deploy.resources[.limits|.reservations] must be a mapping".
Deploy read_deploy(const std::string& service, const Map& svc);

}  // namespace zc
