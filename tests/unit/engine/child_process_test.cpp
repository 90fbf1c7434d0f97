/*
 * Checks the life of a child process as its owner sees it: waiting for its exit, giving up that
 * wait, reading its status and dropping the object. The tests start real sleep and sh processes
 * and await them inside async::run_main.
 */
#include "engine/child_process.h"

#include <gtest/gtest.h>

#include "async/primitives.h"
#include "engine/fake_engine.h"

namespace zc {
namespace {

TEST(ChildProcessTest, CancelledExitWaitLeavesTheProcessRunning) {
  bool cancelled = false;
  int status = 0;
  bool alive_after_cancel = false;
  auto body = [&]() -> async::Task<int> {
    std::vector<std::string> argv{"sleep", "30"};
    ChildProcess child(argv, ChildProcess::Streams::Inherit);
    async::Semaphore waiting(0);
    auto waiter = async::spawn(
        [](ChildProcess& c, async::Semaphore& waiting, bool& cancelled) -> async::Task<void> {
          try {
            // The main task runs on only once this one waits for the exit.
            waiting.release();
            co_await c.wait_exit();
          } catch (const async::Cancelled&) {
            cancelled = true;
          }
        }(child, waiting, cancelled));
    co_await waiting.acquire();
    waiter.cancel();
    co_await waiter.join();
    alive_after_cancel = testing::process_alive(child.pid()) && !child.exited();
    child.send_signal(SIGKILL);
    // Waiting again has to work after the first wait was cancelled. SIGKILL is signal 9, hence the
    // status -9.
    status = co_await child.wait_exit();
    co_return 0;
  };
  async::run_main(body());
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(alive_after_cancel);
  EXPECT_EQ(-9, status);
}

TEST(ChildProcessTest, StatusIsTheExitCodeOrMinusTheSignal) {
  const struct {
    const char* script;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 42", 42},
      {"kill -TERM $$", -15},
      // The child starts with default dispositions even for what we ignore.
      {"kill -PIPE $$", -13},
  };
  ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    // No exit code (0 to 255) and no negated signal number can be 1000, so a status that was never
    // set fails the comparison.
    int status = 1000;
    auto body = [&]() -> async::Task<int> {
      std::vector<std::string> argv{"sh", "-c", c.script};
      ChildProcess child(argv, ChildProcess::Streams::Inherit);
      status = co_await child.wait_exit();
      co_return 0;
    };
    async::run_main(body());
    EXPECT_EQ(c.status, status) << c.script;
  }
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(ChildProcessTest, AbandonedProcessIsKilledAndReaped) {
  pid_t pid;
  {
    std::vector<std::string> argv{"sleep", "30"};
    ChildProcess child(argv, ChildProcess::Streams::Pipes);
    pid = child.pid();
  }
  // Killing alone would not do: a process that is dead but not yet reaped still answers signal 0,
  // and process_alive() would report it as alive.
  EXPECT_FALSE(testing::process_alive(pid));
}

}  // namespace
}  // namespace zc
