// build against the scripted engine: the build call of a build section, the
// build-file search, the existing-image check and the status of many builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/planned_stack.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace zc::testing;

// The whole argument list is compared, so a moved or extra flag fails the test. The service's
// environment must not turn into build arguments.
TEST(BuildHandler, EveryKeyOfTheBuildSectionInTheEnginesOrder) {
  PlannedStack stack(
      "services:\n"
      "  app:\n"
      "    image: example/app\n"
      "    build:\n"
      "      context: ./app\n"
      "      dockerfile: Containerfile.dev\n"
      "      tags: ['app:dev', 'registry.example/app:1']\n"
      "      additional_contexts: {assets: ./assets}\n"
      "      target: runtime\n"
      "      secrets: [token]\n"
      "      ulimits: {nofile: {soft: 1024, hard: 2048}}\n"
      "      args: {VERSION: '1.2', DEBUG: null}\n"
      "    environment: {MODE: prod}\n"
      "secrets:\n"
      "  token:\n"
      "    file: ./token.txt\n",
      false, {{"app/Containerfile.dev", "FROM scratch\n"}, {"token.txt", "s3cret\n"}});
  // pull and pull_always are both set, yet the expected call holds just --pull-always, as the
  // stronger one replaces the other.
  testing::Outcome got = stack.handle(
      compose_build,
      {{"pull", true}, {"pull_always", true}, {"no_cache", true}, {"build_arg", List{"X=1"}}});
  // The stack's directory differs from the literal YAML, so expected paths are put together from
  // it.
  const std::string p = stack.dir();
  // The image name is tagged first and the section's own tags follow the secret. The build file,
  // the secret's source and the context are resolved against the project directory, while the
  // additional context keeps its ./assets as written. DEBUG has a null value and is passed as a
  // bare name without "=". The command line's X=1 comes after the section's arguments, and the
  // context closes the call.
  EXPECT_EQ((Calls{{"build",
                    "-f",
                    p + "/app/Containerfile.dev",
                    "-t",
                    "example/app",
                    "--secret",
                    "id=token,src=" + p + "/token.txt",
                    "-t",
                    "app:dev",
                    "-t",
                    "registry.example/app:1",
                    "--build-context=assets=./assets",
                    "--target",
                    "runtime",
                    "--ulimit",
                    "nofile=1024:2048",
                    "--no-cache",
                    "--pull-always",
                    "--build-arg",
                    "VERSION=1.2",
                    "--build-arg",
                    "DEBUG",
                    "--build-arg",
                    "X=1",
                    p + "/app"}}),
            got.calls);
  EXPECT_EQ(0, got.status);
}

// With if_not_exists the handler asks the engine for the image's id first, and a non-empty answer
// is what prevents the build. Both an empty answer and a failing inspect lead to a build.
TEST(BuildHandler, BuildFileSearchAndTheExistingImageCheck) {
  // The exact call expected for the check; it also serves as the key of the scripted reply below.
  const Args inspect{"inspect", "-t", "image", "-f", "{{.Id}}", "app_img"};
  const struct {
    const char* row;
    std::vector<std::pair<std::string, std::string>> files;
    Options args;
    testing::ScriptedEngine::Reply inspected;
    bool builds;
    const char* file;
  } cases[] = {
      // The section names "Dockerfile" once loaded, so no other file is looked for.
      {"no check asked: built at once",
       {{"ctx/Dockerfile", ""}, {"ctx/containerfile", ""}},
       {},
       {},
       true,
       "Dockerfile"},
      {"if_not_exists, image there: no build",
       {{"ctx/Dockerfile", ""}},
       {{"if_not_exists", true}},
       E::printing("sha256:1\n"),
       false,
       ""},
      {"if_not_exists, empty answer: built",
       {{"ctx/Dockerfile", ""}},
       {{"if_not_exists", true}},
       {},
       true,
       "Dockerfile"},
      {"if_not_exists, inspect fails: built",
       {{"ctx/Dockerfile", ""}},
       {{"if_not_exists", true}},
       E::exiting(125, "Error: no such image\n"),
       true,
       "Dockerfile"},
  };
  for (const auto& c : cases) {
    PlannedStack stack("services:\n  app:\n    image: app_img\n    build: ./ctx\n", false, c.files);
    // Scripted for each row, also for the one that must not ask; there a stray inspect would show
    // up in the recorded calls.
    stack.engine().reply(inspect, c.inspected);
    testing::Outcome got = stack.handle(compose_build, c.args);
    // The expected calls are put together in the order they must happen: the check if it was asked
    // for, then the build if one is due.
    Calls want;
    if (opt_bool(c.args, "if_not_exists")) want.push_back(inspect);
    if (c.builds)
      want.push_back(
          {"build", "-f", stack.dir() + "/ctx/" + c.file, "-t", "app_img", stack.dir() + "/ctx"});
    EXPECT_EQ(want, got.calls) << c.row;
    EXPECT_EQ(0, got.status) << c.row;
  }
}

// Errors in the plan must surface as exceptions while the engine is still untouched. The message
// names the context directory, not the build file that was asked for: the row with Custom still
// reads "Dockerfile not found".
TEST(BuildHandler, ErrorsNameTheContextOrTheServiceBeforeAnyBuild) {
  const struct {
    const char* row;
    const char* yaml;
    Options args;
    std::string message;
  } cases[] = {
      {"no build file",
       "services:\n  app:\n    build: ./empty\n",
       {},
       "Dockerfile not found in DIR/empty"},
      {"named file missing",
       "services:\n  app:\n    build: {context: ./empty, dockerfile: Custom}\n",
       {},
       "Dockerfile not found in DIR/empty"},
      {"selected service without replicas",
       "services:\n  none:\n    image: n\n    build: ./empty\n    deploy: {replicas: 0}\n",
       {{"services", List{"none"}}},
       "service none has no containers to build"},
  };
  for (const auto& c : cases) {
    // The .keep file makes the directory exist without a build file in it, so the search fails
    // rather than the directory.
    PlannedStack stack(c.yaml, false, {{"empty/.keep", ""}});
    std::string message = c.message;
    // The directory is known only once the stack exists, so the table holds DIR as a mark to be
    // replaced here. The message about replicas has no such mark and stays as it is.
    if (message.find("DIR") != std::string::npos)
      message.replace(message.find("DIR"), 3, stack.dir());
    EXPECT_THAT([&] { stack.handle(compose_build, c.args); },
                ThrowsMessage<RuntimeError>(StrEq(message)))
        << c.row;
    // The call threw, so there is no outcome to read; the record is taken from the engine itself.
    EXPECT_EQ(Calls{}, stack.engine().calls()) << c.row;
  }
}

// Both builds run at the same time and the semaphore fixes which one ends first. With exits 3 for
// a and 4 for b, b ends first and the status is 4; with 3 and 0, the success of b is passed over
// and the status is 3.
TEST(BuildHandler, StatusIsThatOfTheFirstBuildToFailInCompletionOrder) {
  const struct {
    const char* row;
    int a;  // a's build ends after b's
    int b;
    int status;
  } cases[] = {
      {"earlier failure wins", 3, 4, 4},
      {"a later failure counts when the earlier build succeeded", 3, 0, 3},
      {"all succeed", 0, 0, 0},
  };
  for (const auto& c : cases) {
    PlannedStack stack(
        "services:\n  a:\n    image: a_img\n    build: ./ctx\n"
        "  b:\n    image: b_img\n    build: ./ctx\n",
        false, {{"ctx/Dockerfile", ""}});
    // It starts at zero, so a's reply is held back until b's opens it. A new one for each row
    // keeps a permit from carrying over.
    auto b_done = std::make_shared<async::Semaphore>(0);
    stack.engine().reply({"build", "-f", stack.dir() + "/ctx/Dockerfile", "-t", "a_img"},
                         E::gated(b_done, E::exiting(c.a)));
    stack.engine().reply({"build", "-f", stack.dir() + "/ctx/Dockerfile", "-t", "b_img"},
                         E::opening(b_done, E::exiting(c.b)));
    // Running the builds strictly one after the other, a first, would leave a waiting for a b that
    // had not started.
    testing::Outcome got = stack.handle(compose_build, {});
    // Both builds must have been called, whichever of them fails.
    EXPECT_EQ(2u, got.calls.size()) << c.row;
    EXPECT_EQ(c.status, got.status) << c.row;
  }
}

}  // namespace
}  // namespace zc
