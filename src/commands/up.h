// The pod step shared by `up` and `run`.
#pragma once

#include "async/task.h"
#include "commands/context.h"

namespace zc {

// Creates each planned pod that the engine does not have (`pod exists`),
// with the words of --pod-args: a pod that exists would only make the engine
// print an error. A failed creation is logged, naming the pod; the calls
// that need the pod then fail on their own.
async::Task<void> create_pods(CommandContext& compose, const Options& args);

}  // namespace zc
