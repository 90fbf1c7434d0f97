// `watch` and `up --watch`: follow the develop.watch rules of services and
// bring each batch of file changes into their containers.
#pragma once

#include <string>
#include <vector>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

struct WatchRequest {
  std::vector<std::string> services;  // none: every service with rules
  bool no_up = false;                 // watch only: the containers are up already
  bool prune = false;                 // remove dangling images after a rebuild
  bool quiet = false;                 // no output of the exec commands

  static WatchRequest from_options(const Options& args);
};

// Throws RuntimeError when none of `services` (none: any service) has a
// develop.watch rule, so that a run fails before it brings anything up.
void check_watchable(const Project& project, const std::vector<std::string>& services);

// Watches the rules of the request's services and applies each batch of
// changes, one line per service on standard output, until cancelled. Prints
// a line starting with "watching" once every path is watched.
async::Task<void> watch_stack(const CommandContext& compose, const WatchRequest& request);

// watch_stack until an interrupt signal, which ends it normally.
async::Task<void> watch_until_interrupted(const CommandContext& compose,
                                          const WatchRequest& request);

}  // namespace zc
