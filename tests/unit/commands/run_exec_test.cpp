// run and exec against the scripted engine: the one-off container's call
// after its dependencies and its image, the exec call, and the engine's
// status as the command's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "commands/commands.h"
#include "commands/planned_stack.h"

namespace zc {
namespace {

using namespace zc::testing;

// web depends on db; every key that run overrides is set on web.
constexpr const char* k_stack =
    "services:\n"
    "  web:\n    image: nginx\n    depends_on: [db]\n    entrypoint: [env]\n    user: app\n"
    "    working_dir: /app\n    environment: {A: '1', B: '2'}\n    expose: ['90']\n"
    "    ports: ['8080:80']\n    restart: always\n    command: ['true']\n"
    "  db:\n    image: postgres\n";

// The one-off "run" of web, its temporary name written TMP.
struct OneOff {
  // The defaults describe a run without options, so a table row names only the members its options
  // change.
  bool rm = false;
  bool attached = true;
  Args env{"A=1", "B=2"};
  bool tty = true;
  bool restart = true;
  Args command{"true"};

  // Lists the arguments in the exact order expected. The stack is needed because the labels are
  // read from its planned record of proj_web_1. No port arguments appear although web declares
  // ports, as run drops them unless asked to keep them.
  Args call(const PlannedStack& stack) const {
    Args args{"run", "--name=TMP"};
    // The engine gets --rm only on an attached run; a detached one has -d in place of both --rm
    // and -i.
    if (attached) {
      if (rm) args.push_back("--rm");
      args.push_back("-i");
    } else {
      args.push_back("-d");
    }
    // The requirement on db stays even when no_deps keeps run from starting it.
    args.insert(args.end(), {"--pod=pod_proj", "--requires=proj_db_1"});
    for (auto& word : stack.labels("proj_web_1")) args.push_back(word);
    for (const auto& e : env) args.insert(args.end(), {"-e", e});
    args.insert(args.end(),
                {"--network=proj_default", "--network-alias=web", "-u", "app", "-w", "/app"});
    if (tty) args.push_back("--tty");
    if (restart) args.insert(args.end(), {"--restart", "always"});
    args.insert(args.end(), {"--entrypoint", "[\"env\"]", "nginx"});
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }
};

// The calls with the one-off's temporary name, checked, written TMP.
Calls with_tmp_name(Calls calls) {
  // The number differs between runs, so it is replaced before comparing. A name of another form is
  // left as it is and makes the comparison fail.
  static const std::regex tmp("^--name=proj_web_tmp(0|[1-9][0-9]*)$");
  for (auto& call : calls)
    if (call.size() > 1 && call[0] == "run" && std::regex_match(call[1], tmp))
      call[1] = "--name=TMP";
  return calls;
}

TEST(RunHandler, DependenciesComeUpDetachedThenTheOneOffRunsAttached) {
  PlannedStack stack(k_stack);
  // These two failures apply to one call each: the first probe of the pod and of the network finds
  // nothing and leads to a create, and later probes succeed.
  stack.engine().reply({"pod", "exists"}, E::exiting(1), 1);
  stack.engine().reply({"network", "exists"}, E::exiting(1), 1);
  // The one-off's name is its own; every other run succeeds.
  stack.engine().reply({"run", "--name=proj_db_1"}, {});
  stack.engine().reply({"run"}, E::exiting(7));
  testing::Outcome got =
      stack.handle(compose_run, {{"service", "web"}, {"cnt_command", List{"echo", "-n", "hello"}}});
  Args db_run{"run", "--name=proj_db_1", "-d", "--pod=pod_proj"};
  for (auto& word : stack.labels("proj_db_1")) db_run.push_back(word);
  db_run.insert(db_run.end(), {"--network=proj_default", "--network-alias=db", "postgres"});
  // The first two calls make the pod for the one-off. The listing up to db_run brings up db: the
  // pod is found, and the network is probed, created and probed again. The last probe is the
  // one-off's own, made just before it runs.
  EXPECT_EQ((Calls{k_pod_exists, k_pod_create, k_listing, k_pod_exists, k_net_exists, k_net_create,
                   k_net_exists, db_run, k_net_exists,
                   OneOff{.command = {"echo", "-n", "hello"}}.call(stack)}),
            with_tmp_name(got.calls));
  // The 7 comes from the one-off alone, since db's run was scripted to succeed.
  EXPECT_EQ(7, got.status);
}

TEST(RunHandler, EachOptionShapesTheOneOffCall) {
  const struct {
    const char* row;
    Options args;
    OneOff want;
  } cases[] = {
      {"defaults", {}, {}},
      {"-e merges over the environment",
       {{"env", List{"B=3", "C=4", "D"}}},
       {.env = {"A=1", "B=3", "C=4", "D"}}},
      {"-T: no tty", {{"T", true}}, {.tty = false}},
      {"--rm: removed after, so never restarted", {{"rm", true}}, {.rm = true, .restart = false}},
      {"-d: detached", {{"detach", true}}, {.attached = false}},
      {"-d --rm: detached, no restart, no --rm",
       {{"detach", true}, {"rm", true}},
       {.attached = false, .restart = false}},
  };
  for (const auto& c : cases) {
    // A new stack for each row starts with an engine that has no recorded calls.
    PlannedStack stack(k_stack);
    Options args = c.args;
    args.set("service", "web");
    // Without dependencies there is no listing and no run of db, which leaves two probes and the
    // one-off. Nothing is scripted, so both probes succeed and no create follows.
    args.set("no_deps", true);
    testing::Outcome got = stack.handle(compose_run, args);
    // web has no build section, so its image is not inspected before the run.
    EXPECT_EQ((Calls{k_pod_exists, k_net_exists, c.want.call(stack)}), with_tmp_name(got.calls))
        << c.row;
    EXPECT_EQ(0, got.status) << c.row;
  }
}

TEST(RunHandler, ServiceErrorsEndTheRunBeforeAnyCall) {
  const std::string yaml =
      std::string(k_stack) + "  idle:\n    image: busybox\n    deploy: {replicas: 0}\n";
  PlannedStack unknown(yaml);
  // An unknown service ends as a status with a warning, which handle returns as an Outcome. The
  // service without replicas below throws instead.
  Outcome got = unknown.handle(compose_run, {{"service", "nope"}});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("WARNING:zorvan-compose:missing services [nope]\n", got.err);
  EXPECT_EQ(Calls{}, got.calls);

  PlannedStack idle(yaml);
  EXPECT_THAT(
      [&] {
        idle.handle(compose_run, {{"service", "idle"}});
      },
      ::testing::ThrowsMessage<RuntimeError>(
          ::testing::StrEq("service idle has no container to run: its replicas are 0")));
  // handle threw, so there is no Outcome to read and the calls are taken from the engine itself.
  EXPECT_EQ(Calls{}, idle.engine().calls());
}

TEST(RunHandler, TheImageIsBuiltWhenMissingOrAskedFor) {
  const Args inspect{"inspect", "-t", "image", "-f", "{{.Id}}", "app_img"};
  const struct {
    const char* row;
    bool image_exists;
    Options args;
    bool builds;
  } cases[] = {
      {"missing image: built", false, {}, true},
      {"existing image: not built", true, {}, false},
      {"--build: built without asking", true, {{"build", true}}, true},
  };
  for (const auto& c : cases) {
    PlannedStack stack("services:\n  app:\n    image: app_img\n    build: ./ctx\n", false,
                       {{"ctx/Dockerfile", "FROM scratch\n"}});
    // Only an existing image gets an id as the reply. Without a scripted reply the inspect call
    // prints no id, and the image counts as missing.
    if (c.image_exists) stack.engine().reply(inspect, E::printing("sha256:1\n"));
    Options args = c.args;
    args.set("service", "app");
    testing::Outcome got = stack.handle(compose_run, args);
    // The expected calls depend on the row: the pod probe, the inspection unless --build was
    // given, the build if one is due, and the network probe. For a missing image that makes four
    // calls, for the other two rows three.
    Calls want{k_pod_exists};
    if (!opt_bool(c.args, "build")) want.push_back(inspect);
    if (c.builds)
      want.push_back(
          {"build", "-f", stack.dir() + "/ctx/Dockerfile", "-t", "app_img", stack.dir() + "/ctx"});
    want.push_back(k_net_exists);
    // Cuts off the calls after the network probe, whose arguments are not the subject here. The
    // minimum keeps resize from padding a list that is too short with empty calls.
    got.calls.resize(std::min(got.calls.size(), want.size()));
    EXPECT_EQ(want, got.calls) << c.row;
  }
}

TEST(ExecHandler, CallsTheEngineWithTheOptionsInOrderAndEndsWithItsStatus) {
  constexpr const char* stack_yaml =
      "services:\n  web:\n    image: nginx\n    deploy: {replicas: 2}\n"
      "    environment: {A: '1', B: null}\n";
  // Without an index the first replica is used, and index 2 selects proj_web_2. In the second row
  // A=2 replaces A=1 in place, B stays a bare name for its null value, and C is added after them.
  const struct {
    const char* row;
    Options args;
    Args call;
  } cases[] = {
      {"defaults", {}, {"--interactive", "--tty", "--env", "A=1", "--env", "B", "proj_web_1"}},
      {"every option",
       {{"index", 2},
        {"T", true},
        {"privileged", true},
        {"user", "0"},
        {"workdir", "/tmp"},
        {"env", List{"A=2", "C"}},
        {"detach", true}},
       {"--interactive", "--privileged", "--user", "0", "--workdir", "/tmp", "--env", "A=2",
        "--env", "B", "--env", "C", "proj_web_2"}},
  };
  for (const auto& c : cases) {
    PlannedStack stack(stack_yaml);
    stack.engine().reply({"exec"}, E::exiting(3));
    Options args = c.args;
    args.set("service", "web");
    args.set("cnt_command", List{"sh", "-c", "echo $A"});
    testing::Outcome got = stack.handle(compose_exec, args);
    Args want{"exec"};
    want.insert(want.end(), c.call.begin(), c.call.end());
    want.insert(want.end(), {"sh", "-c", "echo $A"});
    // One call in all: an index within the planned replicas needs no listing of the containers
    // first.
    EXPECT_EQ(Calls{want}, got.calls) << c.row;
    EXPECT_EQ(3, got.status) << c.row;
  }
}

TEST(ExecHandler, AnIndexOutsideTheReplicasIsRefusedAfterTheListingAtMost) {
  // The nearest values on either side of the valid range of 1 to 2. For 3 the engine is asked, but
  // no listing is scripted, so no such container is found and the same error follows.
  for (int index : {0, 3}) {
    PlannedStack stack("services:\n  web:\n    image: nginx\n    deploy: {replicas: 2}\n");
    EXPECT_THAT(
        [&] {
          stack.handle(compose_exec, {{"service", "web"}, {"index", index}});
        },
        ::testing::ThrowsMessage<RuntimeError>(::testing::StrEq(
            "service web has no container with index " + std::to_string(index) + " (it has 2)")));
    // Beyond the plan only the engine knows whether an earlier --scale made it.
    EXPECT_EQ(index > 0 ? Calls{k_listing} : Calls{}, stack.engine().calls());
  }
}

}  // namespace
}  // namespace zc
