#include "cli/compose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "cli/registry.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(GetZorvanArgs, GlobalWordsThenThoseOfTheSubcommand) {
  ZorvanCompose c;
  c.global_args.set("zorvan_args", List{"--log-level debug", "--root '/a b'"});
  c.global_args.set("zorvan_run_args", List{"--rm"});
  c.global_args.set("zorvan_volume_args", List{"-q", "--x \"y z\""});
  c.global_args.set("zorvan_stop_args", List{});
  const struct {
    const char* cmd;
    std::vector<std::string> words;
  } cases[] = {
      {"run", {"--log-level", "debug", "--root", "/a b", "--rm"}},
      // containers are created with the words meant for "run"
      {"create", {"--log-level", "debug", "--root", "/a b", "--rm"}},
      {"volume", {"--log-level", "debug", "--root", "/a b", "-q", "--x", "y z"}},
      {"stop", {"--log-level", "debug", "--root", "/a b"}},
      // subcommands without an option of their own get only the global words
      {"pod", {"--log-level", "debug", "--root", "/a b"}},
      {"exec", {"--log-level", "debug", "--root", "/a b"}},
  };
  for (const auto& c2 : cases) EXPECT_EQ(c2.words, c.get_zorvan_args(c2.cmd)) << c2.cmd;
}

TEST(GetZorvanArgs, MissingEntriesGiveNoWordsAndBadQuotingFails) {
  ZorvanCompose c;
  EXPECT_EQ(std::vector<std::string>{}, c.get_zorvan_args("run"));
  c.global_args.set("zorvan_pull_args", List{"--creds 'x"});
  EXPECT_EQ(std::vector<std::string>{}, c.get_zorvan_args("push"));
  EXPECT_THAT([&] { c.get_zorvan_args("pull"); },
              ThrowsMessage<ValueError>(StrEq("No closing quotation")));
}

TEST(Registry, CommandsAndRegistrarsInTheirOrder) {
  ZorvanCompose c;
  std::vector<std::string> names;
  for (const auto& row : c.commands) names.push_back(row.name);
  EXPECT_EQ(
      (std::vector<std::string>{
          "version", "wait", "systemd", "pull",   "push",       "build", "up",     "down", "ps",
          "run",     "exec", "start",   "stop",   "restart",    "logs",  "config", "port", "pause",
          "unpause", "kill", "stats",   "images", "completion", "kube",  "graph"}),
      names);
  EXPECT_EQ(
      "create systemd unit file and register its compose stacks\n\n"
      "    When first installed type `sudo zorvan-compose systemd -a create-unit`\n"
      "    later you can add a compose stack by running `zorvan-compose systemd -a register`\n"
      "    then you can start/stop your stack with `systemctl --user start "
      "zorvan-compose@<PROJ>`\n    ",
      c.find_command("systemd")->desc);
  EXPECT_EQ(3u, c.find_command("up")->registrars.size());
  EXPECT_EQ(3u, c.find_command("down")->registrars.size());
  EXPECT_EQ(0u, c.find_command("wait")->registrars.size());
  EXPECT_EQ(nullptr, c.find_command("help"));
  // completion works where no engine and no project exist; version needs the engine only
  EXPECT_EQ(EngineUse::none, c.find_command("completion")->engine);
  EXPECT_EQ(ProjectUse::none, c.find_command("completion")->project);
  EXPECT_EQ(EngineUse::calls, c.find_command("version")->engine);
  EXPECT_EQ(ProjectUse::none, c.find_command("version")->project);
  EXPECT_EQ(ProjectUse::loads, c.find_command("ps")->project);
  // `kube` only reads the project: it runs where no engine is installed.
  EXPECT_EQ(EngineUse::none, c.find_command("kube")->engine);
  EXPECT_EQ(EngineUse::calls, c.find_command("up")->engine);
}

TEST(Registry, TheRowDecidesWhetherTheProjectLoads) {
  ZorvanCompose c;
  const struct {
    const char* command;
    Options args;
    ProjectUse use;
  } cases[] = {
      {"systemd", Options{{"action", "create-unit"}}, ProjectUse::none},
      {"systemd", Options{{"action", "register"}}, ProjectUse::loads},
      {"systemd", Options{{"action", "list"}}, ProjectUse::loads},
      {"config", Options{{"services", true}}, ProjectUse::shows},
      {"up", Options{{"action", "create-unit"}}, ProjectUse::loads},
      {"completion", Options{}, ProjectUse::none},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].use, c.find_command(cases[i].command)->project_use(cases[i].args))
        << "row " << i << ": " << cases[i].command;
}

}  // namespace
}  // namespace zc
