/*
 * Checks the readers of a planned container record, which take name, service, dependencies and
 * image out of a loosely typed map and fall back to an empty answer instead of throwing.
 */
#include "model/container_record.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(ContainerRecord, ReadsThePlannedKeysAndEmptyForAnyOtherShape) {
  const Map planned{{"name", "p_web_2"},
                    {"_service", "web"},
                    {"_deps", NameSet{"db", "cache"}},
                    {"image", "nginx:1"}};
  EXPECT_EQ("p_web_2", record_name(planned));
  EXPECT_EQ("web", record_service(planned));
  // `names()` keeps the order of insertion, so the vector is compared as it stands.
  EXPECT_EQ((std::vector<std::string>{"db", "cache"}), record_deps(planned).names());
  EXPECT_EQ("nginx:1", record_image(planned));

  // A record made by hand (a test's, a one-off copy) must not crash a command.
  const struct {
    const char* row;
    Map record;
  } odd[] = {
      {"keys missing", Map{}},
      {"keys null",
       Map{{"name", nullptr}, {"_service", nullptr}, {"_deps", nullptr}, {"image", nullptr}}},
      {"other types", Map{{"name", 7}, {"_service", List{"web"}}, {"_deps", List{"db"}}}},
  };
  for (const auto& c : odd) {
    EXPECT_EQ("", record_name(c.record)) << c.row;
    EXPECT_EQ("", record_service(c.record)) << c.row;
    EXPECT_TRUE(record_deps(c.record).empty()) << c.row;
  }
  // A missing or null image is `nullopt`, not empty text as for the name and service.
  EXPECT_EQ(std::nullopt, record_image(Map{}));
  EXPECT_EQ(std::nullopt, record_image(Map{{"image", nullptr}}));
}

}  // namespace
}  // namespace zc
