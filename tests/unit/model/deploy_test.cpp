/*
 * Checks how the `deploy` section and the older `scale` key are read into a replica count, the key
 * names and the resource limits. Each case goes from YAML text through `service` to `read_deploy`,
 * and bad input must end in a `ValueError` with the exact message.
 */
#include "model/deploy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// The count is taken from `deploy.replicas`, then from `scale`, then defaults to 1. A null
// `replicas` counts as missing, so `scale: 4` applies, but 0 is a real count and stays 0. Text and
// floats pass when they are whole: '2' and 2.0 both give 2.
TEST(ReadDeploy, Replicas) {
  const struct {
    const char* yaml;
    int64_t replicas;
  } cases[] = {
      {"image: x", 1},
      {"deploy: null", 1},
      {"deploy: {replicas: 3}", 3},
      {"deploy: {replicas: '2'}", 2},
      {"deploy: {replicas: 2.0}", 2},
      {"deploy: {replicas: 0}", 0},
      {"scale: 4", 4},
      {"deploy: {replicas: null}\nscale: 4", 4},
      // The deploy section wins over the older key.
      {"deploy: {replicas: 5}\nscale: 4", 5},
      {"deploy: {replicas: 10000}", 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.replicas, read_deploy("web", service(c.yaml)).replicas);
}

// The key lists keep the order of the file and include names such as "x" and keys with a null
// value. So `reservations` is listed although its map is empty.
TEST(ReadDeploy, KeysAndResources) {
  const Deploy deploy = read_deploy(
      "web", service("deploy:\n"
                     "  mode: replicated\n"
                     "  resources: {limits: {cpus: '0.5', pids: 10}, reservations: null, x: 1}\n"
                     "  replicas: 2\n"));
  EXPECT_EQ((std::vector<std::string>{"mode", "resources", "replicas"}), deploy.keys);
  EXPECT_EQ((std::vector<std::string>{"limits", "reservations", "x"}), deploy.resources.keys);
  ASSERT_EQ(2u, deploy.resources.limits.size());
  EXPECT_EQ(Value("0.5"), *deploy.resources.limits.find("cpus"));
  EXPECT_TRUE(deploy.resources.reservations.empty());
}

// 10001 and -1 lie just outside the allowed range. The message shows a bad text in quotes but
// names a list by its type.
TEST(ReadDeploy, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"deploy: 3", "service web: deploy must be a map, not int"},
      {"deploy: [a]", "service web: deploy must be a map, not list"},
      {"deploy: {replicas: 1.5}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 1.5"},
      {"deploy: {replicas: -1}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not -1"},
      {"deploy: {replicas: 10001}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 10001"},
      {"scale: many", "service web: scale must be a whole number from 0 to 10000, not 'many'"},
      {"scale: [1]", "service web: scale must be a whole number from 0 to 10000, not list"},
      {"deploy: {resources: 2}", "service \"web\": deploy.resources must be a mapping"},
      {"deploy: {resources: {limits: [a]}}",
       "service \"web\": deploy.resources.limits must be a mapping"},
      {"deploy: {resources: {reservations: x}}",
       "service \"web\": deploy.resources.reservations must be a mapping"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_deploy("web", service(c.yaml)); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
