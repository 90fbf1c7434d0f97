/*
 * Feeds tab-separated container lines to parse_project_listing and compares the rows they fold
 * into, then renders rows with project_listing_text as a table, as bare names and as JSON. The two
 * functions are tested apart with literal data, and the last test chains them to show that control
 * bytes of a label reach the output only as visible escapes.
 */
#include "commands/ls.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(ProjectListing, TalliesStatesAndFilesPerProject) {
  // The line with an empty project and the one without tabs are dropped, so seven lines give two
  // projects, which come out by name although web is read first.
  const std::string text =
      "web\t/srv/web\tcompose.yaml,extra.yaml\tUp 3 minutes\n"
      "web\t/srv/web\tcompose.yaml,extra.yaml\tExited (0) 2 seconds ago\n"
      "web\t/srv/web\tcompose.yaml,extra.yaml\tUp 1 second\n"
      "\t/x\ta.yaml\tUp\n"
      "api\t/srv/api\t/etc/api/compose.yaml\tCreated\n"
      "api\t/srv/other\tcompose.yaml\tPaused\n"
      "broken line without tabs\n";
  const std::vector<ListedProject> projects = parse_project_listing(text);
  ASSERT_EQ(2u, projects.size());
  EXPECT_EQ("api", projects[0].name);
  // The tally does not follow the order of the lines: Created is read before Paused.
  EXPECT_EQ("paused(1), created(1)", projects[0].status);
  // A relative file is joined to the directory of its own line, an absolute one is kept, and web's
  // three equal pairs are listed once.
  EXPECT_EQ("/etc/api/compose.yaml,/srv/other/compose.yaml", projects[0].config_files);
  // A paused container is enough to count as running: api has no Up line.
  EXPECT_TRUE(projects[0].running);
  EXPECT_EQ("web", projects[1].name);
  EXPECT_EQ("running(2), exited(1)", projects[1].status);
  EXPECT_EQ("/srv/web/compose.yaml,/srv/web/extra.yaml", projects[1].config_files);
}

TEST(ProjectListing, TableNamesAndJson) {
  const std::vector<ListedProject> projects{
      {"a", "exited(1)", "/p/a.yaml", false},
      {"longer-name", "running(1)", "/p/\"q\".yaml", true},
  };
  EXPECT_EQ(
      "NAME          STATUS       CONFIG FILES\n"
      "a             exited(1)    /p/a.yaml\n"
      "longer-name   running(1)   /p/\"q\".yaml\n",
      project_listing_text(projects, {}));
  EXPECT_EQ("a\nlonger-name\n", project_listing_text(projects, {.quiet = true}));
  EXPECT_EQ(
      "[{\"Name\":\"a\",\"Status\":\"exited(1)\",\"ConfigFiles\":\"/p/a.yaml\"},"
      "{\"Name\":\"longer-name\",\"Status\":\"running(1)\",\"ConfigFiles\":\"/p/"
      "\\\"q\\\".yaml\"}]\n",
      project_listing_text(projects, {.json = true}));
}

// Labels are anyone's to set: what they hold must not act on the terminal.
TEST(ProjectListing, ControlCharactersOfLabelsAreShownEscaped) {
  const std::vector<ListedProject> projects =
      parse_project_listing("x\x1b[2J\t/srv\ta\x1b]0;t\x07.yaml\tUp\n");
  ASSERT_EQ(1u, projects.size());
  // The width is taken from the escaped text: its 8 characters and a gap of 3 pad NAME to 11.
  EXPECT_EQ(
      "NAME       STATUS       CONFIG FILES\n"
      "x\\x1b[2J   running(1)   /srv/a\\x1b]0;t\\x07.yaml\n",
      project_listing_text(projects, {}));
  EXPECT_EQ("x\\x1b[2J\n", project_listing_text(projects, {.quiet = true}));
}

}  // namespace
}  // namespace zc
