// Network options of a container, and the compose networks it joins: missing
// ones are created in the engine with the project labels; external ones are
// only probed.
//
// The engine name of network key K: the `name` of a map-valued `external`,
// else the declaration's `name`, else K itself for a true `external`, else
// "<project>_<K>". A record's network keys: the keys of its `networks` map,
// the entries of its `networks` list or its single `networks` text; without
// networks, `default_net` of the project (none when that is null).
#pragma once

#include <string>
#include <vector>

#include "model/value.h"
#include "translate/requirement.h"

namespace zc {

struct Project;

// The arguments after the engine subcommand "network" that create one network
// from its declaration `net_desc` (labels, internal, driver and options, IPAM
// driver and configs, IPv6), ending with the engine name `net_name`.
// ValueError naming the network for a `driver_opts`, `ipam` or `ipam.config`
// entry that is not a mapping.
std::vector<std::string> get_network_create_args(const Map& net_desc, const std::string& proj_name,
                                                 const std::string& net_name);

// The networks the record joins, each with its engine name and declaration,
// in the order of its network keys; none for a true `network_mode` that is
// not bridge.
std::vector<Requirement> network_requirements(const Project& project, const Map& cnt);

// The container's network options: the mode, one "--network=<name>[:ip=..,mac=..]"
// per network when it has several, or the single network with "--ip", "--ip6",
// "--mac-address", then the aliases in bridge mode. An unknown mode logs
// "unknown network_mode [<mode>]" at critical level and throws ExitRequest{1};
// "service:<name>" naming a service without containers logs "missing services
// [<name>]" and throws ExitRequest{1}. RuntimeError for a MAC address given on
// both the container and one of several networks.
std::vector<std::string> get_net_args(const Project& compose, const Map& cnt);

}  // namespace zc
