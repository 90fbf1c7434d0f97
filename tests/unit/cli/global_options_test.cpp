/*
 * Runs command lines through the global option parser and checks the typed options it fills in,
 * the command's own options it returns, and the text and status with which it ends. The fixture's
 * parse() gathers one run into a Parsed record, turning an ExitRequest into a status. Bad input
 * ends in two ways: an invalid --in-pod value throws a ValueError, while usage errors exit with
 * status 2 after printing to standard error. The help tests compare literal text, so a change of
 * wording, wrapping or command order shows up here.
 */
#include "cli/global_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "base/errors.h"
#include "cli/compose.h"
#include "cli/registry.h"
#include "model/value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// When parsing exits, args stays empty because its assignment never happens, while global may
// already hold what was filled in before the exit.
struct Parsed {
  int status = -1;  // the ExitRequest status; -1 when parsing returned
  std::string out;
  std::string err;
  GlobalOptions global;
  Options args;
};

class GlobalArgs : public ::testing::Test {
 protected:
  // The variable is the fallback for --parallel, so a value from the caller's environment would
  // change the results. It is cleared again afterwards to keep one test's setting from the next.
  void SetUp() override { ::unsetenv("COMPOSE_PARALLEL_LIMIT"); }
  void TearDown() override { ::unsetenv("COMPOSE_PARALLEL_LIMIT"); }

  // Takes the words by value, since the program's name is inserted in front. It is given as a full
  // path, yet the usage texts expected below show only zorvan-compose.
  Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/local/bin/zorvan-compose");
    Parsed p;
    // Both captures must be ended on the way out, because a stream can have only one capture at a
    // time. Catching ExitRequest below lets a run that exits reach that point as well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      // The parser fills p.global through a reference and returns only the options of the command.
      p.args = parse_global_args(words, m_compose.commands, p.global);
    } catch (const ExitRequest& e) {
      p.status = e.status;
    }
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
  }

  ZorvanCompose m_compose;
};

// Case does not matter, so "TRUE" is accepted. An empty value and a missing option both leave the
// option without a value, which differs from an explicit false.
TEST_F(GlobalArgs, InPodValuesGiveTheTypedOption) {
  EXPECT_EQ(std::optional<bool>(true), parse({"--in-pod", "TRUE", "ps"}).global.in_pod);
  EXPECT_EQ(std::optional<bool>(false), parse({"--in-pod=0", "ps"}).global.in_pod);
  EXPECT_EQ(std::nullopt, parse({"--in-pod", "", "ps"}).global.in_pod);
  EXPECT_EQ(std::nullopt, parse({"ps"}).global.in_pod);
}

// The first command line names no command, which alone would print the main help and exit with
// 255. Getting the ValueError instead shows that the value is checked earlier.
TEST_F(GlobalArgs, BadInPodValueFailsBeforeTheHelpStep) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--in-pod", "yes"},
                                                std::vector<std::string>{"--in-pod=Yes", "ps"}}) {
    std::vector<std::string> argv{"zorvan-compose"};
    argv.insert(argv.end(), words.begin(), words.end());
    // The message repeats the value as typed, so the capital of "Yes" has to survive.
    std::string value = words[0] == "--in-pod" ? "yes" : "Yes";
    GlobalOptions global;
    // Calls the parser directly: parse() catches only ExitRequest, and another exception would
    // leave its captures open.
    EXPECT_THAT([&] { parse_global_args(argv, m_compose.commands, global); },
                ThrowsMessage<ValueError>(
                    StrEq("Invalid --in-pod value: '" + value +
                          "'. It must be set to either of: empty value, true, 1, false, 0")));
  }
}

// The option wins over the variable, which is then not even checked: "not a number" does no harm
// beside --parallel 2. With neither given, the limit is the largest int64_t. A shortened name such
// as --par also works.
TEST_F(GlobalArgs, ParallelComesFromTheOptionThenTheEnvironment) {
  const struct {
    const char* env;  // null: unset
    std::vector<std::string> words;
    int64_t expected;
  } cases[] = {
      {nullptr, {"ps"}, std::numeric_limits<int64_t>::max()},
      {"4", {"ps"}, 4},
      {"4", {"--parallel", "2", "ps"}, 2},
      {"not a number", {"--parallel", "2", "ps"}, 2},
      {nullptr, {"--par=7", "ps"}, 7},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("COMPOSE_PARALLEL_LIMIT", c.env, 1);
    } else {
      ::unsetenv("COMPOSE_PARALLEL_LIMIT");
    }
    Parsed p = parse(c.words);
    // A null env stands for an unset variable and must not be streamed as a string, hence the
    // replacement text.
    ASSERT_EQ(-1, p.status) << (c.env ? c.env : "unset") << p.err;
    EXPECT_EQ(c.expected, p.global.parallel) << (c.env ? c.env : "unset");
  }
}

// A value from the environment passes the same checks as one from the command line, and its error
// names --parallel too. "0" is a number below the minimum, while "x" already fails as a number.
TEST_F(GlobalArgs, ParallelBelowOneOrNotANumberIsAUsageError) {
  const struct {
    const char* env;
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {nullptr,
       {"--parallel", "0", "ps"},
       "zorvan-compose: error: argument --parallel: must be at least 1\n"},
      {nullptr,
       {"--parallel=-2", "ps"},
       "zorvan-compose: error: argument --parallel: must be at least 1\n"},
      {"0", {"ps"}, "zorvan-compose: error: argument --parallel: must be at least 1\n"},
      {"x", {"ps"}, "zorvan-compose: error: argument --parallel: invalid int value: 'x'\n"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("COMPOSE_PARALLEL_LIMIT", c.env, 1);
    } else {
      ::unsetenv("COMPOSE_PARALLEL_LIMIT");
    }
    Parsed p = parse(c.words);
    EXPECT_EQ(2, p.status) << c.message;
    // With a start position of 0, rfind can match only at the front, so this tests for a prefix.
    EXPECT_TRUE(p.err.rfind("usage: zorvan-compose [-h] [-v]", 0) == 0) << p.err;
    // The length is compared first because the subtraction is unsigned: with a shorter text it
    // would wrap around, and compare would throw for a position past the end.
    EXPECT_TRUE(p.err.size() > strlen(c.message) &&
                p.err.compare(p.err.size() - strlen(c.message), std::string::npos, c.message) == 0)
        << p.err;
  }
}

// The version flag replaces the command: "ps" is given, but "version" is what comes back, and the
// --format after it still reaches the command's options.
TEST_F(GlobalArgs, VersionFlagAndHelp) {
  Parsed v = parse({"-v", "ps", "--format", "json"});
  EXPECT_EQ("version", v.global.command);
  EXPECT_EQ(Value("json"), *v.args.find("format"));

  // No words, "help" and "-h" print the same text to standard output. They differ in the status:
  // 255 for the first two, 0 for the flag.
  Parsed none = parse({});
  EXPECT_EQ(255, none.status);
  EXPECT_EQ("", none.err);
  Parsed help = parse({"help"});
  EXPECT_EQ(255, help.status);
  EXPECT_EQ(none.out, help.out);
  Parsed dash_h = parse({"-h"});
  EXPECT_EQ(0, dash_h.status);
  EXPECT_EQ(none.out, dash_h.out);
  EXPECT_EQ(2, parse({"help", "x"}).status);
  // a global option written after the command name is not a global option
  EXPECT_EQ(2, parse({"up", "--dry-run"}).status);
  EXPECT_TRUE(parse({"--dry-run", "up"}).global.dry_run);
}

// Each use of a repeatable option adds to its list, and -f and --file share one list. Options that
// were not given show their defaults: empty lists, the standard pod arguments and the engine's
// name.
TEST_F(GlobalArgs, RepeatableOptionsKeepEveryTextInOrder) {
  Parsed p = parse({"--zorvan-args", "--log-level debug", "--zorvan-args=--x", "-f", "a.yml",
                    "--file", "b.yml", "--zorvan-run-args=-q", "ps"});
  ASSERT_EQ(-1, p.status) << p.err;
  const GlobalOptions& g = p.global;
  EXPECT_EQ((std::vector<std::string>{"--log-level debug", "--x"}), g.zorvan_args);
  EXPECT_EQ((std::vector<std::string>{"a.yml", "b.yml"}), g.files);
  // Here the texts are split into words, so "--log-level debug" becomes two. The general arguments
  // come first, followed by those meant for "run" alone.
  EXPECT_EQ((std::vector<std::string>{"--log-level", "debug", "--x", "-q"}), g.engine_words("run"));
  EXPECT_EQ(std::vector<std::string>{}, g.profiles);
  EXPECT_EQ("--infra=false --share=", g.pod_args);
  // No --env-file reads .env, which loading decides.
  EXPECT_EQ(std::vector<std::string>{}, g.env_files);
  EXPECT_EQ("zorvan", g.zorvan_path);
  EXPECT_EQ(std::nullopt, g.project_name);
}

// The help texts of the options are the program's own words; these compare
// the option strings, metavars and texts of a few commands as a user sees them.
TEST_F(GlobalArgs, CommandHelpShowsTheirOptions) {
  Parsed version = parse({"version", "-h"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(
      "usage: zorvan-compose version [-h] [-f {pretty,json}] [--short]\n"
      "\n"
      "show version\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  -f {pretty,json}, --format {pretty,json}\n"
      "                        Format the output\n"
      "  --short               Shows only Zorvan Compose's version number\n",
      version.out);

  Parsed down = parse({"down", "--help"});
  EXPECT_EQ(
      "usage: zorvan-compose down [-h] [-v] [--remove-orphans] [--rmi {local,all}]\n"
      "                           [-t TIMEOUT]\n"
      "                           [services ...]\n"
      "\n"
      "tear down entire stack\n"
      "\n"
      "positional arguments:\n"
      "  services              affected services\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  -v, --volumes         Remove named volumes declared in the `volumes` section\n"
      "                        of the Compose file and anonymous volumes attached to\n"
      "                        containers.\n"
      "  --remove-orphans      Remove containers for services not defined in the\n"
      "                        Compose file.\n"
      "  --rmi {local,all}     Remove images used by services: \"local\" only those\n"
      "                        without a custom tag (built here), \"all\" every one.\n"
      "  -t TIMEOUT, --timeout TIMEOUT\n"
      "                        Specify a shutdown timeout in seconds.\n",
      down.out);

  // In a command's own help the description is refilled: the line breaks within a paragraph go and
  // only the blank line between paragraphs stays. The same text keeps its breaks in the main help.
  Parsed systemd = parse({"systemd", "-h"});
  EXPECT_EQ(
      "usage: zorvan-compose systemd [-h] [-a {register,create-unit,list,ls}]\n"
      "\n"
      "create systemd unit file and register its compose stacks\n"
      "\n"
      "When first installed type `sudo zorvan-compose systemd -a create-unit` later\n"
      "you can add a compose stack by running `zorvan-compose systemd -a register`\n"
      "then you can start/stop your stack with `systemctl --user start\n"
      "zorvan-compose@<PROJ>`\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  -a {register,create-unit,list,ls}, --action {register,create-unit,list,ls}\n"
      "                        create systemd unit file or register compose stack to\n"
      "                        it\n",
      systemd.out);

  Parsed stats = parse({"stats", "-h"});
  EXPECT_EQ(
      "usage: zorvan-compose stats [-h] [-i INTERVAL] [--no-reset] [--no-stream]\n"
      "                            [-f FORMAT]\n"
      "                            [services ...]\n"
      "\n"
      "Display percentage of CPU, memory, network I/O, block I/O and PIDs for\n"
      "services.\n"
      "\n"
      "positional arguments:\n"
      "  services              service names\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  -i INTERVAL, --interval INTERVAL\n"
      "                        Time in seconds between stats reports (default 5)\n"
      "  --no-reset            Disable resetting the screen between intervals\n"
      "  --no-stream           Disable streaming stats and only pull the first result\n"
      "  -f FORMAT, --format FORMAT\n"
      "                        Pretty-print container statistics to JSON or using a\n"
      "                        Go template\n",
      stats.out);
}

// The main help is searched for pieces instead of being compared as a whole, so options outside
// them can change freely.
TEST_F(GlobalArgs, MainHelpListsCommandsInRegistryOrder) {
  Parsed p = parse({});
  const std::string& h = p.out;
  // The systemd text keeps its line breaks and its own indent of 4, which is added to the help
  // column at 24 and gives 28 spaces. Even its blank lines carry the padding, so the trailing
  // spaces are part of the expected text.
  EXPECT_NE(
      std::string::npos,
      h.find(
          "\ncommand:\n"
          "  "
          "{help,version,wait,systemd,pull,push,build,up,down,ps,run,exec,start,stop,restart,logs,"
          "config,port,pause,unpause,kill,stats,images,create,rm,scale,cp,top,events,attach,ls,"
          "completion,kube,watch,graph}\n"
          "    help                show help\n"
          "    version             show version\n"
          "    wait                wait running containers to stop\n"
          "    systemd             create systemd unit file and register its compose stacks\n"
          "                        \n"
          "                            When first installed type `sudo zorvan-compose systemd -a "
          "create-unit`\n"
          "                            later you can add a compose stack by running "
          "`zorvan-compose "
          "systemd -a register`\n"
          "                            then you can start/stop your stack with `systemctl --user "
          "start "
          "zorvan-compose@<PROJ>`\n"
          "                            \n"
          "    pull                pull stack images\n"))
      << h;
  EXPECT_NE(std::string::npos,
            h.find("  --zorvan-volume-args args\n"
                   "                        custom arguments to be passed to `zorvan volume`\n"
                   "  --no-ansi             Do not print ANSI control characters\n"
                   "  --no-cleanup          Do not stop and remove existing pod & containers\n"
                   "  --dry-run             No action; perform a simulation of commands\n"
                   "  --parallel PARALLEL\n"
                   "  --verbose             Print debugging output\n"
                   "  --progress {auto,tty,plain,quiet}\n"))
      << h;
  // Long help is not wrapped here, unlike in the help of a single command: this entry stays on one
  // line well beyond 80 columns.
  EXPECT_NE(std::string::npos,
            h.find("    graph               draw the services, their dependencies, "
                   "networks and volumes as a DOT or Mermaid graph\n"))
      << h;
  EXPECT_NE(std::string::npos, h.find("  -f file, --file file  Specify an compose file (default: "
                                      "docker-compose.yml) or '-' to read "
                                      "from stdin.\n"))
      << h;
}

}  // namespace
}  // namespace zc
