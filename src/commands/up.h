// The pod step shared by `up` and `run`.
#pragma once

#include "async/task.h"
#include "commands/context.h"

namespace zc {

// Asks the engine to create each planned pod, with the words of --pod-args.
// The statuses are ignored: a pod that already exists only makes the engine
// print its error.
async::Task<void> create_pods(CommandContext& compose, const Options& args);

}  // namespace zc
