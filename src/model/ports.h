// A service's `ports`, read once into the short text the engine takes and its
// parts, for translation, planning, `port`, the graph and the Kubernetes
// Services. The numbers are not checked here: the engine takes ranges and
// port 0, and each reader that needs numbers checks the part it uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// One entry: "[[host_ip:]published:]target[/protocol]".
struct PortMapping {
  std::string text;  // as the engine gets it
  // The part before the published port, when the text has one (it may be
  // empty, as in ":8080:80").
  std::optional<std::string> host_ip;
  std::string published;  // empty: the engine picks one
  std::string target;
  std::optional<std::string> protocol;  // as written after the last "/"
};

// The parts of one short text.
PortMapping split_port(std::string text);

// The entries of `ports` of `svc` (a service map or a container record), in
// order: long-form maps as their short text, numbers in decimal (see
// norm_ports of model/shapes.h, whose TypeError "port should be either string
// or dict" and ValueError "target container port must be specified" it
// throws). None when the key is absent or empty.
std::vector<PortMapping> read_ports(const Map& svc);

}  // namespace zc
