/*
 * Checks how the planned containers are compared with those that exist and how an action is chosen
 * for each. records() makes the plan in dependency order, with the expected hash in a label, and
 * converge() gets pointers to these records, a map of existing containers by name and the flags.
 * It returns one action per record in the same order, which action_name turns into text for
 * comparison. The last test reads the hash back from the label.
 */
#include "commands/convergence.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// db <- api (restart: true) <- web, each with hash "h-<service>".
std::vector<Map> records() {
  auto record = [](const char* service, Map deps) {
    Map r;
    r.set("name", std::string("p_") + service + "_1");
    r.set("_service", service);
    r.set("labels", List{"io.zorvan.compose.config-hash=h-" + std::string(service)});
    // A service without dependencies gets no depends_on key at all, rather than an empty one.
    if (!deps.empty()) r.set("depends_on", std::move(deps));
    return r;
  };
  // api restarts with db, but web names just a condition for api. A changed db therefore stops at
  // api unless always_recreate_deps is set.
  return {record("db", {}), record("api", Map{{"db", Map{{"restart", true}}}}),
          record("web", Map{{"api", Map{{"condition", "service_started"}}}})};
}

const char* action_name(Action a) {
  switch (a) {
    case Action::Keep:
      return "keep";
    case Action::Start:
      return "start";
    case Action::Create:
      return "create";
    case Action::Recreate:
      return "recreate";
  }
  // Reached just for a value outside the four enumerators.
  return "?";
}

// A missing container is created whatever the flags say; force_recreate concerns those that exist.
// no_recreate beats both a changed hash and force_recreate. With start_stopped, exited and created
// containers are started, but a paused one is kept.
TEST(Converge, ActionsPerContainer) {
  const struct {
    const char* row;
    std::vector<ProjectContainer> have;
    ConvergeFlags flags;
    std::vector<const char*> actions;  // db, api, web
  } cases[] = {
      {"nothing exists", {}, {}, {"create", "create", "create"}},
      {"all current and running",
       {{"p_db_1", "h-db", "db", 1, RunState::Running},
        {"p_api_1", "h-api", "api", 1, RunState::Running},
        {"p_web_1", "h-web", "web", 1, RunState::Running}},
       {},
       {"keep", "keep", "keep"}},
      {"stopped ones started when asked",
       {{"p_db_1", "h-db", "db", 1, RunState::Exited},
        {"p_api_1", "h-api", "api", 1, RunState::Created},
        {"p_web_1", "h-web", "web", 1, RunState::Paused}},
       {.start_stopped = true},
       {"start", "start", "keep"}},
      {"stopped ones left for attaching",
       {{"p_db_1", "h-db", "db", 1, RunState::Exited}},
       {},
       {"keep", "create", "create"}},
      {"changed web only",
       {{"p_db_1", "h-db", "db", 1, RunState::Running},
        {"p_api_1", "h-api", "api", 1, RunState::Running},
        {"p_web_1", "old", "web", 1, RunState::Running}},
       {},
       {"keep", "keep", "recreate"}},
      {"changed db takes api along (restart: true), not web",
       {{"p_db_1", "old", "db", 1, RunState::Running},
        {"p_api_1", "h-api", "api", 1, RunState::Running},
        {"p_web_1", "h-web", "web", 1, RunState::Running}},
       {},
       {"recreate", "recreate", "keep"}},
      {"always-recreate-deps carries on to web",
       {{"p_db_1", "old", "db", 1, RunState::Running},
        {"p_api_1", "h-api", "api", 1, RunState::Running},
        {"p_web_1", "h-web", "web", 1, RunState::Running}},
       {.always_recreate_deps = true},
       {"recreate", "recreate", "recreate"}},
      {"no label means current",
       {{"p_db_1", "", "db", 1, RunState::Running}},
       {},
       {"keep", "create", "create"}},
      {"force",
       {{"p_db_1", "h-db", "db", 1, RunState::Running}},
       {.force_recreate = true},
       {"recreate", "create", "create"}},
      {"no-recreate wins",
       {{"p_db_1", "old", "db", 1, RunState::Running}},
       {.force_recreate = true, .no_recreate = true},
       {"keep", "create", "create"}},
  };
  const std::vector<Map> recs = records();
  // The pointers refer into recs, so recs must outlive them and must not grow.
  std::vector<const Map*> targets;
  for (const auto& r : recs) targets.push_back(&r);
  for (const auto& c : cases) {
    std::unordered_map<std::string, const ProjectContainer*> existing;
    // The map points into the row's own list, which lives as long as the table.
    for (const auto& h : c.have) existing.emplace(h.name, &h);
    std::vector<const char*> got;
    for (Action a : converge(targets, existing, c.flags)) got.push_back(action_name(a));
    // Converted to strings because comparing the char pointers would compare addresses, not text.
    EXPECT_EQ(std::vector<std::string>(c.actions.begin(), c.actions.end()),
              std::vector<std::string>(got.begin(), got.end()))
        << c.row;
  }
}

TEST(PlannedHash, FromTheLabel) {
  EXPECT_EQ("h-db", planned_hash(records()[0]));
  EXPECT_EQ("", planned_hash(Map{}));
}

}  // namespace
}  // namespace zc
