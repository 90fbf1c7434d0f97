// The configuration hash of one service: what decides whether its containers
// are still the ones its configuration describes.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// The top-level sections a service may reference.
struct TopLevelSections {
  const Map& networks;
  const Map& volumes;
  const Map& secrets;
  const Map& configs;
};

// SHA-256 (hex) of the resolved service `svc` and of the top-level entries it
// references: the networks it joins (`network_names`), the named volumes it
// mounts, and its secrets and configs. The tool's own keys ("_deps", ...) and
// the replica count (`scale`, `deploy.replicas`) are left out: scaling a
// service adds or removes containers but does not change the others. So are
// the `develop` rules, which only `watch` reads.
std::string service_config_hash(const Map& svc, const std::vector<std::string>& network_names,
                                const TopLevelSections& top);

}  // namespace zc
