/*
 * Pins down the behaviour of ArgParser: the values it stores, the exact usage and error texts, the
 * exit statuses and the help layout. Small setup functions describe sub-commands, main_parser()
 * assembles them into a program-like parser, and run_parse() runs one command line and gathers
 * everything it produced. The larger tests are tables of command lines checked in a loop, and
 * failure messages carry the arguments so that the failing row can be found. Output is compared
 * character by character, so a change of wording, spacing or wrapping in the parser needs a
 * matching change here.
 */
#include "args/argparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "model/value_printer.h"

namespace zc {
namespace {

// Runs a parse with stdout/stderr captured; yields the exit status of an
// ExitRequest, or -1 when the parse returned normally.
struct Outcome {
  // Stays -1 when no ExitRequest is thrown, which keeps a normal return apart from help, which
  // exits with 0.
  int status = -1;
  std::string out;
  std::string err;
  Map record;
};

// Each call starts with an empty record, so values from one command line cannot leak into the
// next.
Outcome run_parse(const ArgParser& p, const std::vector<std::string>& args) {
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    // The record is filled in place, so entries stored before an ExitRequest remain visible in the
    // outcome.
    p.parse(args, o.record);
  } catch (const ExitRequest& e) {
    o.status = e.status;
  }
  // Both captures are ended here on either path, since an ExitRequest is caught above; a capture
  // left open would disturb the next one.
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// Brackets keep word borders visible: {"-e", "A B"} prints as "[-e][A B]", and an empty argument
// shows up as "[]".
std::string args_text(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// A sub-command parser shaped like the program's own: options with values,
// flags, a repeatable option, an integer, choices, and commands with
// positionals and a remainder.
void setup_logs(ArgParser& p) {
  // Reuses -f, which the main parser gives to --file, so the tests can show that the meaning
  // depends on the side of the command name.
  p.add({.names = {"-f", "--follow"}, .action = ArgAction::StoreTrue, .help = "follow"});
  p.add({.names = {"-t", "--timestamps"}, .action = ArgAction::StoreTrue, .help = "stamps"});
  p.add({.names = {"--tail"}, .default_value = "all", .help = "lines"});
  // Accepts no names at all, in which case the record holds an empty list and not null.
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
}

// The remainder must be added last: once `service` is filled it takes the words that follow, even
// those that look like options of this command.
void setup_exec(ArgParser& p) {
  p.add({.names = {"-d", "--detach"}, .action = ArgAction::StoreTrue, .help = "detach"});
  p.add({.names = {"-T"}, .action = ArgAction::StoreTrue, .help = "no tty"});
  // Has no default, so without -e the record holds null; compare --file in the main parser, which
  // defaults to an empty list.
  p.add(
      {.names = {"-e", "--env"}, .action = ArgAction::Append, .metavar = "KEY=VAL", .help = "env"});
  // The default is already an integer, so `index` has the same type whether or not the option is
  // given.
  p.add({.names = {"--index"}, .type = ArgType::Int, .default_value = 1, .help = "index"});
  p.add({.names = {"-w", "--workdir"}, .help = "dir"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"cnt_command"}, .nargs = Nargs::Remainder, .metavar = "command", .help = "cmd"});
}

// Covers choices on an option and an integer positional, whose errors name the argument
// differently: "--protocol" against "private_port".
void setup_port(ArgParser& p) {
  p.add({.names = {"--protocol"},
         .default_value = "tcp",
         .choices = {"tcp", "udp"},
         .help = "tcp or udp"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"private_port"},
         .type = ArgType::Int,
         .metavar = "private_port",
         .help = "private port"});
}

ArgParser main_parser() {
  // The usage and error tables depend on the order of the entries below: options and commands are
  // printed in the order they were added.
  ArgParser p("zc", true);
  p.add({.names = {"-v", "--version"}, .action = ArgAction::StoreTrue, .help = "show version"});
  // The empty list default lets readers of the record loop over the files without a null check.
  p.add({.names = {"-f", "--file"},
         .action = ArgAction::Append,
         .default_value = List{},
         .metavar = "file",
         .help = "file"});
  // Together with --no-cleanup this makes the prefix "--no" ambiguous, which the error table
  // relies on.
  p.add({.names = {"--no-ansi"}, .action = ArgAction::StoreTrue, .help = "no ansi"});
  p.add({.names = {"--no-cleanup"}, .action = ArgAction::StoreTrue, .help = "no cleanup"});
  // Has neither a metavar nor a help text, so the usage falls back to the upper-case PARALLEL.
  p.add({.names = {"--parallel"}, .type = ArgType::Int});
  p.add({.names = {"--pod-args"},
         .default_value = "--infra=false",
         .metavar = "pod_args",
         .help = "pod"});
  p.add_commands("command", "command");
  // Has no setup function, so it accepts nothing beyond -h; the error table checks that "help x"
  // is refused.
  p.add_command("help", "show help", {});
  p.add_command("logs", "show logs", {setup_logs});
  p.add_command("exec", "exec it", {setup_exec});
  p.add_command("port", "port it", {setup_port});
  return p;
}

// Each row parses one command line and checks a single key of the record. Rows that share a
// command line, such as the plain "logs" ones, look at different keys, mostly to check the
// defaults.
TEST(ArgParser, ParsesValuesFlagsAndPositionals) {
  const struct {
    std::vector<std::string> args;
    const char* key;
    Value expected;
  } cases[] = {
      // long option: next word, "=", unique prefix, prefix with "="
      {{"--pod-args", "x y", "logs"}, "pod_args", "x y"},
      {{"--pod-args=--share=", "logs"}, "pod_args", "--share="},
      {{"--pod", "z", "logs"}, "pod_args", "z"},
      {{"--pod=z", "logs"}, "pod_args", "z"},
      {{"logs"}, "pod_args", "--infra=false"},
      // short option: attached, "=", next word; repeatable keeps order
      {{"-fa.yml", "-f=b.yml", "-f", "c.yml", "--file", "d.yml", "logs"},
       "file",
       List{"a.yml", "b.yml", "c.yml", "d.yml"}},
      {{"logs"}, "file", List{}},
      {{"--parallel", "4", "logs"}, "parallel", 4},
      {{"--parallel=-3", "logs"}, "parallel", -3},
      {{"logs"}, "parallel", Value()},
      {{"logs"}, "command", "logs"},
      {{"-v"}, "version", true},
      {{}, "command", Value()},
      // sub-parser entries land in the same record
      {{"logs", "-f", "web", "db"}, "services", List{"web", "db"}},
      {{"logs", "web", "-t", "db"}, "services", List{"web", "db"}},
      {{"logs"}, "services", List{}},
      {{"logs", "--ta", "5"}, "tail", "5"},
      {{"logs", "--", "-odd"}, "services", List{"-odd"}},
      {{"logs", "-ft"}, "timestamps", true},
      {{"port", "web", "80"}, "private_port", 80},
      {{"port", "--protocol", "udp", "web", "80"}, "protocol", "udp"},
      {{"exec", "web"}, "index", 1},
      {{"exec", "--index", "2", "web"}, "index", 2},
      {{"exec", "-dT", "web"}, "T", true},
      {{"exec", "-Tw/tmp", "web"}, "workdir", "/tmp"},
      {{"exec", "-e", "A=1", "--env=B=2", "web"}, "env", List{"A=1", "B=2"}},
      {{"exec", "web"}, "env", Value()},
      // the remainder takes everything after the service, options included
      {{"exec", "-d", "web", "sh", "-c", "echo -e"}, "cnt_command", List{"sh", "-c", "echo -e"}},
      {{"exec", "web", "-d", "--index", "3"}, "cnt_command", List{"-d", "--index", "3"}},
      {{"exec", "web", "-d"}, "detach", false},
      {{"exec", "web", "--", "x"}, "cnt_command", List{"--", "x"}},
      {{"exec", "web"}, "cnt_command", List{}},
      {{"exec", "web"}, "service", "web"},
  };
  // One parser serves all rows, which also shows that parsing leaves no state behind in it.
  ArgParser p = main_parser();
  for (const auto& c : cases) {
    Outcome o = run_parse(p, c.args);
    // Stops at the first row that exits, because its record would be incomplete; the captured
    // stderr tells why.
    ASSERT_EQ(-1, o.status) << args_text(c.args) << o.err;
    const Value* v = o.record.find(std::string_view(c.key));
    // Must be an ASSERT, since the next line dereferences the pointer. A key holding null still
    // passes, because the entry itself exists.
    ASSERT_NE(nullptr, v) << args_text(c.args) << " " << c.key;
    EXPECT_EQ(c.expected, *v) << args_text(c.args) << " " << c.key << " = " << text_form(*v);
  }
}

// The defaults of a sub-command reach the record only when that command is chosen: "logs" brings
// `tail`, while `cnt_command` of exec and `protocol` of port are absent, not null.
TEST(ArgParser, OnlyTheChosenCommandsEntriesExist) {
  ArgParser p = main_parser();
  Outcome o = run_parse(p, {"logs"});
  EXPECT_NE(nullptr, o.record.find("tail"));
  EXPECT_EQ(nullptr, o.record.find("cnt_command"));
  EXPECT_EQ(nullptr, o.record.find("protocol"));
}

// Checks the complete stderr text for wrong command lines. The usage and the error prefix come
// from the parser that found the problem: a bad --parallel reports as "zc", a bad --index as "zc
// exec".
TEST(ArgParser, UsageErrorsEndWithStatus2AndTheUsage) {
  // These texts also fix the wrapping: continuation lines are indented to the column after the
  // program name, and positionals or commands start a new line when the usage does not fit on one.
  const char* main_usage =
      "usage: zc [-h] [-v] [-f file] [--no-ansi] [--no-cleanup] [--parallel PARALLEL]\n"
      "          [--pod-args pod_args]\n"
      "          {help,logs,exec,port} ...\n";
  // The remainder is shown as "..." and its metavar "command" does not appear.
  const char* exec_usage =
      "usage: zc exec [-h] [-d] [-T] [-e KEY=VAL] [--index INDEX] [-w WORKDIR]\n"
      "               service ...\n";
  const char* port_usage = "usage: zc port [-h] [--protocol {tcp,udp}] service private_port\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus", "logs"},
       std::string(main_usage) + "zc: error: unrecognized arguments: --bogus\n"},
      {{"--no", "logs"},
       std::string(main_usage) +
           "zc: error: ambiguous option: --no could match --no-ansi, --no-cleanup\n"},
      {{"--no=1", "logs"},
       std::string(main_usage) +
           "zc: error: ambiguous option: --no=1 could match --no-ansi, --no-cleanup\n"},
      {{"--parallel", "x", "logs"},
       std::string(main_usage) + "zc: error: argument --parallel: invalid int value: 'x'\n"},
      {{"--parallel", "1.5", "logs"},
       std::string(main_usage) + "zc: error: argument --parallel: invalid int value: '1.5'\n"},
      {{"--parallel"},
       std::string(main_usage) + "zc: error: argument --parallel: expected one argument\n"},
      {{"-f", "--no-ansi"},
       std::string(main_usage) + "zc: error: argument -f/--file: expected one argument\n"},
      {{"--no-ansi=yes", "logs"},
       std::string(main_usage) +
           "zc: error: argument --no-ansi: ignored explicit argument 'yes'\n"},
      {{"nosuch"},
       std::string(main_usage) + "zc: error: argument command: invalid choice: 'nosuch' (choose "
                                 "from 'help', 'logs', 'exec', 'port')\n"},
      {{"help", "x"}, "usage: zc help [-h]\nzc help: error: unrecognized arguments: x\n"},
      // a global option after the command name belongs to the sub-parser
      {{"logs", "--no-ansi"},
       "usage: zc logs [-h] [-f] [-t] [--tail TAIL] [services ...]\n"
       "zc logs: error: unrecognized arguments: --no-ansi\n"},
      {{"exec"},
       std::string(exec_usage) + "zc exec: error: the following arguments are required: service\n"},
      {{"exec", "--index", "one", "web"},
       std::string(exec_usage) + "zc exec: error: argument --index: invalid int value: 'one'\n"},
      {{"port", "web"},
       std::string(port_usage) +
           "zc port: error: the following arguments are required: private_port\n"},
      {{"port", "web", "http"},
       std::string(port_usage) +
           "zc port: error: argument private_port: invalid int value: 'http'\n"},
      {{"port", "--protocol", "sctp", "web", "80"},
       std::string(port_usage) + "zc port: error: argument --protocol: invalid choice: 'sctp' "
                                 "(choose from 'tcp', 'udp')\n"},
      {{"port", "web", "80", "90"},
       std::string(port_usage) + "zc port: error: unrecognized arguments: 90\n"},
  };
  ArgParser p = main_parser();
  for (const auto& c : cases) {
    Outcome o = run_parse(p, c.args);
    EXPECT_EQ(2, o.status) << args_text(c.args);
    // An exact match, so the usage has to come first and exactly one error line after it.
    EXPECT_EQ(c.err, o.err) << args_text(c.args);
    // Errors must leave stdout empty, so that a script reading the program's output never takes a
    // usage text for data.
    EXPECT_EQ("", o.out) << args_text(c.args);
  }
}

// Asking for help is a success: the text goes to stdout with status 0 and stderr stays empty. It
// wins over missing arguments too, as "port -h" lacks both required positionals.
TEST(ArgParser, HelpGoesToStdoutWithStatus0) {
  ArgParser p = main_parser();
  Outcome o = run_parse(p, {"port", "-h"});
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("", o.err);
  EXPECT_EQ(
      "usage: zc port [-h] [--protocol {tcp,udp}] service private_port\n"
      "\n"
      "port it\n"
      "\n"
      "positional arguments:\n"
      "  service               service name\n"
      "  private_port          private port\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  --protocol {tcp,udp}  tcp or udp\n",
      o.out);
  // -h wins over the errors that would come later, as in any common parser
  Outcome early = run_parse(p, {"--he"});
  // "--he" is accepted as a unique prefix of --help, and the output must equal format_help(), so
  // printing and formatting cannot drift apart.
  EXPECT_EQ(0, early.status);
  EXPECT_EQ(p.format_help(), early.out);
}

// Compares two ways of laying out help texts: one parser keeps the line breaks and indentation it
// was given, the other joins the blanks and wraps the words anew.
TEST(ArgParser, MainHelpKeepsLineBreaksAndSubParsersReflow) {
  // Built with true as the second argument, like main_parser(), so that it takes the layout of the
  // main program.
  ArgParser raw("zc", true);
  raw.add({.names = {"--x"}, .action = ArgAction::StoreTrue, .help = "one"});
  raw.add_commands("command", "command");
  raw.add_command("a", "first line\n\n    indented", {});
  // The empty middle line of the help still gets its 14 blanks of indentation, so an editor that
  // strips trailing blanks would break this expectation.
  EXPECT_EQ(
      "usage: zc [-h] [--x] {a} ...\n"
      "\n"
      "options:\n"
      "  -h, --help  show this help message and exit\n"
      "  --x         one\n"
      "\n"
      "command:\n"
      "  {a}\n"
      "    a         first line\n"
      "              \n"
      "                  indented\n",
      raw.format_help());

  // Built without the second argument, so the long run of blanks in the help below collapses. The
  // first help line ends at column 73, as adding "container" would take it to 83.
  ArgParser sub("zc up");
  sub.add(
      {.names = {"-d", "--detach"},
       .action = ArgAction::StoreTrue,
       .help =
           "Detached mode: Run container in the background, print new container name.             "
           "Incompatible with --abort-on-container-exit."});
  // Runs of blanks become one; long option names in the text are never split.
  EXPECT_EQ(
      "usage: zc up [-h] [-d]\n"
      "\n"
      "options:\n"
      "  -h, --help    show this help message and exit\n"
      "  -d, --detach  Detached mode: Run container in the background, print new\n"
      "                container name. Incompatible with --abort-on-container-exit.\n",
      sub.format_help());
}

// The record key is the first long name without its dashes, with inner dashes turned into
// underscores: "--in-pod" is stored as `in_pod`. An option with only a short name, such as -T,
// keeps its letter and case.
TEST(ArgParser, DestinationsComeFromTheFirstLongName) {
  ArgParser p("zc");
  p.add({.names = {"-V", "--renew-anon-volumes"}, .action = ArgAction::StoreTrue});
  p.add({.names = {"-T"}, .action = ArgAction::StoreTrue});
  p.add({.names = {"--in-pod"}});
  // The empty word after --in-pod counts as its value, not as a missing argument, and is stored as
  // an empty text.
  Outcome o = run_parse(p, {"-V", "-T", "--in-pod", ""});
  // The results of find are dereferenced unchecked, so a wrong key would crash this test instead
  // of failing it with a message.
  EXPECT_EQ(Value(true), *o.record.find("renew_anon_volumes"));
  EXPECT_EQ(Value(true), *o.record.find("T"));
  EXPECT_EQ(Value(""), *o.record.find("in_pod"));
}

}  // namespace
}  // namespace zc
