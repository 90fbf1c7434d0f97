/*
 * Checks how the map form of `depends_on` becomes a list of dependencies with defaults filled in,
 * and how an unknown condition is refused. YAML text is parsed into a service map first, so the
 * tests cover the values as the YAML reader delivers them.
 */
#include "model/depends_on.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Condition = Dependency::Condition;

Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// A missing `required` is true, so "cache" with an empty body is required, while "log" with a null
// one is not.
TEST(ReadDependsOn, EntriesInOrderWithDefaults) {
  std::vector<Dependency> deps = read_depends_on(
      "web", service("depends_on:\n"
                     "  db: {condition: service_healthy, required: false}\n"
                     "  cache:\n"
                     "  init: {condition: service_completed_successfully, restart: true}\n"
                     "  log: {condition: null, required: null}\n"));
  // The loop below indexes `want` by the size of `deps`, so a fifth entry would read past the
  // array; the test must stop here.
  ASSERT_EQ(4u, deps.size());
  const struct {
    const char* service;
    Condition condition;
    bool required;
    bool restart;
  } want[] = {
      {"db", Condition::healthy, false, false},
      {"cache", Condition::started, true, false},
      {"init", Condition::completed_successfully, true, true},
      // A null `required` counts as false, as every other falsy value does.
      {"log", Condition::started, false, false},
  };
  for (size_t i = 0; i < deps.size(); ++i) {
    EXPECT_EQ(want[i].service, deps[i].service) << i;
    EXPECT_EQ(want[i].condition, deps[i].condition) << i;
    EXPECT_EQ(want[i].required, deps[i].required) << i;
    EXPECT_EQ(want[i].restart, deps[i].restart) << i;
  }
  EXPECT_EQ("service_completed_successfully", condition_name(Condition::completed_successfully));
  EXPECT_TRUE(read_depends_on("web", service("image: x")).empty());
}

TEST(ReadDependsOn, UnknownConditionNamesServiceAndEntry) {
  // "healthy" is the enum's own name, but the file must spell it "service_healthy".
  EXPECT_THAT([] { read_depends_on("web", service("depends_on: {db: {condition: healthy}}")); },
              ThrowsMessage<ValueError>(
                  StrEq("service web: depends_on.db.condition: unknown condition healthy")));
}

}  // namespace
}  // namespace zc
