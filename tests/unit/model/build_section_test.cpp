/*
 * Checks how the `build` key of a service is read from YAML. The short text form and the map form
 * both end as a context plus the options as written, a missing or null section gives no value, and
 * other kinds are an error.
 */
#include "model/build_section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

TEST(ReadBuild, ContextAndOptions) {
  // A null context falls back to "." like a missing one, yet its key stays among the options. The
  // text form has no options at all.
  const struct {
    const char* yaml;
    const char* context;
    std::vector<std::string> keys;
  } cases[] = {
      {"build: ./app", "./app", {}},
      {"build: {}", ".", {}},
      {"build: {context: null, target: dev}", ".", {"context", "target"}},
      {"build: {context: /srv/app, args: [A=1]}", "/srv/app", {"context", "args"}},
      {"build: {context: 'https://example.com/app.git'}",
       "https://example.com/app.git",
       {"context"}},
  };
  for (const auto& c : cases) {
    std::optional<BuildSection> build = read_build("web", service(c.yaml));
    // Must stop the test here, as the next lines dereference the optional.
    ASSERT_TRUE(build) << c.yaml;
    EXPECT_EQ(c.context, build->context) << c.yaml;
    std::vector<std::string> keys;
    for (const auto& [key, ignored] : build->options) keys.push_back(text_form(key));
    EXPECT_EQ(c.keys, keys) << c.yaml;
  }
}

TEST(ReadBuild, NoneWithoutASection) {
  for (const char* yaml : {"image: x", "build: null"})
    EXPECT_FALSE(read_build("web", service(yaml))) << yaml;
}

TEST(ReadBuild, RefusesOtherKinds) {
  EXPECT_THAT(
      [] { read_build("web", service("build: [a]")); },
      ThrowsMessage<ValueError>(StrEq("service [web]: [build] must be a text or a map, not list")));
}

}  // namespace
}  // namespace zc
