/*
 * Runs the engine wrapper against small shell scripts and checks what its callers rely on: how
 * argument lists are built, what is logged, what a dry run leaves out and how failures come back.
 * output() captures stdout and throws when the status is not zero; run() yields the status and,
 * given a prefix, forwards the lines of both pipes to stdout. Tests drive these calls through
 * run_async, then look at the captured streams and at the files that a script left in the test's
 * directory.
 */
#include "engine/zorvan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "base/errors.h"
#include "base/log.h"
#include "engine/fake_engine.h"

namespace zc {
namespace {

using testing::FakeEngineDir;
using ::testing::HasSubstr;

// Keeps the argument lists to what the test itself passes, so logs can be compared word for word.
ExtraArgs no_extra() {
  return [](const std::string&) { return std::vector<std::string>{}; };
}

// A body for async::run_main that runs `f` and yields 0.
template <class F>
int run_async(F&& f) {
  // Capturing `f` by reference holds because run_main returns only after this coroutine has
  // finished.
  auto body = [&]() -> async::Task<int> {
    co_await f();
    co_return 0;
  };
  return async::run_main(body());
}

// Lowers the log threshold so that the logged command lines can be checked, and restores it
// afterwards. Each test has a directory of its own, which goes away with the fixture.
class ZorvanTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_threshold(LogLevel::Info); }
  void TearDown() override { set_log_threshold(LogLevel::Warning); }
  FakeEngineDir dir;
};

// The order is program, leading words, subcommand, extra words, arguments. An empty subcommand
// keeps its place as an empty word, but no extra words follow it.
TEST(ZorvanArgv, ExtraWordsFollowTheSubcommandAndOnlyANonEmptyOne) {
  // Answers for any subcommand, even the empty one, so the cases with an empty one show that its
  // answer is not used there.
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
  // For "pod" the extra words land between "pod" and "create": the source is asked about "pod",
  // not about the first argument.
  for (const auto& c : cases) {
    EXPECT_EQ(c.argv, z.build_argv(c.leading, c.cmd, c.args)) << "cmd=" << c.cmd;
  }
}

TEST_F(ZorvanTest, CapturedCallYieldsStdoutAndLogsTheBracketedForm) {
  // printf repeats its format for each argument, so the bars show where one ends and the next
  // begins. The noise on stderr must not get into the result.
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
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:['" + engine +
                             R"(', 'inspect', "it's", 'a\tb'])"
                             "\n"));
  // Only streamed calls log an exit code.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("exit code")));
}

TEST_F(ZorvanTest, StreamedCallLogsBlankJoinedAndExitCode) {
  auto engine = dir.script("zorvan", "exit 7");
  Zorvan z(no_extra(), engine, false, 4);
  std::optional<int> status;
  ::testing::internal::CaptureStderr();
  run_async([&]() -> async::Task<void> {
    std::vector<std::string> args{"it's", "x y"};
    status = co_await z.run({}, "stop", args);
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(7, status);
  // Comparing the whole log proves that there are just these two lines. The words are joined
  // without quotes, so the single argument "x y" reads like two here.
  EXPECT_EQ("INFO:zorvan-compose:" + engine + " stop it's x y\nINFO:zorvan-compose:exit code: 7\n",
            log);
}

// A dry run holds back the streamed call but still carries out the captured "inspect", since that
// is a query and its answer may be needed.
TEST_F(ZorvanTest, DryRunStartsNoStreamedProcessButRunsCapturedOnes) {
  // Leaves a file named after the subcommand, which tells afterwards which of the calls really
  // ran.
  auto engine = dir.script("zorvan", "touch \"$(dirname \"$0\")/ran-$1\"; echo hi");
  Zorvan z(no_extra(), engine, true, 4);
  // Starts with a value so that the later nullopt can only come from the call.
  std::optional<int> status = 99;
  std::string out;
  ::testing::internal::CaptureStderr();
  run_async([&]() -> async::Task<void> {
    status = co_await z.run({}, "start", {}, "p");
    out = co_await z.output({}, "inspect");
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::nullopt, status);
  EXPECT_FALSE(dir.exists("ran-start"));
  EXPECT_TRUE(dir.exists("ran-inspect"));
  EXPECT_EQ("hi\n", out);
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:" + engine + " start\n"));
}

// In a dry run a creation is logged but not carried out, so the engine would go on denying that
// the object exists. The wrapper remembers what was to be created and answers later queries about
// it by itself.
TEST_F(ZorvanTest, DryRunPrintsCapturedChangesAndAnswersQueriesAboutThem) {
  // Every call the engine sees is appended to a file; a probe fails as for a
  // missing object.
  auto engine = dir.script("zorvan", R"(echo "$*" >> "$(dirname "$0")/calls"; [ "$2" != exists ])");
  Zorvan z(no_extra(), engine, true, 4);
  std::vector<std::string> outputs;
  bool other_missing = false;
  ::testing::internal::CaptureStderr();
  run_async([&]() -> async::Task<void> {
    const std::vector<std::string> probe{"exists", "n"};
    const std::vector<std::string> create{"create", "--label", "a=b", "n"};
    const std::vector<std::string> other{"exists", "m"};
    const std::vector<std::string> pod{"create", "--name=pod_p"};
    try {
      // Nothing has been created yet, so this probe goes to the engine, where the script's final
      // test fails and the call throws.
      co_await z.output({}, "network", probe);
    } catch (const EngineProcessError&) {
    }
    outputs.push_back(co_await z.output({}, "network", create));
    // The same probe as before, now answered with empty output and no error because of the
    // creation just above.
    outputs.push_back(co_await z.output({}, "network", probe));
    co_await z.run({}, "pod", pod);
    try {
      // The record is kept by name: "m" was never created, so this query still reaches the engine
      // and fails.
      co_await z.output({}, "network", other);
    } catch (const EngineProcessError&) {
      other_missing = true;
    }
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  // Only the first probe and the one for "m" got through; the creations and the repeated probe are
  // absent.
  EXPECT_EQ("network exists n\nnetwork exists m\n", dir.read("calls"));
  EXPECT_EQ((std::vector<std::string>{"", ""}), outputs);
  EXPECT_TRUE(other_missing);
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:['" + engine +
                             "', 'network', 'create', '--label', 'a=b', 'n']\n"));
  EXPECT_THAT(log, HasSubstr("INFO:zorvan-compose:" + engine + " pod create --name=pod_p\n"));
}

TEST_F(ZorvanTest, ArgumentListsBeyondTheSystemLimitFailBeforeAnyProcess) {
  auto engine = dir.script("zorvan", R"(touch "$(dirname "$0")/ran")");
  Zorvan z(no_extra(), engine, false, 4);
  const size_t arg_max = static_cast<size_t>(::sysconf(_SC_ARG_MAX));
  // Each string takes 99 characters and a terminating zero, 100 bytes. With a limit of 2097152
  // that makes 20972 strings or 2097200 bytes, just over the limit before the environment is
  // counted.
  std::vector<std::string> many(arg_max / 100 + 1, std::string(99, 'x'));
  // The message names the container when a --name= argument is there, and otherwise the program
  // and subcommand, as the "build" case shows.
  many.insert(many.begin(), "--name=proj_web_1");
  // Breaks the limit for a single argument while the total stays small: 200000 characters and the
  // terminating zero are 200001 bytes, more than 131072.
  const std::vector<std::string> long_one{std::string(200000, 'x')};
  const struct {
    std::string cmd;
    const std::vector<std::string>* args;
    std::string message;
  } cases[] = {
      {"run", &many, "engine call for container proj_web_1 is too long: its arguments take "},
      {"build", &long_one,
       "engine call for `" + engine +
           " build` is too long: one argument has 200001 bytes, the "
           "system allows 131072"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { z.build_argv({}, c.cmd, *c.args); },
                ::testing::ThrowsMessage<RuntimeError>(::testing::StartsWith(c.message)))
        << c.cmd;
    // The same failure has to come out of the streamed call, and the missing marker file below
    // shows that it came before any start.
    EXPECT_THAT(
        [&] { run_async([&]() -> async::Task<void> { co_await z.run({}, c.cmd, *c.args); }); },
        ::testing::Throws<RuntimeError>())
        << c.cmd;
  }
  EXPECT_FALSE(dir.exists("ran"));
}

TEST_F(ZorvanTest, ForwardsEveryLineOfBothPipesBehindThePrefix) {
  // Longer than the 65536 bytes a Linux pipe holds by default, so the script cannot hand it over
  // in one go and the line has to be put together without a second prefix.
  const std::string long_line(70000, 'x');
  const struct {
    const char* name;
    std::string body;
    std::string stdout_text;
  } cases[] = {
      {"last line without line feed", "printf 'one\\n\\nlast'", "web_1 one\nweb_1 \nweb_1 last"},
      {"stderr lines", "printf 'e1\\ne2\\n' >&2", "web_1 e1\nweb_1 e2\n"},
      {"bytes unchanged", "printf 'caf\\303\\251 \\377\\n'", "web_1 caf\xc3\xa9 \xff\n"},
      {"long line", "printf '%s\\n' " + long_line, "web_1 " + long_line + "\n"},
      {"nothing", "true", ""},
  };
  for (const auto& c : cases) {
    auto engine = dir.script("zorvan", c.body);
    Zorvan z(no_extra(), engine, false, 4);
    std::optional<int> status;
    ::testing::internal::CaptureStdout();
    run_async([&]() -> async::Task<void> { status = co_await z.run({}, "start", {}, "web_1"); });
    // Lines from stderr are expected on stdout as well, and an empty line still gets its prefix.
    EXPECT_EQ(c.stdout_text, ::testing::internal::GetCapturedStdout()) << c.name;
    EXPECT_EQ(0, status) << c.name;
  }
}

TEST_F(ZorvanTest, LinesOfBothPipesAllArrive) {
  auto engine = dir.script("zorvan", "echo out1; echo err1 >&2; echo out2; echo err2 >&2");
  Zorvan z(no_extra(), engine, false, 4);
  ::testing::internal::CaptureStdout();
  run_async([&]() -> async::Task<void> { co_await z.run({}, "start", {}, "p"); });
  std::string text = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The order between the two pipes is not fixed, so the lines are sorted and only their presence
  // and wholeness is compared.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ((std::vector<std::string>{"p err1", "p err2", "p out1", "p out2"}), lines);
}

TEST_F(ZorvanTest, FailedCapturedCallCarriesStatusCommandLineAndStderr) {
  auto engine = dir.script("zorvan", "echo partial; echo 'no such volume' >&2; exit 3");
  Zorvan z(no_extra(), engine, false, 4);
  // Holds a copy of the exception, as the caught object is gone once its handler ends.
  std::optional<EngineProcessError> error;
  run_async([&]() -> async::Task<void> {
    try {
      std::vector<std::string> args{"inspect", "v 1"};
      co_await z.output({}, "volume", args);
    } catch (const EngineProcessError& e) {
      error = e;
    }
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(3, error->status);
  // The command line is joined by blanks without quoting, so "v 1" cannot be told from two
  // arguments.
  EXPECT_EQ(engine + " volume inspect v 1", error->cmdline);
  EXPECT_EQ("no such volume\n", error->stderr_bytes);
  EXPECT_EQ("Command '" + engine + " volume inspect v 1' returned non-zero exit status 3.",
            std::string(error->what()));
}

// Three programs that cannot be started, a bare name, a missing path and a file without execute
// permission, are tried through output(), run() with and without a prefix, and exec(). Each has to
// throw StartError with the same text.
TEST_F(ZorvanTest, ProgramThatCannotStartFailsInEveryStyle) {
  // script() makes the file executable, so the permission is taken away again for the last case.
  dir.script("not-executable", "true");
  ::chmod(dir.path("not-executable").c_str(), 0644);
  const struct {
    std::string program;
    std::string message;
  } cases[] = {
      {"zorvan-surely-not-installed",
       "[Errno 2] No such file or directory: 'zorvan-surely-not-installed'"},
      {dir.path("missing/zorvan"),
       "[Errno 2] No such file or directory: '" + dir.path("missing/zorvan") + "'"},
      {dir.path("not-executable"),
       "[Errno 13] Permission denied: '" + dir.path("not-executable") + "'"},
  };
  for (const auto& c : cases) {
    // With a single slot, a failed call that kept it would leave the next one waiting forever.
    Zorvan z(no_extra(), c.program, false, 1);
    std::vector<std::string> messages;
    run_async([&]() -> async::Task<void> {
      try {
        co_await z.output({}, "ps");
      } catch (const StartError& e) {
        messages.push_back(e.what());
      }
      try {
        co_await z.run({}, "ps");
      } catch (const StartError& e) {
        messages.push_back(e.what());
      }
      try {
        co_await z.run({}, "logs", {}, "p");
      } catch (const StartError& e) {
        messages.push_back(e.what());
      }
      // The slot of each failed call came back.
      EXPECT_EQ(1, z.semaphore().free_slots()) << c.program;
    });
    try {
      z.exec({}, "wait", {"c"});
    } catch (const StartError& e) {
      messages.push_back(e.what());
    }
    // Four equal messages prove that no style stayed silent and none words the failure
    // differently.
    EXPECT_EQ(std::vector<std::string>(4, c.message), messages) << c.program;
  }
}

TEST_F(ZorvanTest, UnsplittableExtraArgumentsFailTheCallThatNeedsThem) {
  auto engine = dir.script("zorvan", "touch \"$(dirname \"$0\")/ran\"");
  // Stands for a source whose words cannot be split; it throws whenever it is asked.
  ExtraArgs extra = [](const std::string&) -> std::vector<std::string> {
    throw ValueError("No closing quotation");
  };
  Zorvan z(extra, engine, false, 1);
  std::vector<std::string> errors;
  run_async([&]() -> async::Task<void> {
    std::vector<std::string> version{"--version"};
    co_await z.output(version);  // no subcommand: the source is not asked
    try {
      co_await z.run({}, "ps");
    } catch (const ValueError& e) {
      errors.push_back(e.what());
    }
    try {
      co_await z.output({}, "ps");
    } catch (const ValueError& e) {
      errors.push_back(e.what());
    }
  });
  // One error from each style, passed on unchanged. The "--version" call adds none, because an
  // empty subcommand never asks the source.
  EXPECT_EQ(std::vector<std::string>(2, "No closing quotation"), errors);
  EXPECT_EQ(1, z.semaphore().free_slots());
}

// A terminal's Ctrl-C reaches the engine's processes and the tool at once, and
// the tool may see a process's death before its own signal: the interrupt is
// then what ends the call, in both styles. A process that was killed alone
// still fails its call.
TEST_F(ZorvanTest, CallWhoseProcessDiedOfCtrlCEndsAsTheRunsInterruptWhenOneComes) {
  // The marker is written before the signal, so once it is there the process is dying or already
  // dead.
  auto engine = dir.script("zorvan", "touch \"$(dirname \"$0\")/dying\"; kill -INT $$");
  const std::string marker = dir.path("dying");
  for (bool streamed : {false, true}) {
    for (bool interrupted : {false, true}) {
      // A marker from the round before would end the wait below before this round's process has
      // even started.
      std::remove(marker.c_str());
      Zorvan z(no_extra(), engine, false, 4);
      std::optional<int> status;
      bool cancelled = false;
      ::testing::internal::CaptureStderr();
      run_async([&]() -> async::Task<void> {
        // Brings both styles to one form: the status comes from the result of run() or from the
        // exception of output(), and an interrupt sets only `cancelled`.
        auto call = [&]() -> async::Task<void> {
          try {
            if (streamed) {
              status = co_await z.run({}, "run", {});
            } else {
              co_await z.output({}, "run");
            }
          } catch (const EngineProcessError& e) {
            status = e.status;
          } catch (const async::Cancelled&) {
            cancelled = true;
          }
        };
        auto running = async::spawn(call(), "call");
        if (interrupted) {
          while (::access(marker.c_str(), F_OK) != 0) co_await async::sleep(0.001);
          // Comes on purpose after the process began to die, so the call may already know of the
          // death; it must still end as Cancelled.
          z.interrupt();
        }
        // Also keeps the closure, with all it refers to, alive until the spawned call is done.
        co_await running.join();
      });
      ::testing::internal::GetCapturedStderr();
      SCOPED_TRACE(::testing::Message()
                   << "streamed=" << streamed << " interrupted=" << interrupted);
      EXPECT_EQ(interrupted, cancelled);
      // Without an interrupt the death counts as a plain failure with status -2, as SIGINT is
      // signal 2. With one, no status may be reported.
      EXPECT_EQ(interrupted ? std::nullopt : std::optional<int>(-SIGINT), status);
    }
  }
}

}  // namespace
}  // namespace zc
