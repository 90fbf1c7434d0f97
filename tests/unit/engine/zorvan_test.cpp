#include "engine/zorvan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/errors.h"
#include "base/log.h"
#include "engine/fake_engine.h"

namespace zc {
namespace {

using testing::FakeEngineDir;
using ::testing::HasSubstr;

ExtraArgs no_extra() {
  return [](const std::string&) { return std::vector<std::string>{}; };
}

// A body for async::run_main that runs `f` and yields 0.
template <class F>
int run_async(F&& f) {
  auto body = [&]() -> async::Task<int> {
    co_await f();
    co_return 0;
  };
  return async::run_main(body());
}

class ZorvanTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_threshold(LogLevel::Info); }
  void TearDown() override { set_log_threshold(LogLevel::Warning); }
  FakeEngineDir dir;
};

TEST(ZorvanArgv, ExtraWordsFollowTheSubcommandAndOnlyANonEmptyOne) {
  ExtraArgs extra = [](const std::string& cmd) {
    if (cmd == "create") return std::vector<std::string>{"--run-extra"};
    return std::vector<std::string>{"--log-level", "debug"};
  };
  Zorvan z(extra, "zorvan", false, 4);
  const struct {
    std::vector<std::string> leading;
    std::string cmd;
    std::vector<std::string> args;
    std::vector<std::string> argv;
  } cases[] = {
      {{"--version"}, "", {}, {"zorvan", "--version", ""}},
      {{}, "pod", {"create", "x"}, {"zorvan", "pod", "--log-level", "debug", "create", "x"}},
      {{}, "create", {"img"}, {"zorvan", "create", "--run-extra", "img"}},
      {{}, "", {"a"}, {"zorvan", "", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.argv, z.build_argv(c.leading, c.cmd, c.args)) << "cmd=" << c.cmd;
  }
}

TEST_F(ZorvanTest, CapturedCallYieldsStdoutAndLogsTheBracketedForm) {
  auto engine = dir.script("zorvan", R"(printf 'out:%s|' "$@"; printf 'noise' >&2)");
  Zorvan z(no_extra(), engine, false, 4);
  std::string got;
  ::testing::internal::CaptureStderr();
  run_async([&]() -> async::Task<void> {
    std::vector<std::string> args{"it's", "a\tb"};
    got = co_await z.output({}, "inspect", args);
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("out:inspect|out:it's|out:a\tb|", got);
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:['" + engine + R"(', 'inspect', "it's", 'a\tb'])" "\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("exit code")));
}

}  // namespace
}  // namespace zc
