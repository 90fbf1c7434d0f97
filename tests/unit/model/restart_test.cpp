/*
 * Table-driven checks of how a service's restart key becomes a policy. A missing or null key gives
 * no policy, and a known word gives a mode, the text as the engine takes it and an optional retry
 * count. Other input must throw a ValueError that names the service and quotes the rejected text.
 */
#include "model/restart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Mode = RestartPolicy::Mode;

// Hands back its own copy of the map, as the parsed tree is gone once this returns.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

TEST(ReadRestart, AbsentOrNullIsNoPolicy) {
  for (const char* yaml : {"image: x", "restart: null", "restart: ~"})
    EXPECT_FALSE(read_restart("web", service(yaml))) << yaml;
}

TEST(ReadRestart, Policies) {
  const struct {
    const char* yaml;
    Mode mode;
    const char* text;
    // Unset when no count is written; "on-failure:0" gives 0, so an explicit zero stays distinct
    // from no count.
    std::optional<int64_t> max_retries;
  } cases[] = {
      {"restart: 'no'", Mode::no, "no", std::nullopt},
      // YAML 1.1 reads an unquoted `no` as false; the engine knows only "no".
      {"restart: no", Mode::no, "no", std::nullopt},
      {"restart: always", Mode::always, "always", std::nullopt},
      {"restart: unless-stopped", Mode::unless_stopped, "unless-stopped", std::nullopt},
      {"restart: on-failure", Mode::on_failure, "on-failure", std::nullopt},
      {"restart: on-failure:0", Mode::on_failure, "on-failure:0", 0},
      {"restart: on-failure:5", Mode::on_failure, "on-failure:5", 5},
  };
  for (const auto& c : cases) {
    std::optional<RestartPolicy> policy = read_restart("web", service(c.yaml));
    // Fatal, because the lines below dereference the policy.
    ASSERT_TRUE(policy) << c.yaml;
    EXPECT_EQ(c.mode, policy->mode) << c.yaml;
    EXPECT_EQ(c.text, policy->text) << c.yaml;
    EXPECT_EQ(c.max_retries, policy->max_retries) << c.yaml;
  }
}

// The message depends on how the text starts. "on-failures" begins with on-failure and is told the
// form on-failure[:N], while "sometimes" gets the list of words. Matching is case-sensitive, so
// "Always" fails, and the number 3 is quoted as text. The twenty-digit count is well formed but
// exceeds the int64_t maximum, 9223372036854775807.
TEST(ReadRestart, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"restart: sometimes",
       "service \"web\": restart \"sometimes\" is not no, always, on-failure or unless-stopped"},
      {"restart: ''",
       "service \"web\": restart \"\" is not no, always, on-failure or unless-stopped"},
      {"restart: Always",
       "service \"web\": restart \"Always\" is not no, always, on-failure or unless-stopped"},
      {"restart: 3",
       "service \"web\": restart \"3\" is not no, always, on-failure or unless-stopped"},
      {"restart: 'on-failure:'", "service \"web\": restart \"on-failure:\" is not on-failure[:N]"},
      {"restart: on-failure:-1",
       "service \"web\": restart \"on-failure:-1\" is not on-failure[:N]"},
      {"restart: on-failure:x", "service \"web\": restart \"on-failure:x\" is not on-failure[:N]"},
      {"restart: on-failures", "service \"web\": restart \"on-failures\" is not on-failure[:N]"},
      {"restart: 'on-failure:99999999999999999999'",
       "service \"web\": restart \"on-failure:99999999999999999999\" is not on-failure[:N]"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_restart("web", service(c.yaml)); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
