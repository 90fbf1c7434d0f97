/*
 * Checks that a service which is unknown, or has no container, ends the run through an ExitRequest
 * of status 1 after one warning on stderr.
 */
#include "model/project.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

TEST(AssertServices, MissingNamesEndTheRunWithStatus1) {
  Project c;
  c.all_services = NameSet{"web", "db"};
  // Neither call may throw: asking for nothing passes, and so does asking for known names.
  c.assert_services({});
  c.assert_services({"db", "web"});
  testing::internal::CaptureStderr();
  try {
    c.assert_services({"web", "cache", "queue"});
    // Not fatal, so the test still reaches GetCapturedStderr, which ends the capture.
    ADD_FAILURE() << "no exit";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(1, e.status);
  }
  EXPECT_EQ("WARNING:zorvan-compose:missing services [cache,queue]\n",
            testing::internal::GetCapturedStderr());
}

TEST(FirstContainerOf, TheFirstReplicaElseTheRunEndsAsForAMissingService) {
  Project c;
  c.all_services = NameSet{"web", "idle"};
  c.container_names_by_service = Map{{"web", List{"p_web_1", "p_web_2"}}, {"idle", List{}}};
  EXPECT_EQ("p_web_1", c.first_container_of("web"));
  // "idle" is known but has no replicas, "nope" is in neither collection.
  for (const char* service : {"idle", "nope"}) {
    testing::internal::CaptureStderr();
    try {
      c.first_container_of(service);
      ADD_FAILURE() << "no exit for " << service;
    } catch (const ExitRequest& e) {
      EXPECT_EQ(1, e.status);
    }
    EXPECT_EQ(std::string("WARNING:zorvan-compose:missing services [") + service + "]\n",
              testing::internal::GetCapturedStderr());
  }
}

}  // namespace
}  // namespace zc
