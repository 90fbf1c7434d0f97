// What must be in place before a container is created from its arguments:
// translation names it, the commands make it (see commands/provision.h), so
// that translation itself never touches the engine or the host.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"
#include "translate/configs.h"

namespace zc {

struct Requirement {
  enum class Kind {
    Directory,   // the host directory of a bind mount, created when missing
    Volume,      // a named engine volume
    Network,     // an engine network
    ConfigFile,  // a config's file, written before the container mounts it
  };
  Kind kind;
  // The absolute host path of a directory, or the engine name of a volume or
  // network.
  std::string name;
  // A volume's or network's declaration: whether it is external, and the
  // labels, driver and options it is created with.
  Map declaration;
  // A config file: what to write, and the directory it goes into.
  ConfigMount config;
  std::string config_directory;
};

// The arguments of one container and what they need, in the order it must
// be made: the mounts' directories and volumes in `volumes` order, then the
// networks, then the config files.
struct ContainerArgs {
  std::vector<std::string> args;
  std::vector<Requirement> needs;
};

}  // namespace zc
