// The state handlers (start, stop, restart, pause, unpause, kill, wait)
// against the scripted engine: the exact engine calls for a selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/planned_stack.h"
#include "commands/project_containers.h"
#include "commands/scripted_engine.h"

namespace zc {
namespace {

using Calls = std::vector<std::vector<std::string>>;
using testing::k_listing;
using testing::PlannedStack;
using E = testing::ScriptedEngine;

// The listing of the project "p" that finds the replicas the plan lacks.
const std::vector<std::string> k_p_listing{
    "ps", "-a", "--filter", "label=io.zorvan.compose.project=p", "--format", k_listing_format};

// web with two replicas (the second with a grace period), then db.
struct Stack {
  // The order of these add calls is the plan order the tests expect. Only p_web_2 carries a grace
  // period, so one service covers both a replica with its own stop timeout and one that falls back
  // to the default.
  Stack() {
    m_project.project_name = "p";
    add("web", "p_web_1", Map{});
    add("web", "p_web_2", Map{{"stop_grace_period", "1m"}});
    add("db", "p_db_1", Map{});
  }
  // Keeps the project's lookups in step with its container list: a name maps to a position in
  // containers, and a service maps to its container names in the order they were added. For
  // example, p_db_1 gets position 2 and opens the list of db.
  void add(const std::string& service, const std::string& name, Map record) {
    record.set("name", name);
    record.set("_service", service);
    // The size is the position the record is about to take, so this must come before the
    // push_back; after it, each name would point one past its record.
    m_project.container_by_name.emplace(name, m_project.containers.size());
    m_project.containers.push_back(std::move(record));
    // The first replica of a service finds no list, so an empty one is set and looked up again,
    // because the first lookup gave null. The second replica of web appends to the list the first
    // one made.
    Value* names = m_project.container_names_by_service.find(service);
    if (!names) {
      m_project.container_names_by_service.set(service, List{});
      names = m_project.container_names_by_service.find(service);
    }
    names->as_list().push_back(name);
    m_project.all_services.insert(service);
  }
  // Returns a copy of the calls the engine recorded. A handler that throws leaves nothing to
  // return, so tests that expect ExitRequest read the calls from m_engine instead.
  Calls handle(Handler handler, Options args) {
    const CommandContext context{m_project, *m_engine, m_global};
    // The task refers to context and args, which live in this frame, so it has to finish before
    // handle returns.
    testing::run_on_loop([&]() -> async::Task<void> { co_await handler(context, args); });
    return m_engine->calls();
  }
  Project m_project;
  GlobalOptions m_global;
  // No reply is scripted, so the listing succeeds with empty output and the handlers have only the
  // planned containers to act on.
  std::unique_ptr<testing::ScriptedEngine> m_engine = std::make_unique<testing::ScriptedEngine>();
};

// Googletest builds a new fixture for each test, so the record of calls starts empty, and m_engine
// stays in reach after a handler has thrown.
class StackedStateHandlers : public ::testing::Test, public Stack {};

// Start, pause and kill name containers in plan order, while stop and restart go backwards. The 1m
// of p_web_2 becomes -t 60 and a container without a grace period gets -t 10; a timeout option of
// 3 replaces both.
TEST(StateHandlers, EachCallNamesItsContainersInTheRightOrder) {
  const struct {
    const char* row;
    Handler handler;
    Options args;
    // Compared whole and in order, so an extra, missing or swapped call fails the row.
    Calls calls;
  } cases[] = {
      {"start: plan order",
       compose_start,
       {},
       {k_p_listing, {"start", "p_web_1"}, {"start", "p_web_2"}, {"start", "p_db_1"}}},
      {"stop: reverse order, each with its timeout",
       compose_stop,
       {},
       {k_p_listing,
        {"stop", "-t", "10", "p_db_1"},
        {"stop", "-t", "60", "p_web_2"},
        {"stop", "-t", "10", "p_web_1"}}},
      {"restart of one service with --timeout",
       compose_restart,
       {{"services", List{"web"}}, {"timeout", 3}},
       {k_p_listing, {"restart", "-t", "3", "p_web_2"}, {"restart", "-t", "3", "p_web_1"}}},
      {"pause: one call",
       compose_pause,
       {},
       {k_p_listing, {"pause", "p_web_1", "p_web_2", "p_db_1"}}},
      {"unpause of a selection",
       compose_unpause,
       {{"services", List{"db"}}},
       {k_p_listing, {"unpause", "p_db_1"}}},
      {"kill with a signal",
       compose_kill,
       {{"services", List{"db"}}, {"signal", "HUP"}},
       {k_p_listing, {"kill", "--signal", "HUP", "p_db_1"}}},
      {"kill --all wins over names",
       compose_kill,
       {{"services", List{"db"}}, {"all", true}},
       {k_p_listing, {"kill", "p_web_1", "p_web_2", "p_db_1"}}},
  };
  // A new Stack for each row keeps the calls of one handler out of the next row's record.
  for (const auto& c : cases) EXPECT_EQ(c.calls, Stack().handle(c.handler, c.args)) << c.row;
}

// One unknown name among known ones is enough to end the run: web exists, yet nothing is done for
// it, and the warning names cache alone.
TEST_F(StackedStateHandlers, AnUnknownServiceEndsTheRunBeforeAnyCall) {
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(handle(compose_stop, {{"services", List{"web", "cache"}}}), ExitRequest);
  EXPECT_EQ("WARNING:zorvan-compose:missing services [cache]\n",
            ::testing::internal::GetCapturedStderr());
  // Even the listing is absent, so the names are checked before the engine is asked anything.
  EXPECT_TRUE(m_engine->calls().empty());
}

TEST_F(StackedStateHandlers, WaitReplacesItselfWithTheEnginesWaitOnEveryContainer) {
  // The scripted exec records its words and then throws ExitRequest, standing in for a process
  // that is replaced and never returns.
  EXPECT_THROW(handle(compose_wait, {}), ExitRequest);
  EXPECT_EQ((Calls{k_p_listing, {"wait", "--", "p_web_1", "p_web_2", "p_db_1"}}),
            m_engine->calls());
}

// `up --scale worker=3 -d` left worker_2 and worker_3, which the plan of a
// later run without --scale lacks; beside them a one-off container of `run`,
// a container of another project's naming and a replica of a service gone
// from the project, none of which is a replica of worker.
constexpr const char* k_scaled_up =
    "proj_web_1\th\tweb\t1\tUp 3 minutes\n"
    "proj_worker_1\th\tworker\t1\tUp 3 minutes\n"
    "proj_worker_3\th\tworker\t3\tUp 3 minutes\n"
    "proj_worker_2\th\tworker\t2\tExited (0) 1 second ago\n"
    "proj_worker_run_1a2b\th\tworker\t1\tUp 1 minute\n"
    "other_worker_4\th\tworker\t4\tUp 1 minute\n"
    "proj_old_2\th\told\t2\tUp 1 minute\n";

// The listing gives worker_3 before worker_2, yet the expected calls count upwards, or downwards
// for stop and restart, so the order can't come from the listing. The last three lines of the
// listing must not show up in any call.
TEST(ScaledUpStack, EveryCommandReachesEveryReplicaTheEngineHas) {
  // Each setting of worker shows up in a row below: 5s as -t 5 on replicas the plan lacks too, A
  // as --env A=1 in exec, and 8080 as the output of port.
  const std::string yaml =
      "services:\n"
      "  web: {image: nginx}\n"
      "  worker: {image: busybox, stop_grace_period: 5s, ports: ['8080:80'],\n"
      "           environment: {A: '1'}}\n";
  const std::vector<std::string> workers{"proj_worker_1", "proj_worker_2", "proj_worker_3"};
  const struct {
    const char* row;
    Handler handler;
    Options args;
    Calls calls;
    std::string out = {};  // what the command prints; most print nothing
  } cases[] = {
      {"logs",
       compose_logs,
       {},
       {k_listing, {"logs", "proj_web_1", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"logs worker",
       compose_logs,
       {{"services", List{"worker"}}},
       {k_listing, {"logs", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"logs -l names no container", compose_logs, {{"latest", true}}, {{"logs", "-l"}}},
      {"stats worker",
       compose_stats,
       {{"services", List{"worker"}}},
       {k_listing, {"stats", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"stop: the highest replica first, each with the service's grace period",
       compose_stop,
       {{"services", List{"worker"}}},
       {k_listing,
        {"stop", "-t", "5", "proj_worker_3"},
        {"stop", "-t", "5", "proj_worker_2"},
        {"stop", "-t", "5", "proj_worker_1"}}},
      {"start",
       compose_start,
       {},
       {k_listing,
        {"start", "proj_web_1"},
        {"start", "proj_worker_1"},
        {"start", "proj_worker_2"},
        {"start", "proj_worker_3"}}},
      {"restart -t 2",
       compose_restart,
       {{"services", List{"worker"}}, {"timeout", 2}},
       {k_listing,
        {"restart", "-t", "2", "proj_worker_3"},
        {"restart", "-t", "2", "proj_worker_2"},
        {"restart", "-t", "2", "proj_worker_1"}}},
      {"kill worker",
       compose_kill,
       {{"services", List{"worker"}}},
       {k_listing, {"kill", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"kill --all",
       compose_kill,
       {{"all", true}},
       {k_listing, {"kill", "proj_web_1", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"pause",
       compose_pause,
       {{"services", List{"worker"}}},
       {k_listing, {"pause", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"unpause",
       compose_unpause,
       {},
       {k_listing, {"unpause", "proj_web_1", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"wait: the planned in start order, then the others",
       compose_wait,
       {},
       {k_listing,
        {"wait", "--", "proj_web_1", "proj_worker_1", "proj_worker_2", "proj_worker_3"}}},
      {"exec --index 3: the engine's third replica, with its service's environment",
       compose_exec,
       {{"service", "worker"}, {"index", 3}, {"T", true}, {"cnt_command", List{"true"}}},
       {k_listing, {"exec", "--interactive", "--env", "A=1", "proj_worker_3", "true"}}},
      {"exec: replica 1 is planned, so the engine is not asked",
       compose_exec,
       {{"service", "worker"}, {"index", 1}, {"T", true}, {"cnt_command", List{"true"}}},
       {{"exec", "--interactive", "--env", "A=1", "proj_worker_1", "true"}}},
      {"port --index 2",
       compose_port,
       {{"service", "worker"}, {"index", 2}, {"private_port", 80}, {"protocol", "tcp"}},
       {k_listing},
       "8080\n"},
  };
  for (const auto& c : cases) {
    PlannedStack stack(yaml);
    // The rule matches by prefix, so it answers the full listing call with its filter and format
    // words. Rows that expect no listing leave it unused.
    stack.engine().reply({"ps", "-a"}, E::printing(k_scaled_up));
    testing::Outcome got = stack.handle(c.handler, c.args);
    EXPECT_EQ(c.calls, got.calls) << c.row;
    EXPECT_EQ(c.out, got.out) << c.row;
    // The listed containers that are no replica of a planned service are passed over without a
    // warning.
    EXPECT_EQ("", got.err) << c.row;
  }
}

// Index 4 is past the three replicas the engine has, so it fails only after the listing; index 0
// is refused without one.
TEST(ScaledUpStack, AnIndexNoReplicaHasIsAnErrorNamingTheCount) {
  const struct {
    const char* row;
    Handler handler;
    Options args;
    Calls calls;
  } cases[] = {
      {"exec --index 4",
       compose_exec,
       {{"service", "worker"}, {"index", 4}, {"cnt_command", List{"true"}}},
       {k_listing}},
      {"port --index 4",
       compose_port,
       {{"service", "worker"}, {"index", 4}, {"private_port", 80}},
       {k_listing}},
      {"exec --index 0 needs no listing",
       compose_exec,
       {{"service", "worker"}, {"index", 0}, {"cnt_command", List{"true"}}},
       {}},
  };
  for (const auto& c : cases) {
    PlannedStack stack("services:\n  worker: {image: busybox}\n");
    stack.engine().reply({"ps", "-a"}, E::printing(k_scaled_up));
    // The count in the message depends on what the handler knew: without a listing it has just the
    // one planned replica, with it the three the engine reports.
    const std::string count = c.calls.empty() ? "1" : "3";
    const std::string index = std::to_string(opt_int(c.args, "index").value_or(0));
    try {
      stack.handle(c.handler, c.args);
      // Reached only when the handler returns normally. An exception other than RuntimeError
      // leaves the loop and fails the test through googletest.
      ADD_FAILURE() << c.row << ": no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ("service worker has no container with index " + index + " (it has " + count + ")",
                std::string(e.what()))
          << c.row;
    }
    // Read from the engine, since the throw means handle gave back no Outcome.
    EXPECT_EQ(c.calls, stack.engine().calls()) << c.row;
  }
}

}  // namespace
}  // namespace zc
