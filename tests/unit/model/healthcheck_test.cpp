/*
 * Checks read_healthcheck, which turns the healthcheck mapping of a service into a HealthCheck.
 * One table covers the kind of test and its words, one test the timings and retries, and another
 * table the exact error texts. Where no test is given, the kind is image, and the given flag tells
 * whether a healthcheck mapping was present at all.
 */
#include "model/healthcheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Kind = HealthCheck::Test;

// Builds the service Map from YAML, so an unquoted 5 arrives as a number and not as text.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// A plain string is a shell test and stays one word. In a list, the first item picks the kind and
// is not kept: [CMD, pg_isready, -U, 5] leaves three words, with the number 5 turned into text.
TEST(ReadHealthcheck, TestKindsAndWords) {
  const struct {
    const char* yaml;
    Kind test;
    std::vector<std::string> words;
    // A null healthcheck counts as not given, but an empty mapping counts as given, although both
    // have the kind image.
    bool given;
  } cases[] = {
      {"image: x", Kind::image, {}, false},
      {"healthcheck: null", Kind::image, {}, false},
      {"healthcheck: {}", Kind::image, {}, true},
      {"healthcheck: {test: ''}", Kind::image, {}, true},
      {"healthcheck: {test: 'curl -f x'}", Kind::shell, {"curl -f x"}, true},
      {"healthcheck: {test: [CMD-SHELL, 'a || b']}", Kind::shell, {"a || b"}, true},
      {"healthcheck: {test: [CMD, pg_isready, -U, 5]}",
       Kind::exec,
       {"pg_isready", "-U", "5"},
       true},
      {"healthcheck: {test: [NONE]}", Kind::disabled, {}, true},
      // `disable` wins over any test.
      {"healthcheck: {test: [CMD, x], disable: true}", Kind::disabled, {}, true},
  };
  for (const auto& c : cases) {
    HealthCheck check = read_healthcheck("db", service(c.yaml));
    EXPECT_EQ(c.test, check.test) << c.yaml;
    EXPECT_EQ(c.words, check.words) << c.yaml;
    EXPECT_EQ(c.given, check.given) << c.yaml;
  }
}

// Timings are read even though the check is disabled. The written text is kept beside the seconds,
// so 1m30s stays readable while its value is 90.
TEST(ReadHealthcheck, TimingsKeepTheirTextAndSeconds) {
  HealthCheck check = read_healthcheck(
      "db", service("healthcheck: {disable: true, interval: 1m30s, timeout: 2, start_period: null, "
                    "start_interval: 500ms, retries: '4', x-note: a}"));
  // Fatal, because the three optionals are dereferenced below.
  ASSERT_TRUE(check.interval && check.timeout && check.start_interval);
  EXPECT_EQ("1m30s", check.interval->text);
  EXPECT_DOUBLE_EQ(90, check.interval->seconds);
  EXPECT_EQ("2", check.timeout->text);
  EXPECT_DOUBLE_EQ(0.5, check.start_interval->seconds);
  EXPECT_FALSE(check.start_period) << "null leaves a timing unset";
  EXPECT_EQ(std::optional<std::string>("4"), check.retries_text);
  // The quoted '4' is accepted as a number, and its text is kept as well.
  EXPECT_EQ(4, check.retries);
  // Keys are listed in their written order, including start_period with its null value and the
  // extension x-note.
  EXPECT_EQ((std::vector<std::string>{"disable", "interval", "timeout", "start_period",
                                      "start_interval", "retries", "x-note"}),
            check.keys);
}

// Retries fail in two ways: 2147483648 is one above the largest accepted value and gets its own
// message, while the text of twenty digits is reported as not being a whole number. The run of
// spaces in the unknown type message is part of the compared text.
TEST(ReadHealthcheck, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"healthcheck: curl", "'healthcheck' must be a key-value mapping"},
      {"healthcheck: {test: [CMD-SHELL, a, b]}", "'CMD_SHELL' takes a single string after it"},
      {"healthcheck: {test: [CMD-SHELL]}", "'CMD_SHELL' takes a single string after it"},
      {"healthcheck: {test: [RUN, a]}",
       "unknown healthcheck test type [RUN],                     expecting NONE, CMD or "
       "CMD-SHELL."},
      {"healthcheck: {test: 5}", "'healthcheck.test' either a string or a list"},
      {"healthcheck: {test: {a: b}}", "'healthcheck.test' either a string or a list"},
      {"healthcheck: {test: x, timeout: soon}",
       "service db: healthcheck.timeout must be a duration such as 1m30s or 500ms, not soon"},
      {"healthcheck: {test: x, start_period: -1s}",
       "service db: healthcheck.start_period must be a duration such as 1m30s or 500ms, not -1s"},
      {"healthcheck: {test: x, retries: -1}",
       "service db: healthcheck.retries must be a whole number, not -1"},
      {"healthcheck: {test: x, retries: 2147483648}",
       "service db: healthcheck.retries must be at most 2147483647, not 2147483648"},
      {"healthcheck: {test: x, retries: '99999999999999999999'}",
       "service db: healthcheck.retries must be a whole number, not 99999999999999999999"},
      {"healthcheck: {test: x, retries: many}",
       "service db: healthcheck.retries must be a whole number, not many"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_healthcheck("db", service(c.yaml)); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
