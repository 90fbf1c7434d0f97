// Reading port entries for `port`: which host port publishes a container port.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/ports.h"

namespace zc {

struct PublishedTarget {
  int64_t published;
  int64_t target;
};

// The published and the target port of an entry ("8080:80",
// "127.0.0.1:8080:80"). Nothing when either is not a whole number (a bare
// container port, a range).
std::optional<PublishedTarget> _published_target(const PortMapping& port);

// The published port of the first entry, in order, of the selected protocol
// whose target is `private_port`. An entry of protocol "udp" is UDP, one of
// "tcp" or of none is TCP; entries of other protocols and entries that do not
// hold both ports are passed over.
std::optional<int64_t> find_published_port(const std::vector<PortMapping>& ports,
                                           int64_t private_port, bool udp);

}  // namespace zc
