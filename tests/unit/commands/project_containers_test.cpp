/*
 * Tests how engine output becomes project container data: a status text is mapped to a RunState, a
 * tab-separated listing is split into records, and volume names are read from a real child
 * process. The first two are plain function calls, while the volume test goes through the event
 * loop and a shell script that stands in for the engine and records its arguments.
 */
#include "commands/project_containers.h"

#include <gtest/gtest.h>

#include "async/loop.h"
#include "engine/fake_engine.h"
#include "engine/zorvan.h"

namespace zc {
namespace {

using testing::FakeEngineDir;

// Gives the runner no additional arguments for its engine commands, so the recorded argument list
// holds just what the tested function passed.
ExtraArgs no_extra() {
  return [](const std::string&) { return std::vector<std::string>{}; };
}

template <class F>
void run_async(F&& f) {
  // run_main takes a task with an int result, so the void one is wrapped. The lambda is a named
  // local because its coroutine reads the captures through the lambda object, which has to outlive
  // the run.
  auto body = [&]() -> async::Task<int> {
    co_await f();
    co_return 0;
  };
  async::run_main(body());
}

TEST(RunStateOf, StatusTextsOfPsAndStatesOfInspect) {
  const struct {
    const char* text;
    RunState state;
  } cases[] = {
      {"Up 3 minutes", RunState::Running},
      {"running", RunState::Running},
      {"Up", RunState::Running},
      {"Restarting (1) 2 seconds ago", RunState::Running},
      {"Paused", RunState::Paused},
      {"paused", RunState::Paused},
      {"Created", RunState::Created},
      {"created", RunState::Created},
      {"Exited (0) 2 seconds ago", RunState::Exited},
      {"exited", RunState::Exited},
      {"stopped", RunState::Exited},
      {"", RunState::Exited},
      // "Update" is not "Up" followed by a word break, but no engine says it;
      // the prefix rule is what keeps unknown durations readable.
  };
  for (const auto& c : cases) EXPECT_EQ(c.state, run_state_of(c.text)) << c.text;
}

TEST(ParseListing, FieldsInOrderAndIncompleteLinesSkipped) {
  // A field may be empty but not absent: stray has all its tabs and is kept with number 0, while
  // broken has two fields and is skipped, as is the blank line. The first line ends in CRLF and
  // still parses.
  auto got = parse_listing(
      "p_web_1\tabc\tweb\t1\tUp 2 seconds\r\n"
      "p_web_2\t\tweb\t2\tExited (1) 1 second ago\n"
      "stray\t\t\t\tCreated\n"
      "\n"
      "broken\tline\n");
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("p_web_1", got[0].name);
  EXPECT_EQ("abc", got[0].hash);
  EXPECT_EQ("web", got[0].service);
  EXPECT_EQ(1, got[0].number);
  EXPECT_EQ(RunState::Running, got[0].state);
  EXPECT_EQ("", got[1].hash);
  EXPECT_EQ(2, got[1].number);
  EXPECT_EQ(RunState::Exited, got[1].state);
  EXPECT_EQ("", got[2].service);
  EXPECT_EQ(0, got[2].number);
  EXPECT_EQ(RunState::Created, got[2].state);
}

TEST(ListProjectVolumes, ListsOneNamePerLine) {
  FakeEngineDir dir;
  // The script writes each argument on its own line to a file beside itself, then prints two
  // names, so one run shows both the call and the parsing of its output.
  auto engine =
      dir.script("zorvan", R"(printf '%s\n' "$@" > "$(dirname "$0")/argv"; printf 'a\nb\n')");
  Zorvan z(no_extra(), engine, false, 1);
  std::vector<std::string> names;
  run_async([&]() -> async::Task<void> { names = co_await list_project_volumes(z, "proj"); });
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), names);
  EXPECT_EQ(
      "volume\nls\n--noheading\n--filter\nlabel=io.zorvan.compose.project=proj\n--format\n{{.Name}}"
      "\n",
      dir.read("argv"));
}

}  // namespace
}  // namespace zc
