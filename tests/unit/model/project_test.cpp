#include "model/project.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

TEST(AssertServices, MissingNamesEndTheRunWithStatus1) {
  Project c;
  c.all_services = NameSet{"web", "db"};
  c.assert_services({});
  c.assert_services({"db", "web"});
  testing::internal::CaptureStderr();
  try {
    c.assert_services({"web", "cache", "queue"});
    ADD_FAILURE() << "no exit";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(1, e.status);
  }
  EXPECT_EQ("WARNING:zorvan-compose:missing services [cache,queue]\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace zc
