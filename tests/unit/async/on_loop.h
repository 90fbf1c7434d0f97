// Runs a test's coroutine body on the loop, for tests that drive async code
// from a plain test function.
#pragma once

#include "async/loop.h"
#include "async/task.h"

namespace zc::testing {

// Runs a coroutine body to completion on the loop; its failure is rethrown.
template <class F>
void run_on_loop(F&& body) {
  async::run_main([&]() -> async::Task<int> {
    co_await body();
    co_return 0;
  }());
}

}  // namespace zc::testing
