// What `run` and `exec` make of their command-line options: the changes to
// the one-off container's record, and the argument list of the engine's
// "exec". Pure apart from the random number of a one-off container's name.
#pragma once

#include <string>
#include <vector>

#include "args/options.h"
#include "model/project.h"

namespace zc {

// A record's `environment` (a map, or any form norm_as_dict takes; absent is
// empty) updated with "NAME=VALUE" entries split at the first "=": a known
// name keeps its place and takes the new value, a new one goes to the end, a
// later entry wins. An entry without "=" sets the name with a null value.
Map merged_environment(const Value* environment, const std::vector<std::string>& entries);

// Applies run's options to the one-off copy `cnt` of a service's first record,
// in order: name (--name, else "<project>_<service>_tmp<0..65535>"),
// entrypoint, user, working_dir, environment, the service's ports unless
// --service-ports, --publish, --volume, tty, command, and `restart` dropped
// with --rm. Throws the TypeError of norm_ports for a bad ports value.
void compose_run_update_container_from_args(const Project& compose, Map& cnt, const Options& args);

// The arguments of the engine's "exec" in container `container_name` of
// record `cnt`: "--interactive", "--privileged", "--user" U, "--workdir" W,
// "--tty" (unless -T), "--env" per entry of the merged environment (NAME
// alone for a null value), the container name, then the command words.
std::vector<std::string> compose_exec_args(const Map& cnt, const std::string& container_name,
                                           const Options& args);

}  // namespace zc
