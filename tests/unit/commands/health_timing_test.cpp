/*
 * Checks how a service's healthcheck section becomes the timing used to wait for its health. Each
 * case goes from YAML text through read_healthcheck to health_timing, which gives no value when
 * the check cannot pass. Values that cannot be read end in a ValueError naming the service and the
 * key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/dependency_wait.h"
#include "model/yaml.h"

namespace zc {
namespace {

// The text is the body of one service, not a whole compose file.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

TEST(HealthTiming, DefaultsTimingKeysAndChecksThatCanNeverPass) {
  // Timings are listed as interval, start period, start interval in seconds, then retries: 1m30s
  // gives 90 and 500ms gives 0.5. Zero retries fall back to the default of 3.
  const struct {
    const char* yaml;
    bool usable;
    HealthTiming timing;
  } cases[] = {
      {"image: x", false, {}},
      {"healthcheck: {test: [CMD, true], disable: true}", false, {}},
      {"healthcheck: {test: [NONE]}", false, {}},
      {"healthcheck: {interval: 1s}", false, {}},
      {"healthcheck: {test: [CMD, true]}", true, {30, 0, 5, 3}},
      {"healthcheck: {test: x, interval: 1m30s, start_period: 500ms, start_interval: 2s, retries: "
       "7}",
       true,
       {90, 0.5, 2, 7}},
      {"healthcheck: {test: x, retries: 0}", true, {30, 0, 5, 3}},
  };
  for (const auto& c : cases) {
    std::optional<HealthTiming> got = health_timing(read_healthcheck("db", service(c.yaml)));
    ASSERT_EQ(c.usable, got.has_value()) << c.yaml;
    // No timing to compare; the assertion above has already confirmed that none was expected.
    if (!got) continue;
    EXPECT_DOUBLE_EQ(c.timing.interval, got->interval) << c.yaml;
    EXPECT_DOUBLE_EQ(c.timing.start_period, got->start_period) << c.yaml;
    EXPECT_DOUBLE_EQ(c.timing.start_interval, got->start_interval) << c.yaml;
    EXPECT_EQ(c.timing.retries, got->retries) << c.yaml;
  }
  EXPECT_THAT(
      [] {
        health_timing(read_healthcheck("db", service("healthcheck: {test: x, interval: soon}")));
      },
      ::testing::ThrowsMessage<ValueError>(::testing::StrEq(
          "service db: healthcheck.interval must be a duration such as 1m30s or 500ms, not soon")));
  EXPECT_THAT(
      [] {
        health_timing(read_healthcheck("db", service("healthcheck: {test: x, retries: many}")));
      },
      ::testing::ThrowsMessage<ValueError>(
          ::testing::StrEq("service db: healthcheck.retries must be a whole number, not many")));
}

}  // namespace
}  // namespace zc
