/*
 * Checks how names are fitted to what Kubernetes accepts. `to_dns_label` rewrites a text or
 * answers nothing, `dns_label_of` throws an error that carries the caller's own wording for the
 * item, and `is_label_value` judges a text without changing it.
 */
#include "kube/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// "Web_App.v2" becomes "web-app-v2", but "_web" and "web." give nothing: the dash put in their
// place would stand at an end.
TEST(DnsLabel, LowersAndReplacesUnderscoresAndDots) {
  const std::string long_name(64, 'a');
  const struct {
    std::string name;
    std::optional<std::string> label;
  } cases[] = {
      {"web", "web"},
      {"Web_App.v2", "web-app-v2"},
      {"1web", "1web"},
      {std::string(63, 'a'), std::string(63, 'a')},
      {long_name, std::nullopt},
      {"", std::nullopt},
      {"_web", std::nullopt},
      {"web.", std::nullopt},
      {"web app", std::nullopt},
      {"wéb", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.label, to_dns_label(c.name)) << c.name;
}

TEST(DnsLabel, ErrorNamesTheItem) {
  EXPECT_THAT([] { dns_label_of("a b", "service \"a b\""); },
              ThrowsMessage<ValueError>(StrEq(
                  "service \"a b\": \"a b\" cannot be a Kubernetes name (at most 63 letters, "
                  "digits, \"-\", \"_\" or \".\", starting and ending with a letter or digit)")));
}

// Looser than a DNS label: empty text, capitals, "_" and "." pass unchanged, though 64 characters
// are still too many.
TEST(LabelValue, AllowsWhatLabelValuesAllow) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},
      {"db_password", true},
      {"My.App-1", true},
      {"-x", false},
      {"x_", false},
      {"a/b", false},
      {std::string(64, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ok, is_label_value(c.text)) << c.text;
}

}  // namespace
}  // namespace zc
