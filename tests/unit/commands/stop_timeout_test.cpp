/*
 * Checks, without an engine or event loop, how stop_timeout_args turns a timeout option and a
 * container's stop_grace_period into the -t words of a stop call.
 */
#include <gtest/gtest.h>

#include "commands/down.h"

namespace zc {
namespace {

TEST(StopTimeoutArgs, TimeoutOptionThenGracePeriodThenDefault) {
  const struct {
    const char* row;
    Value timeout;  // null: option absent
    Value grace;    // null: key absent
    // Empty means no -t at all, which leaves the timeout to the engine.
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing set", nullptr, nullptr, {"-t", "10"}},
      {"duration text", nullptr, "1m30s", {"-t", "90"}},
      {"fraction dropped", nullptr, "2.5s", {"-t", "2"}},
      {"number zero counts as unset", nullptr, 0, {"-t", "10"}},
      {"empty text counts as unset", nullptr, "", {"-t", "10"}},
      {"text zero", nullptr, "0", {"-t", "0"}},
      {"not a duration: engine default", nullptr, "1h", {}},
      {"float passes through", nullptr, 1.5, {"-t", "1.5"}},
      {"integer passes through", nullptr, 7, {"-t", "7"}},
      {"option wins", 3, "1m", {"-t", "3"}},
      {"option zero is present", 0, "1m", {"-t", "0"}},
  };
  for (const auto& c : cases) {
    StopRequest request;
    // Tests for null rather than zero, so an option of 0 still reaches the request and beats the
    // 1m grace period.
    if (!c.timeout.is_null()) request.timeout = c.timeout.as_int();
    Map cnt;
    cnt.set("name", "p_web_1");
    if (!c.grace.is_null()) cnt.set("stop_grace_period", c.grace);
    EXPECT_EQ(c.expected, stop_timeout_args(request, cnt)) << c.row;
  }
}

}  // namespace
}  // namespace zc
