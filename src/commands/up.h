// `up` as a step that `run` takes too (for the services a one-off container
// depends on), and the pod step they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "commands/build.h"
#include "commands/context.h"

namespace zc {

// What `up` is asked to do; the `up` command takes it from its options.
struct UpRequest {
  std::vector<std::string> services;  // the selection; none: every service
  bool no_deps = false;               // only the selection, not what it depends on
  std::optional<BuildRequest> build;  // the images built first; nothing: none built
  bool detach = false;
  bool wait = false;  // for running and healthy containers; implies detach
  std::optional<int64_t> wait_timeout;
  bool no_start = false;
  bool force_recreate = false;
  bool no_recreate = false;
  bool always_recreate_deps = false;
  bool renew_anon_volumes = false;
  bool remove_orphans = false;
  std::optional<int64_t> timeout;  // of the stops before a recreation
  // Attached: which containers' ends end the run, and its colours.
  bool abort_on_container_exit = false;
  std::optional<std::string> exit_code_from;
  bool no_color = false;
  // --scale: what planning was asked for; the plan has it already.
  std::vector<ReplicaOverride> scale;

  static UpRequest from_options(const Options& args);
};

// The row's scale rule: the replica counts of `up --scale`.
std::vector<ReplicaOverride> up_scale(const Options& args);

// Brings the request's containers to their planned state and, attached,
// follows them; yields the exit status as the `up` command does.
async::Task<std::optional<int>> up_stack(const CommandContext& compose, UpRequest request);

// Creates each planned pod that the engine does not have (`pod exists`),
// with the words of `pod_args`: a pod that exists would only make the engine
// print an error. A failed creation is logged, naming the pod; the calls
// that need the pod then fail on their own.
async::Task<void> create_pods(const CommandContext& compose, const std::string& pod_args);

}  // namespace zc
