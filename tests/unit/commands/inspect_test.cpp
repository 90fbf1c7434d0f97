// ps, logs, stats, images and port against the scripted engine: the exact
// engine calls, what the handler prints itself, and its status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/planned_stack.h"

namespace zc {
namespace {

using namespace zc::testing;

// Covers the port forms that the port rows rely on: a host port, an address with a port, udp, a
// range, a container port alone and an explicit tcp. With two replicas of db the project has three
// containers.
constexpr const char* k_stack =
    "services:\n"
    "  web:\n    image: localhost/web\n"
    "    ports: ['880:80', '127.0.0.1:881:81', '535:53/udp', '9000-9001:90-91', '82', "
    "'8443:443/tcp']\n"
    "  db:\n    image: postgres:16\n    deploy:\n      replicas: 2\n";

const Args k_ps{"ps", "-a", "--filter", "label=io.zorvan.compose.project=proj"};

// head is taken by value, so the shared k_ps is copied and stays unchanged.
Args with(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The container name stands in the format as literal text, so the engine prints it at the start of
// each row it returns.
Args images_call(const std::string& container, const std::string& image) {
  return {"images", "--format",
          "table " + container + " {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}", "-n", image};
}

TEST(InspectHandlers, CallsAndOutput) {
  // Naming db before web makes the containers follow that order. logs -l without services needs no
  // listing, while with services the names are still looked up and -l is kept. A tail of "all" and
  // an interval of 0 add no flag. For port the protocol defaults to tcp, and a port that is not
  // found prints nothing but still ends with status 0. images asks once per container, so the
  // image of db is asked for twice.
  const struct {
    const char* row;
    Handler handler;
    Options args;
    Calls calls;
    std::string out;
  } cases[] = {
      {"ps", compose_ps, {}, {k_ps}, ""},
      {"ps -q wins over a format",
       compose_ps,
       {{"quiet", true}, {"format", "json"}},
       {with(k_ps, {"--format", "{{.ID}}"})},
       ""},
      {"ps --format",
       compose_ps,
       {{"format", "{{.Names}} {{.Status}}"}},
       {with(k_ps, {"--format", "{{.Names}} {{.Status}}"})},
       ""},
      {"logs of every service",
       compose_logs,
       {},
       {k_listing, {"logs", "proj_web_1", "proj_db_1", "proj_db_2"}},
       ""},
      {"logs -l names no container", compose_logs, {{"latest", true}}, {{"logs", "-l"}}, ""},
      {"logs --tail all is the engine's default",
       compose_logs,
       {{"tail", "all"}, {"services", List{"db", "web"}}},
       {k_listing, {"logs", "proj_db_1", "proj_db_2", "proj_web_1"}},
       ""},
      {"logs with every option, in the engine's order",
       compose_logs,
       {{"until", "2h"},
        {"timestamps", true},
        {"tail", "5"},
        {"since", "1h"},
        {"names", true},
        {"latest", true},
        {"follow", true},
        {"services", List{"web"}}},
       {k_listing,
        {"logs", "-f", "-l", "-n", "--since", "1h", "--tail", "5", "-t", "--until", "2h",
         "proj_web_1"}},
       ""},
      {"stats of every service",
       compose_stats,
       {},
       {k_listing, {"stats", "proj_web_1", "proj_db_1", "proj_db_2"}},
       ""},
      {"stats -i 0 is the engine's default",
       compose_stats,
       {{"interval", 0}, {"services", List{"web"}}},
       {k_listing, {"stats", "proj_web_1"}},
       ""},
      {"stats with every option",
       compose_stats,
       {{"services", List{"db"}},
        {"no_stream", true},
        {"format", "{{.Name}}"},
        {"no_reset", true},
        {"interval", 2}},
       {k_listing,
        {"stats", "--interval", "2", "--format", "{{.Name}}", "--no-reset", "--no-stream",
         "proj_db_1", "proj_db_2"}},
       ""},
      {"port: no engine call",
       compose_port,
       {{"service", "web"}, {"private_port", 443}},
       {},
       "8443\n"},
      {"port of udp",
       compose_port,
       {{"service", "web"}, {"private_port", 53}, {"protocol", "udp"}},
       {},
       "535\n"},
      {"port not published for tcp",
       compose_port,
       {{"service", "web"}, {"private_port", 53}},
       {},
       ""},
      {"port of a range is not looked up",
       compose_port,
       {{"service", "web"}, {"private_port", 90}},
       {},
       ""},
      {"images -q: one call per container",
       compose_images,
       {{"quiet", true}},
       {{"images", "--quiet", "localhost/web"},
        {"images", "--quiet", "postgres:16"},
        {"images", "--quiet", "postgres:16"}},
       "0123456789ab\nba9876543210\nba9876543210\n"},
  };
  for (const auto& c : cases) {
    // A new stack for each row keeps the recorded calls of one row out of the next.
    PlannedStack stack(k_stack);
    // These replies matter to the images rows alone; the other handlers do not make such calls.
    stack.engine().reply({"images", "--quiet", "localhost/web"}, E::printing("0123456789ab\n"));
    stack.engine().reply({"images", "--quiet", "postgres:16"}, E::printing("ba9876543210\n"));
    testing::Outcome got = stack.handle(c.handler, c.args);
    EXPECT_EQ(c.calls, got.calls) << c.row;
    EXPECT_EQ(c.out, got.out) << c.row;
    EXPECT_EQ(0, got.status) << c.row;
    // A warning would show up here, so the rows also check that the handlers stay quiet.
    EXPECT_EQ("", got.err) << c.row;
  }
}

TEST(InspectHandlers, ImagesTableLinesUpTheEnginesRowsUnderOneHeader) {
  PlannedStack stack(k_stack);
  // The reply is keyed on the first words of the call, leaving out -n and the image, so the
  // container name inside the format tells the calls apart.
  stack.engine().reply(
      {"images", "--format", "table proj_web_1 {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}"},
      E::printing("proj_web_1 localhost/web latest 0123456789ab 5.2 MB\n"));
  // The engine knows no image of db's second container.
  stack.engine().reply(
      {"images", "--format", "table proj_db_1 {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}"},
      E::printing("proj_db_1 postgres 16 ba9876543210 412 MB\n"));
  testing::Outcome got = stack.handle(compose_images, {});
  // The second container of db is asked for as well, although its answer adds no row.
  EXPECT_EQ(
      (Calls{images_call("proj_web_1", "localhost/web"), images_call("proj_db_1", "postgres:16"),
             images_call("proj_db_2", "postgres:16")}),
      got.calls);
  // The header is the handler's own and is printed once, above the rows of all the calls. The
  // column widths come from header and rows together: "proj_web_1" is one character longer than
  // "CONTAINER", so the header gets a space.
  EXPECT_EQ(
      "CONTAINER \tREPOSITORY   \tTAG   \tIMAGE ID    \tSIZE\n"
      "proj_web_1\tlocalhost/web\tlatest\t0123456789ab\t5.2 MB\n"
      "proj_db_1 \tpostgres     \t16    \tba9876543210\t412 MB\n",
      got.out);
}

TEST(InspectHandlers, AFailingImagesCallEndsTheCommandWithTheEnginesError) {
  PlannedStack stack(k_stack);
  // The short key matches each images call, whichever image it names.
  stack.engine().reply({"images"}, E::exiting(125, "Error: boom\n"));
  EXPECT_THROW(stack.handle(compose_images, {{"quiet", true}}), EngineProcessError);
  // Three containers would need three calls; the first failure stops the rest.
  EXPECT_EQ((Calls{{"images", "--quiet", "localhost/web"}}), stack.engine().calls());
}

// The names are checked before the containers are listed, so even the listing call is missing. In
// the first row web exists and must not be named in the warning.
TEST(InspectHandlers, UnknownServicesEndTheRunBeforeAnyCall) {
  const struct {
    Handler handler;
    Options args;
  } cases[] = {
      {compose_logs, {{"services", List{"web", "nope"}}}},
      {compose_stats, {{"services", List{"nope"}}}},
      {compose_port, {{"service", "nope"}, {"private_port", 80}}},
  };
  for (const auto& c : cases) {
    PlannedStack stack(k_stack);
    testing::Outcome got = stack.handle(c.handler, c.args);
    // The message is logged as a warning, yet the command reports failure.
    EXPECT_EQ(1, got.status);
    EXPECT_EQ("WARNING:zorvan-compose:missing services [nope]\n", got.err);
    EXPECT_EQ(Calls{}, got.calls);
  }
}

// An interrupt is the usual way to leave a stream that has no end, so it counts as success and not
// as an engine error.
TEST(InspectHandlers, CtrlCEndsAStreamingStatsQuietly) {
  PlannedStack stack(k_stack);
  stack.engine().reply({"stats"}, E::interrupted());
  testing::Outcome got = stack.handle(compose_stats, {});
  EXPECT_EQ((Calls{k_listing, {"stats", "proj_web_1", "proj_db_1", "proj_db_2"}}), got.calls);
  EXPECT_EQ(0, got.status);
  // Both streams are joined so that one check covers them.
  EXPECT_EQ("", got.out + got.err);
}

}  // namespace
}  // namespace zc
