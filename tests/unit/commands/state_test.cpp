// The state handlers (start, stop, restart, pause, unpause, kill, wait)
// against the scripted engine: the exact engine calls for a selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/scripted_engine.h"

namespace zc {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// web with two replicas (the second with a grace period), then db.
struct Stack {
  Stack() {
    auto engine = std::make_unique<testing::ScriptedEngine>();
    m_engine = engine.get();
    m_context.zorvan = std::move(engine);
    add("web", "p_web_1", Map{});
    add("web", "p_web_2", Map{{"stop_grace_period", "1m"}});
    add("db", "p_db_1", Map{});
  }
  void add(const std::string& service, const std::string& name, Map record) {
    record.set("name", name);
    record.set("_service", service);
    m_context.container_by_name.emplace(name, m_context.containers.size());
    m_context.containers.push_back(std::move(record));
    Value* names = m_context.container_names_by_service.find(service);
    if (!names) {
      m_context.container_names_by_service.set(service, List{});
      names = m_context.container_names_by_service.find(service);
    }
    names->as_list().push_back(name);
    m_context.all_services.insert(service);
  }
  Calls handle(Handler handler, Options args) {
    testing::run_on_loop([&]() -> async::Task<void> { co_await handler(m_context, args); });
    return m_engine->calls();
  }
  CommandContext m_context;
  testing::ScriptedEngine* m_engine = nullptr;
};

class StackedStateHandlers : public ::testing::Test, public Stack {};

TEST(StateHandlers, EachCallNamesItsContainersInTheRightOrder) {
  const struct {
    const char* row;
    Handler handler;
    Options args;
    Calls calls;
  } cases[] = {
      {"start: plan order",
       compose_start,
       {},
       {{"start", "p_web_1"}, {"start", "p_web_2"}, {"start", "p_db_1"}}},
      {"stop: reverse order, each with its timeout",
       compose_stop,
       {},
       {{"stop", "-t", "10", "p_db_1"},
        {"stop", "-t", "60", "p_web_2"},
        {"stop", "-t", "10", "p_web_1"}}},
      {"restart of one service with --timeout",
       compose_restart,
       {{"services", List{"web"}}, {"timeout", 3}},
       {{"restart", "-t", "3", "p_web_2"}, {"restart", "-t", "3", "p_web_1"}}},
      {"pause: one call", compose_pause, {}, {{"pause", "p_web_1", "p_web_2", "p_db_1"}}},
      {"unpause of a selection",
       compose_unpause,
       {{"services", List{"db"}}},
       {{"unpause", "p_db_1"}}},
      {"kill with a signal",
       compose_kill,
       {{"services", List{"db"}}, {"signal", "HUP"}},
       {{"kill", "--signal", "HUP", "p_db_1"}}},
      {"kill --all wins over names",
       compose_kill,
       {{"services", List{"db"}}, {"all", true}},
       {{"kill", "p_web_1", "p_web_2", "p_db_1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.calls, Stack().handle(c.handler, c.args)) << c.row;
}

TEST_F(StackedStateHandlers, AnUnknownServiceEndsTheRunBeforeAnyCall) {
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(handle(compose_stop, {{"services", List{"web", "cache"}}}), ExitRequest);
  EXPECT_EQ("WARNING:zorvan-compose:missing services [cache]\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(m_engine->calls().empty());
}

TEST_F(StackedStateHandlers, WaitReplacesItselfWithTheEnginesWaitOnEveryContainer) {
  EXPECT_THROW(handle(compose_wait, {}), ExitRequest);
  EXPECT_EQ((Calls{{"wait", "--", "p_web_1", "p_web_2", "p_db_1"}}), m_engine->calls());
}

}  // namespace
}  // namespace zc
