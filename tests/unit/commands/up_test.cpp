// `up` against the scripted engine: the calls of a fresh stack, of a re-run
// over what the engine already has, of recreation and its options, of a
// failed creation, of a dry run and of Ctrl-C while calls are at work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/commands.h"
#include "commands/planned_stack.h"

namespace zc {
namespace {

using namespace zc::testing;

// db, then api, which needs it, then web, which needs api.
constexpr const char* k_chain =
    "services:\n"
    "  web:\n    image: nginx\n    depends_on: [api]\n"
    "  api:\n    image: example/api\n    depends_on: [db]\n    command: [serve, --port, '8000']\n"
    "  db:\n    image: postgres\n";

// The engine as it is before the first `up`: no container, pod or network.
void fresh_engine(testing::ScriptedEngine& engine) {
  engine.reply({"pod", "exists"}, E::exiting(1), 1);
  engine.reply({"network", "exists"}, E::exiting(1), 1);
}

// The listing line of a planned container as the engine prints it.
std::string listed(const PlannedStack& stack, const std::string& name, const std::string& state,
                   const std::string& hash = "") {
  const Map& cnt = *stack.project.container(name);
  std::string own_hash;
  for (const Value& label : cnt.find("labels")->as_list())
    if (label.as_str().starts_with("io.zorvan.compose.config-hash="))
      own_hash = label.as_str().substr(label.as_str().find('=') + 1);
  return name + "\t" + (hash.empty() ? own_hash : hash) + "\t" + cnt.find("_service")->as_str() +
         "\t" + std::to_string(cnt.find("num")->as_int()) + "\t" + state + "\n";
}

// The engine after a first `up -d` of k_chain: all three running; `stale`
// carries another hash, as after an edit of its service.
void running_stack(PlannedStack& stack, const std::string& stale = "") {
  std::string listing;
  for (const char* name : {"proj_db_1", "proj_api_1", "proj_web_1"})
    listing += listed(stack, name, "running", name == stale ? std::string(64, '0') : "");
  stack.engine().reply({"ps", "-a"}, E::printing(listing));
}

// The creation call of one container of k_chain, as the runner gets it.
Args creation(const PlannedStack& stack, const std::string& cmd, const std::string& service,
              const Args& needs, const Args& tail) {
  const std::string name = "proj_" + service + "_1";
  Args args{cmd, "--name=" + name};
  if (cmd == "run") args.push_back("-d");
  args.push_back("--pod=pod_proj");
  if (!needs.empty()) {
    std::string list;
    for (const auto& r : needs) list += (list.empty() ? "" : ",") + r;
    args.push_back("--requires=" + list);
  }
  for (auto& word : stack.labels(name)) args.push_back(word);
  args.insert(args.end(), {"--network=proj_default", "--network-alias=" + service});
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// --requires lists a set: its order is the engine's business.
Calls normalized(Calls calls) {
  for (auto& call : calls)
    for (auto& word : call)
      if (word.starts_with("--requires=")) {
        std::vector<std::string> names;
        std::string rest = word.substr(11);
        for (size_t at; (at = rest.find(',')) != std::string::npos; rest = rest.substr(at + 1))
          names.push_back(rest.substr(0, at));
        names.push_back(rest);
        std::sort(names.begin(), names.end());
        word = "--requires=";
        for (size_t i = 0; i < names.size(); ++i) word += (i ? "," : "") + names[i];
      }
  return calls;
}

// The creations of k_chain in start order; the network they share is
// checked once, before the first.
Calls chain_creations(const PlannedStack& stack, const std::string& cmd) {
  return {creation(stack, cmd, "db", {}, {"postgres"}),
          creation(stack, cmd, "api", {"proj_db_1"}, {"example/api", "serve", "--port", "8000"}),
          creation(stack, cmd, "web", {"proj_api_1", "proj_db_1"}, {"nginx"})};
}

TEST(UpHandler, FreshStackIsCreatedInStartOrderWithItsPodAndNetwork) {
  const struct {
    const char* row;
    Options args;
    const char* cmd;
  } cases[] = {
      {"-d: run -d starts what it creates", {{"detach", true}}, "run"},
      {"--no-start: create, never -d, no start", {{"no_start", true}}, "create"},
      {"--no-start -d: still create", {{"no_start", true}, {"detach", true}}, "create"},
  };
  for (const auto& c : cases) {
    PlannedStack stack(k_chain);
    fresh_engine(stack.engine());
    testing::Outcome got = stack.handle(compose_up, c.args);
    Calls want{k_listing, k_pod_exists, k_pod_create, k_net_exists, k_net_create, k_net_exists};
    for (auto& call : chain_creations(stack, c.cmd)) want.push_back(call);
    EXPECT_EQ(want, normalized(got.calls)) << c.row;
    EXPECT_EQ(0, got.status) << c.row;
    EXPECT_EQ("", got.err) << c.row;
  }
}

TEST(UpHandler, RerunOverTheEnginesContainersActsOnlyOnWhatDiffers) {
  const Args db_stop{"stop", "-t", "10", "proj_db_1"}, api_stop{"stop", "-t", "10", "proj_api_1"},
      web_stop{"stop", "-t", "10", "proj_web_1"};
  const struct {
    const char* row;
    const char* stale;
    Options args;
    std::vector<const char*> recreated;  // start order
  } cases[] = {
      {"unchanged: only the listing", "", {{"detach", true}}, {}},
      {"web edited: web alone", "proj_web_1", {{"detach", true}}, {"web"}},
      {"web edited, --no-recreate: kept",
       "proj_web_1",
       {{"detach", true}, {"no_recreate", true}},
       {}},
      {"unchanged, --force-recreate: all, dependents stopped first",
       "",
       {{"detach", true}, {"force_recreate", true}},
       {"db", "api", "web"}},
  };
  for (const auto& c : cases) {
    PlannedStack stack(k_chain);
    running_stack(stack, c.stale);
    testing::Outcome got = stack.handle(compose_up, c.args);
    Calls want{k_listing};
    for (auto it = c.recreated.rbegin(); it != c.recreated.rend(); ++it)
      want.push_back({"stop", "-t", "10", std::string("proj_") + *it + "_1"});
    for (auto it = c.recreated.rbegin(); it != c.recreated.rend(); ++it)
      want.push_back({"rm", std::string("proj_") + *it + "_1"});
    if (!c.recreated.empty()) want.push_back(k_pod_exists);
    Calls all = chain_creations(stack, "run");
    if (!c.recreated.empty()) want.push_back(k_net_exists);
    for (const char* service : c.recreated) {
      const size_t at = std::string(service) == "db" ? 0 : std::string(service) == "api" ? 1 : 2;
      want.push_back(all[at]);
    }
    EXPECT_EQ(want, normalized(got.calls)) << c.row;
    EXPECT_EQ(0, got.status) << c.row;
  }
}

TEST(UpHandler, StoppedContainerOfAnUnchangedServiceIsStartedNotRecreated) {
  PlannedStack stack(k_chain);
  stack.engine().reply({"ps", "-a"}, E::printing(listed(stack, "proj_db_1", "running") +
                                                 listed(stack, "proj_api_1", "exited") +
                                                 listed(stack, "proj_web_1", "running")));
  testing::Outcome got = stack.handle(compose_up, {{"detach", true}});
  EXPECT_EQ((Calls{k_listing, {"start", "proj_api_1"}}), got.calls);
}

TEST(UpHandler, FailedCreationFailsItsDependentsAndNothingElse) {
  PlannedStack stack(std::string(k_chain) + "  solo:\n    image: busybox\n");
  stack.engine().reply({"run", "--name=proj_db_1"}, E::exiting(125, "Error: boom\n"));
  testing::Outcome got = stack.handle(compose_up, {{"detach", true}});
  std::vector<std::string> created;
  for (const auto& call : got.calls)
    if (call[0] == "run") created.push_back(call[1]);
  std::sort(created.begin(), created.end());
  EXPECT_EQ((std::vector<std::string>{"--name=proj_db_1", "--name=proj_solo_1"}), created);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      "ERROR:zorvan-compose:container proj_db_1: run failed with exit status 125\n"
      "ERROR:zorvan-compose:container proj_api_1 not created: its dependency db failed\n"
      "ERROR:zorvan-compose:container proj_web_1 not created: its dependency api failed\n",
      got.err);
}

TEST(UpHandler, DryRunMakesTheCallsOfARealRunButRunsOnlyItsQueries) {
  PlannedStack stack("services:\n  app:\n    image: example/app\n    volumes: ['./data:/data']\n",
                     true);
  fresh_engine(stack.engine());
  testing::Outcome got = stack.handle(compose_up, {{"detach", true}});
  const Args run{"run", "--name=proj_app_1", "-d", "--pod=pod_proj"};
  ASSERT_EQ(7u, got.calls.size());
  EXPECT_EQ(
      (Calls{k_listing, k_pod_exists, k_pod_create, k_net_exists, k_net_create, k_net_exists}),
      Calls(got.calls.begin(), got.calls.begin() + 6));
  EXPECT_EQ(run, Args(got.calls[6].begin(), got.calls[6].begin() + 4));
  // The second network check asks about what the dry run only pretended to
  // create: answered, like the creations, without the engine.
  EXPECT_EQ((Calls{k_pod_create, k_net_create, k_net_exists, got.calls[6]}),
            stack.engine().pretended());
  EXPECT_FALSE(std::filesystem::exists(stack.dir() + "/data"));
  EXPECT_EQ(0, got.status);
}

TEST(UpHandler, CtrlCWhileCallsAreAtWorkStartsNoFurtherCallAndEndsWith130) {
  std::string independent = "services:\n";
  for (int i = 0; i < 6; ++i) independent += "  s" + std::to_string(i) + ":\n    image: busybox\n";
  const struct {
    const char* row;
    std::string yaml;
    int64_t parallel;
    std::string at_work;      // gated, never released
    std::string interrupted;  // Ctrl-C comes as this call starts
    std::vector<std::string> runs;
  } cases[] = {
      {"independent, two at a time",
       independent,
       2,
       "--name=proj_s0_1",
       "--name=proj_s1_1",
       {"--name=proj_s0_1", "--name=proj_s1_1"}},
      {"chain: dependents never start", k_chain, 8, "", "--name=proj_db_1", {"--name=proj_db_1"}},
  };
  for (const auto& c : cases) {
    PlannedStack stack(c.yaml);
    stack.engine().limit(c.parallel);
    stack.global.parallel = c.parallel;
    if (!c.at_work.empty())
      stack.engine().reply({"run", c.at_work}, E::gated(std::make_shared<async::Semaphore>(0)));
    stack.engine().reply({"run", c.interrupted}, E::interrupted());
    testing::Outcome got = stack.handle(compose_up, {{"detach", true}});
    std::vector<std::string> runs;
    for (const auto& call : got.calls)
      if (call[0] == "run") runs.push_back(call[1]);
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(c.runs, runs) << c.row;
    EXPECT_EQ("run", got.calls.back()[0]) << c.row;
    EXPECT_EQ(130, got.status) << c.row;
    // The front end says once that the run was interrupted; no call that
    // the interrupt cut short reports a failure of its own.
    EXPECT_EQ("", got.err) << c.row;
  }
}

TEST(UpHandler, CtrlCWhileAttachedEndsTheFollowedCallsAndTheRunQuietly) {
  PlannedStack stack("services:\n  a:\n    image: busybox\n  bee:\n    image: busybox\n");
  stack.engine().reply({"start", "-a", "proj_a_1"},
                       E::gated(std::make_shared<async::Semaphore>(0)));
  stack.engine().reply({"start", "-a", "proj_bee_1"}, E::interrupted());
  Outcome got = stack.handle(compose_up, {});
  // Each call cut to its first two words; the follow calls are whole.
  Calls shapes;
  for (const auto& call : got.calls)
    shapes.push_back(call[0] == "start" ? call : Args(call.begin(), call.begin() + 2));
  EXPECT_EQ((Calls{{"ps", "-a"},
                   {"pod", "exists"},
                   {"network", "exists"},
                   {"create", "--name=proj_a_1"},
                   {"create", "--name=proj_bee_1"},
                   {"start", "-a", "proj_a_1"},
                   {"start", "-a", "proj_bee_1"}}),
            shapes);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.out + got.err);
}

}  // namespace
}  // namespace zc
