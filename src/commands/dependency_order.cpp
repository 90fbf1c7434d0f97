#include "commands/dependency_order.h"

#include "async/primitives.h"

namespace zc {

namespace {

async::Task<void> after(std::vector<async::TaskHandle<void>> before,
                        std::function<async::Task<void>(size_t)> step, size_t index) {
  // A step waits for the end of what it depends on, not for its success:
  // the step itself decides what a failed dependency means for it. Steps are
  // only ever cancelled all together, so a cancelled dependency means this
  // step is being cancelled too: going on would start the very calls an
  // interrupt must stop.
  for (auto& task : before) {
    try {
      co_await task.join();
    } catch (const async::Cancelled&) {
      throw;
    } catch (...) {
    }
  }
  co_await step(index);
}

}  // namespace

async::Task<void> run_in_dependency_order(
    size_t count, const std::function<std::vector<size_t>(size_t)>& waits_for,
    const std::function<async::Task<void>(size_t)>& step, bool in_order) {
  if (in_order) {
    // Index order is a dependency order, so one at a time needs no waiting.
    std::exception_ptr first;
    for (size_t i = 0; i < count; ++i) {
      try {
        co_await step(i);
      } catch (const async::Cancelled&) {
        throw;
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
    co_return;
  }
  std::vector<async::TaskHandle<void>> tasks;
  tasks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::vector<async::TaskHandle<void>> before;
    for (size_t j : waits_for(i))
      if (j < i) before.push_back(tasks[j]);
    tasks.push_back(async::spawn(after(std::move(before), step, i), "step"));
  }
  co_await async::gather(std::move(tasks));
}

}  // namespace zc
