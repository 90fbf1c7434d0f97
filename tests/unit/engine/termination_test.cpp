// How a streamed call stops its process when it is cancelled, and how the
// semaphore bounds the engine processes alive at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/log.h"
#include "engine/fake_engine.h"
#include "engine/zorvan.h"

namespace zc {
namespace {

using testing::FakeEngineDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds no words of its own, so the scripts get just the words a test passes.
ExtraArgs no_extra() {
  return [](const std::string&) { return std::vector<std::string>{}; };
}

// The fake writes its pid, then announces that its signal set-up is done.
const char* k_announce = "echo $$ > \"$0.pid\" && echo > \"$0.ready\"";

// Valid only once the script has announced itself, since it writes the pid before that. stoi stops
// at the line feed that echo appends.
pid_t read_pid(const FakeEngineDir& dir) { return std::stoi(dir.read("zorvan.pid")); }

// The tests look for INFO lines, so the threshold is lowered for each test and put back to Warning
// for those that follow.
class TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_threshold(LogLevel::Info); }
  void TearDown() override { set_log_threshold(LogLevel::Warning); }
  FakeEngineDir dir;
};

// Walks the three ways a process can answer SIGTERM: die of it (-15), handle it and exit by itself
// (3), or ignore it until the grace of one second is over and SIGKILL ends it (-9). Only the last
// may log the warning.
TEST_F(TerminationTest, CancelledCallSendsTermThenKillAndYieldsTheStatus) {
  const struct {
    const char* name;
    std::string body;
    int status;
    bool killed;
  } cases[] = {
      {"dies of SIGTERM", std::string(k_announce) + "; exec sleep 30", -15, false},
      // `wait` returns as soon as a trapped signal arrives.
      {"handles SIGTERM",
       "trap 'kill $!; exit 3' TERM; sleep 30 & " + std::string(k_announce) + "; wait $!", 3,
       false},
      {"ignores SIGTERM", "trap '' TERM; " + std::string(k_announce) + "; exec sleep 30", -9, true},
  };
  for (const auto& c : cases) {
    auto engine = dir.script("zorvan", c.body);
    Zorvan z(no_extra(), engine, false, 4, 1);
    std::optional<int> status;
    ::testing::internal::CaptureStderr();
    auto body = [&]() -> async::Task<int> {
      // Made anew for each case, which also replaces the pipe that the case before left under the
      // same name.
      testing::Announcement ready(dir, "zorvan.ready");
      auto call = async::spawn(z.run({}, "start", {}, "p"));
      // Cancelling earlier could hit the shell before its trap is set, and the status would then
      // be -15 in all three cases.
      co_await ready.heard();
      call.cancel();
      // A call whose process is already running does not end in Cancelled: it sees the process
      // through to its end and yields the status.
      status = co_await call.join();
      co_return 0;
    };
    async::run_main(body());
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.status, status) << c.name;
    EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:Sending termination signal\n")) << c.name;
    const std::string warning =
        "WARNING:zorvan-compose:container did not shut down after 1 seconds, killing\n";
    if (c.killed)
      EXPECT_THAT(log, HasSubstr(warning)) << c.name;
    else
      EXPECT_THAT(log, Not(HasSubstr(warning))) << c.name;
    EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:exit code: " + std::to_string(c.status) + "\n"))
        << c.name;
    // `exec` keeps the shell's pid, so the pid written before it is also that of the sleep that
    // replaced the shell.
    EXPECT_FALSE(testing::process_alive(read_pid(dir))) << c.name;
  }
}

TEST_F(TerminationTest, SecondCancellationKillsAtOnce) {
  auto engine =
      dir.script("zorvan", "trap '' TERM; " + std::string(k_announce) + "; exec sleep 30");
  // A grace far longer than the test: only the second cancellation can end it.
  Zorvan z(no_extra(), engine, false, 4, 20);
  std::optional<int> status;
  ::testing::internal::CaptureStderr();
  auto body = [&]() -> async::Task<int> {
    testing::Announcement ready(dir, "zorvan.ready");
    // The script ignores SIGTERM, so the first cancellation alone would leave the call waiting for
    // the whole 20 seconds.
    auto call = async::spawn(z.run({}, "start"));
    co_await ready.heard();
    call.cancel();
    // The first cancellation has sent SIGTERM and waits out the grace.
    co_await testing::next_turn();
    call.cancel();
    status = co_await call.join();
    co_return 0;
  };
  async::run_main(body());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(-9, status);
  // The warning belongs to a grace that ran out; its absence together with status -9 shows that
  // the second cancellation did the killing.
  EXPECT_THAT(log, Not(HasSubstr("did not shut down")));
  EXPECT_FALSE(testing::process_alive(read_pid(dir)));
}

// There is a single slot. The first call holds it, so the second is cancelled in the queue and has
// to end in Cancelled without a process ever being started for it.
TEST_F(TerminationTest, CallCancelledWhileWaitingForASlotStartsNothing) {
  auto engine =
      dir.script("zorvan", "echo \"$1\" >> \"$0.started\"; echo > \"$0.ready\"; exec sleep 30");
  Zorvan z(no_extra(), engine, false, 1, 1);
  bool second_cancelled = false;
  size_t waiting_for_a_slot = 0;
  ::testing::internal::CaptureStderr();
  auto body = [&]() -> async::Task<int> {
    testing::Announcement ready(dir, "zorvan.ready");
    auto first = async::spawn(z.run({}, "first"));
    // From here on the first call surely holds the only slot.
    co_await ready.heard();
    auto second = async::spawn(z.run({}, "second"));
    // Gives the second call its turn to reach the semaphore; without this the count of waiting
    // calls could still be 0.
    co_await testing::next_turn();
    waiting_for_a_slot = z.semaphore().waiting();
    second.cancel();
    try {
      co_await second.join();
    } catch (const async::Cancelled&) {
      second_cancelled = true;
    }
    // Ends the 30 second sleep, which would otherwise keep the test waiting.
    first.cancel();
    co_await first.join();
    co_return 0;
  };
  async::run_main(body());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, waiting_for_a_slot);
  EXPECT_TRUE(second_cancelled);
  // The script appends its subcommand on each start, so a started second call would add a line
  // "second".
  EXPECT_EQ("first\n", dir.read("zorvan.started"));
  // The first call gave its slot back, and the cancelled one returned none that it never had: 1,
  // neither 0 nor 2.
  EXPECT_EQ(1, z.semaphore().free_slots());
}

// The body returns while a call it never joined is still running. run_main has to stop that
// process and finish the call before it returns.
TEST_F(TerminationTest, ShutdownTerminatesAStillRunningStreamedCall) {
  auto engine =
      dir.script("zorvan", "echo started; " + std::string(k_announce) + "; exec sleep 30");
  Zorvan z(no_extra(), engine, false, 4, 5);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto body = [&]() -> async::Task<int> {
    testing::Announcement ready(dir, "zorvan.ready");
    // The handle is dropped on purpose: nothing in the body cancels or awaits this call.
    async::spawn(z.run({}, "start", {}, "web_1"));
    co_await ready.heard();
    co_return 5;
  };
  // The body's own result comes through, whatever the status of the call that was stopped.
  EXPECT_EQ(5, async::run_main(body()));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string log = ::testing::internal::GetCapturedStderr();
  // Output written before the stop is still forwarded.
  EXPECT_EQ("web_1 started\n", out);
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:Sending termination signal\n"
                             "INFO:zorvan-compose:exit code: -15\n"));
  EXPECT_FALSE(testing::process_alive(read_pid(dir)));
  EXPECT_EQ(0u, async::live_fibers());
}

TEST_F(TerminationTest, SemaphoreBoundsTheProcessesAlive) {
  // The first two processes meet: whichever comes first waits on the named
  // pipe until the other opens it, so two are alive at once whatever the
  // timing; the others pass straight through.
  auto engine = dir.script("zorvan",
                           "echo start >> \"$0.marks\"\n"
                           "if mkdir \"$0.first\" 2>/dev/null; then read x < \"$0.meet\"\n"
                           "elif mkdir \"$0.second\" 2>/dev/null; then echo > \"$0.meet\"; fi\n"
                           "echo end >> \"$0.marks\"");
  ::mkfifo(dir.path("zorvan.meet").c_str(), 0600);
  // The script needs two slots: with one, the first process would wait on the named pipe for a
  // second that could never start.
  Zorvan z(no_extra(), engine, false, 2);
  ::testing::internal::CaptureStderr();
  auto body = [&]() -> async::Task<int> {
    std::vector<async::TaskHandle<std::optional<int>>> calls;
    for (int i = 0; i < 3; ++i) calls.push_back(async::spawn(z.run({}, "start")));
    std::vector<async::TaskHandle<std::string>> queries;
    // Captured calls take their slots from the same semaphore as streamed ones, so all six compete
    // for two.
    for (int i = 0; i < 3; ++i) queries.push_back(async::spawn(z.output({}, "ps")));
    co_await async::gather(std::move(calls));
    co_await async::gather(std::move(queries));
    co_return 0;
  };
  async::run_main(body());
  ::testing::internal::GetCapturedStderr();
  std::ifstream marks(dir.path("zorvan.marks"));
  int alive = 0, most = 0, ended = 0;
  // Each "start" adds one and each "end" takes one off: start, start, end, start gives 1, 2, 1, 2.
  // The marks are written within a process's life, so the count never exceeds the number really
  // alive.
  for (std::string m; std::getline(marks, m);) {
    alive += m == "start" ? 1 : -1;
    ended += m == "end";
    most = std::max(most, alive);
  }
  EXPECT_EQ(6, ended);
  // Fewer would mean that calls run one by one, more that the bound does not hold.
  EXPECT_EQ(2, most);
}

// Both styles of call must end with the engine process itself, since the end of the pipes comes
// only when the sleeping grandchild closes them.
TEST_F(TerminationTest, PipeHeldOpenByAGrandchildDoesNotHoldTheCall) {
  // The grandchild keeps both pipes open long after the engine process exited.
  auto engine = dir.script("zorvan",
                           "sh -c 'echo $$ > \"$0.gpid.tmp\"; mv \"$0.gpid.tmp\" \"$0.gpid\"; "
                           "exec sleep 30' \"$0\" & echo bye");
  Zorvan z(no_extra(), engine, false, 4);
  std::optional<int> status;
  std::string out;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto body = [&]() -> async::Task<int> {
    status = co_await z.run({}, "start", {}, "p");
    out = co_await z.output({}, "ps");
    co_return 0;
  };
  async::run_main(body());
  std::string forwarded = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, status);
  // What the process wrote before it exited is delivered, though the pipe has not reached its end.
  EXPECT_EQ("p bye\n", forwarded);
  EXPECT_EQ("bye\n", out);
  std::ifstream gpid(dir.path("zorvan.gpid"));
  for (std::string p; std::getline(gpid, p);) ::kill(std::stoi(p), SIGKILL);
}

}  // namespace
}  // namespace zc
