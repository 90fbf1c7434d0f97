/*
 * Checks which texts may serve as section keys and project names, and that a loaded document is
 * refused when one of them breaks its rule. is_key_name and is_project_name answer for a single
 * text, while check_document_names applies the rules to a whole document and names the file in its
 * error.
 */
#include "model/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Both rules allow the same characters, but a project name must also start with a letter or digit.
// That is why _private, .hidden and even .. pass as keys and fail as project names.
TEST(Names, KeysAndProjectNamesFollowTheirRules) {
  const struct {
    const char* name;
    bool key;
    bool project;
  } cases[] = {
      {"web", true, true},
      {"Web.1_a-b", true, true},
      {"9lives", true, true},
      {"_private", true, false},
      {"-dash", true, false},
      {".hidden", true, false},
      {".", true, false},
      {"..", true, false},
      {"", false, false},
      {"a/b", false, false},
      {"../../../../victim/keep", false, false},
      {"$(touch /tmp/x)", false, false},
      {"`touch /tmp/x`", false, false},
      {"a;b", false, false},
      {"a b", false, false},
      {"a\nb", false, false},
      {"caf\xC3\xA9", false, false},
      {"*", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key, is_key_name(c.name)) << c.name;
    EXPECT_EQ(c.project, is_project_name(c.name)) << c.name;
  }
}

TEST(Names, EachKindOfKeyIsCheckedNamingFileSectionAndRule) {
  const struct {
    const char* section;
    const char* key;
  } cases[] = {
      {"services", "a;b"}, {"services", "$(touch /tmp/x)"}, {"configs", "../../../../victim/keep"},
      {"secrets", "a/b"},  {"networks", "front net"},       {"volumes", "data`id`"},
  };
  for (const auto& c : cases) {
    // The valid key ok comes before the bad one, so the check has to go on past a good key. In the
    // services rows the section is given twice, and the later one holds the bad key.
    Map doc{{"services", Map{{"web", Map()}}}, {c.section, Map{{"ok", Map()}, {c.key, Map()}}}};
    EXPECT_THAT([&] { check_document_names(doc, "/p/compose.yaml"); },
                ThrowsMessage<ValueError>(StrEq(std::string("/p/compose.yaml: ") + c.section +
                                                " key \"" + c.key +
                                                "\" is not a valid name: it must match "
                                                "[a-zA-Z0-9._-]+")))
        << c.section;
  }
  Map good{{"name", "shop-1"},
           {"services", Map{{"web.1", Map()}}},
           {"configs", Map{{"a_b", Map()}}},
           {"volumes", Map{{"data", Value()}}}};
  EXPECT_NO_THROW(check_document_names(good, "f"));
  // The top-level name is held to the stricter project rule, which has its own message.
  Map named{{"name", "../up"}};
  EXPECT_THAT([&] { check_document_names(named, "f.yaml"); },
              ThrowsMessage<ValueError>(
                  StrEq("f.yaml: name \"../up\" is not a valid project name: it must match "
                        "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")")));
}

}  // namespace
}  // namespace zc
