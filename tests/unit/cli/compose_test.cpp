/*
 * Pins down the command registry: the order of its rows, how many option registrars some have, and
 * what they need of the engine and the project. Engine use is a fixed field of the row, but
 * project_use() looks at the parsed options, since the answer can change with the action asked
 * for. Rows are looked up and queried here, and no command is run.
 */
#include "cli/compose.h"

#include <gtest/gtest.h>

#include "cli/registry.h"
#include "model/plan.h"

namespace zc {
namespace {

// The order matters to users, because the main help lists the commands in it.
TEST(Registry, CommandsAndRegistrarsInTheirOrder) {
  ZorvanCompose c;
  std::vector<std::string> names;
  for (const auto& row : c.commands) names.push_back(row.name);
  EXPECT_EQ((std::vector<std::string>{
                "version", "wait",   "systemd",    "pull",  "push",    "build", "up",
                "down",    "ps",     "run",        "exec",  "start",   "stop",  "restart",
                "logs",    "config", "port",       "pause", "unpause", "kill",  "stats",
                "images",  "create", "rm",         "scale", "cp",      "top",   "events",
                "attach",  "ls",     "completion", "kube",  "watch",   "graph"}),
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
  // "help" has no row of its own: find_command gives null for a name it does not hold.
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

// The action counts only for systemd: create-unit does without the project there, while "up" given
// the same option still loads it. The "config" row answers shows rather than loads.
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
  // The row number is part of the message because "systemd" occurs several times.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].use, c.find_command(cases[i].command)->project_use(cases[i].args))
        << "row " << i << ": " << cases[i].command;
}

TEST(Registry, OnlyTheCommandsThatScaleAskPlanningForReplicaCounts) {
  ZorvanCompose c;
  // Checked in both directions: these three commands must have a rule, and every other row must
  // have a null one. Whoever calls the rule has to test for null first.
  for (const auto& row : c.commands)
    EXPECT_EQ(row.name == "up" || row.name == "create" || row.name == "scale",
              row.scale_rule != nullptr)
        << row.name;
  const std::vector<ReplicaOverride> scaled =
      c.find_command("scale")->scale_rule(Options{{"scale", List{"worker=2"}}});
  ASSERT_EQ(1u, scaled.size());
  EXPECT_EQ("worker", scaled[0].service);
  EXPECT_EQ(2, scaled[0].replicas);
  // Each text is split at the equals sign: "web=3" gives service web and 3 replicas, while given
  // keeps the whole text. Zero is accepted as a count, so "db=0" still yields an entry, and the
  // entries keep the order of the options.
  const std::vector<ReplicaOverride> got =
      c.find_command("up")->scale_rule(Options{{"scale", List{"web=3", "db=0"}}});
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("web=3", got[0].given);
  EXPECT_EQ("web", got[0].service);
  EXPECT_EQ(3, got[0].replicas);
  EXPECT_EQ("db", got[1].service);
  EXPECT_EQ(0, got[1].replicas);
}

}  // namespace
}  // namespace zc
