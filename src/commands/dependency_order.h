// Running one step per container along the dependency graph: a step starts
// once the steps it waits for have ended, independent steps run at once.
#pragma once

#include <functional>
#include <vector>

#include "async/task.h"

namespace zc {

// Runs `step(i)` for i in [0, count), each after the steps `waits_for(i)`
// (indices below i) have ended; independent steps run at once, and how many
// engine calls they make at a time is the runner's limit (--parallel) alone.
// With `in_order` the steps run one after another in index order (with one
// call at a time the calls then come in start order). A failed step does not
// stop the others; once all have ended the first failure is rethrown.
// Cancelling the caller cancels every step that has not ended.
async::Task<void> run_in_dependency_order(
    size_t count, const std::function<std::vector<size_t>(size_t)>& waits_for,
    const std::function<async::Task<void>(size_t)>& step, bool in_order);

}  // namespace zc
