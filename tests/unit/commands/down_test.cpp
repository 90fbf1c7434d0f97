// `down` against the scripted engine: it lists the project's containers,
// stops dependents first, removes after the stops, and the project's
// networks go last.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/project_containers.h"
#include "commands/scripted_engine.h"

namespace zc {
namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(DownHandler, StopsAndRemovesDependentsFirstThenTheNetworks) {
  Project project;
  testing::ScriptedEngine calls;
  const GlobalOptions global;
  const CommandContext context{project, calls, global};
  project.project_name = "p";
  // Start order: db, then web, which depends on it.
  project.containers = {Map{{"name", "p_db_1"}, {"_service", "db"}, {"_deps", NameSet{}}},
                        Map{{"name", "p_web_1"}, {"_service", "web"}, {"_deps", NameSet{"db"}}}};
  project.services = Map{{"db", Map{}}, {"web", Map{}}};
  project.all_services = NameSet{"db", "web"};
  calls.reply({"network", "ls"}, testing::ScriptedEngine::printing("p_default\n"));
  Options args;
  testing::run_on_loop([&]() -> async::Task<void> { co_await compose_down(context, args); });
  EXPECT_EQ((Calls{{"ps", "-a", "--filter", "label=io.zorvan.compose.project=p", "--format",
                    k_listing_format},
                   {"stop", "-t", "10", "p_web_1"},
                   {"stop", "-t", "10", "p_db_1"},
                   {"rm", "p_web_1"},
                   {"rm", "p_db_1"},
                   {"network", "ls", "--noheading", "--filter", "label=io.zorvan.compose.project=p",
                    "--format", "{{.Name}}"},
                   {"network", "rm", "p_default"}}),
            calls.calls());
}

}  // namespace
}  // namespace zc
