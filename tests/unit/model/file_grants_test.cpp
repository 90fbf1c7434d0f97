/*
 * Checks read_file_grants, which reads the secrets or configs list of a service, the key being its
 * last argument. An entry is either a plain name or a mapping with more detail, and both become a
 * FileGrant. The tests cover the two forms, inputs that give no grants, and the errors for wrong
 * types.
 */
#include "model/file_grants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Takes the YAML of one service, whose top level must be a mapping.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

TEST(ReadFileGrants, ShortAndLongForms) {
  const std::vector<FileGrant> grants = read_file_grants(
      "web",
      service("secrets:\n"
              "  - db_password\n"
              "  - {source: api_key, target: /etc/key, uid: '100', gid: '', mode: 0440, "
              "type: env}\n"
              "  - {source: '', target: null, mode: 0}\n"),
      "secrets");
  // Has to stop the test on a mismatch, since the entries are indexed below.
  ASSERT_EQ(3u, grants.size());
  EXPECT_EQ("db_password", grants[0].source);
  EXPECT_EQ("db_password", grants[0].shown);
  EXPECT_FALSE(grants[0].long_form);
  // The short form leaves mode unset, which differs from a mode of 0 further down.
  EXPECT_FALSE(grants[0].mode);

  EXPECT_EQ("api_key", grants[1].source);
  EXPECT_TRUE(grants[1].long_form);
  EXPECT_EQ("/etc/key", grants[1].target);
  EXPECT_EQ("100", grants[1].uid);
  EXPECT_EQ("", grants[1].gid) << "an empty value is unset";
  EXPECT_EQ("env", grants[1].type);
  // 0440 is 4 * 64 + 4 * 8 = 288, and mode_text() gives the decimal form.
  EXPECT_EQ("288", grants[1].mode_text()) << "YAML 1.1 reads 0440 as octal";

  EXPECT_EQ("", grants[2].source);
  // A null target reads the same as an empty one.
  EXPECT_EQ("", grants[2].target);
  ASSERT_TRUE(grants[2].mode) << "a mode of 0 is still given";
  // The mode is present but its text is empty, so the text alone cannot tell 0 from a mode that
  // was not given.
  EXPECT_EQ("", grants[2].mode_text());
}

TEST(ReadFileGrants, NoneWhenAbsentOrNull) {
  for (const char* yaml : {"image: x", "configs: null", "configs: []"})
    EXPECT_TRUE(read_file_grants("web", service(yaml), "configs").empty()) << yaml;
}

// The list must be a real list, and an entry a string or a mapping. Numbers are not converted to
// names, and a null entry is refused although a null list is accepted.
TEST(ReadFileGrants, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"configs: app", "service \"web\": configs must be a list"},
      {"configs: {app: {}}", "service \"web\": configs must be a list"},
      {"configs: [5]", "service \"web\": configs entry must be a string or a mapping"},
      {"configs: [null]", "service \"web\": configs entry must be a string or a mapping"},
      {"configs: [[app]]", "service \"web\": configs entry must be a string or a mapping"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_file_grants("web", service(c.yaml), "configs"); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
