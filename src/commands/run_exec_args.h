// What `run` and `exec` make of their command-line options: the changes to
// the one-off container's record, and the argument list of the engine's
// "exec". Pure apart from the random number of a one-off container's name.
#pragma once

#include <cstdint>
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

// What `run` is asked to do. An empty text is an option not given.
struct RunRequest {
  std::string service;
  std::string name;
  std::string entrypoint;
  std::string user;
  std::string workdir;
  std::vector<std::string> env;      // NAME=VALUE, or NAME alone
  std::vector<std::string> publish;  // port specifications
  std::vector<std::string> volume;   // mount specifications
  std::vector<std::string> command;  // the container's command words
  bool service_ports = false;        // keep the service's ports
  bool no_tty = false;               // -T
  bool rm = false;
  bool detach = false;
  bool no_deps = false;
  bool build = false;  // build the image even where it exists

  static RunRequest from_options(const Options& args);
};

// What `exec` is asked to do. An empty text is an option not given.
struct ExecRequest {
  std::string service;
  int64_t index = 1;  // the replica
  bool privileged = false;
  std::string user;
  std::string workdir;
  bool no_tty = false;  // -T
  std::vector<std::string> env;
  std::vector<std::string> command;

  static ExecRequest from_options(const Options& args);
};

// Applies run's options to the one-off copy `cnt` of a service's first record,
// in order: name (--name, else "<project>_<service>_tmp<0..65535>"),
// entrypoint, user, working_dir, environment, the service's ports unless
// --service-ports, --publish, --volume, tty, command, and `restart` dropped
// with --rm. Throws the TypeError of norm_ports for a bad ports value.
void compose_run_update_container_from_args(const Project& compose, Map& cnt,
                                            const RunRequest& request);

// The arguments of the engine's "exec" in container `container_name` of
// record `cnt`: "--interactive", "--privileged", "--user" U, "--workdir" W,
// "--tty" (unless -T), "--env" per entry of the merged environment (NAME
// alone for a null value), the container name, then the command words.
std::vector<std::string> compose_exec_args(const Map& cnt, const std::string& container_name,
                                           const ExecRequest& request);

}  // namespace zc
