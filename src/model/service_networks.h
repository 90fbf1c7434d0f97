// The networks a service joins, read once from its `networks` for planning
// (the networks the project uses, the service's hash), the engine's network
// options and the graph. The declarations under the top-level `networks` are
// read where the networks are made (translate/networks.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

struct ServiceNetwork {
  std::string name;  // the network's key in the project
  // From the network's settings in the map form; empty in the list and text
  // forms. Addresses are empty when unset or false.
  std::vector<std::string> aliases;
  std::string ipv4_address;
  std::string ipv6_address;
  std::string mac_address;  // `x-zorvan.mac_address`
  // Any value other than null under `x-zorvan.mac_address`, as a text: one
  // given beside the container's own is refused.
  std::optional<std::string> mac_address_written;
};

// The networks of `svc` (a service map or a container record) in the order it
// names them, duplicates kept: the keys of a map, the entries of a list or a
// single name; when it names none, `default_net` (a network key, or null for
// none). ValueErrors: "service <service>: networks must be a map, a list or a
// name, not <kind>", "service <service>: networks: network name <name> must be
// a text, not <kind>", and "service \"<service>\": networks.<name> must be a
// mapping" for settings that are neither null nor a map.
std::vector<ServiceNetwork> read_networks(const std::string& service, const Map& svc,
                                          const Value& default_net);

}  // namespace zc
