/*
 * Checks how the argument parser is turned into a table of commands and options, and the two rules
 * used on the way: telling the kind of an option's value and shortening a help text. The first two
 * tests feed those rules small hand-made cases; the last builds the table from the real registry
 * and looks up known entries.
 */
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include "cli/compose.h"
#include "cli/global_options.h"
#include "cli/registry.h"

namespace zc {
namespace {

TEST(ValueKind, ToldFromTheValueName) {
  const struct {
    Arg arg;
    const char* metavar;
    ValueKind kind;
  } cases[] = {
      {{.names = {"-f", "--file"}}, "file", ValueKind::File},
      {{.names = {"--env-file"}}, "env_file", ValueKind::File},
      {{.names = {"--zorvan-path"}}, "ZORVAN_PATH", ValueKind::File},
      {{.names = {"-o"}, .dest = "output"}, "PATH", ValueKind::File},
      // a name that merely ends in "file" is no path
      {{.names = {"--profile"}}, "profile", ValueKind::Text},
      {{.names = {"--exit-code-from"}}, "SERVICE", ValueKind::Service},
      {{.names = {"services"}, .nargs = Nargs::ZeroOrMore}, "services", ValueKind::Service},
      {{.names = {"service"}}, "service", ValueKind::Service},
      {{.names = {"--scale"}}, "SERVICE=NUM", ValueKind::Text},
      {{.names = {"-a"}, .choices = {"register", "list"}}, "{register,list}", ValueKind::Choice},
      {{.names = {"private_port"}}, "private_port", ValueKind::Text},
  };
  for (const auto& c : cases) {
    Arg a = c.arg;
    // Cases without a dest get one from their last name with the leading dashes cut off:
    // "--env-file" becomes "env-file". The case that sets "output" keeps it, although its only
    // name is -o.
    if (a.dest.empty()) a.dest = a.names.back().substr(a.names.back().find_first_not_of('-'));
    EXPECT_EQ(c.kind, value_kind(a, c.metavar)) << a.names.back();
  }
}

// The text ends at the first blank line, and each run of spaces and line feeds within it becomes
// one space, so indented multi-line help still gives a single line.
TEST(HelpSummary, FirstParagraphOnOneLine) {
  const struct {
    const char* help;
    const char* summary;
  } cases[] = {
      {"show version", "show version"},
      {"Detached mode: Run container in the background.             Incompatible with -d.",
       "Detached mode: Run container in the background. Incompatible with -d."},
      {"\n    create a unit\n    and register it\n\n    When first installed type `x`\n    ",
       "create a unit and register it"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.summary, help_summary(c.help)) << c.help;
}

TEST(CommandTable, ListsEveryCommandOfTheParserWithItsOptions) {
  ZorvanCompose compose;
  CommandTable table = command_table(main_parser("zorvan-compose", compose.commands));
  // The table has one entry more than the registry because "help" comes first, which puts registry
  // row i at index i + 1. The assertion on the size protects the indexing below.
  ASSERT_EQ(compose.commands.size() + 1, table.commands.size());
  EXPECT_EQ("help", table.commands[0].name);
  for (size_t i = 0; i < compose.commands.size(); ++i)
    EXPECT_EQ(compose.commands[i].name, table.commands[i + 1].name);
  const CommandInfo& up = *std::find_if(table.commands.begin(), table.commands.end(),
                                        [](const CommandInfo& c) { return c.name == "up"; });
  // registrar order: up's own options, then build's
  EXPECT_EQ(std::vector<std::string>({"-h", "--help"}), up.args.front().names);
  EXPECT_EQ(std::vector<std::string>({"-d", "--detach"}), up.args[1].names);
  EXPECT_EQ("services", up.args.back().dest);
  // The value names lie in a vector parallel to args, so the position of an option in args also
  // finds its name here. The global options follow the same scheme.
  EXPECT_EQ("SERVICE",
            up.metavars[std::find_if(up.args.begin(), up.args.end(),
                                     [](const Arg& a) { return a.dest == "exit_code_from"; }) -
                        up.args.begin()]);
  EXPECT_EQ("file",
            table.global_metavars[std::find_if(table.globals.begin(), table.globals.end(),
                                               [](const Arg& a) { return a.dest == "file"; }) -
                                  table.globals.begin()]);
}

}  // namespace
}  // namespace zc
