/*
 * Checks that a spawned task can sleep on the loop and pass its result through join.
 */
#include <gtest/gtest.h>

#include "async/primitives.h"

using namespace zc::async;

TEST(Smoke, SleepAndSpawn) {
  auto body = []() -> Task<int> {
    auto h = spawn([]() -> Task<int> {
      co_await sleep(0.01);
      co_return 7;
    }());
    co_return co_await h.join();
  };
  EXPECT_EQ(7, run_main(body()));
}
