/*
 * Checks the text of a progress drawing, which is built from a list of objects, a layout and the
 * current time. The tests fill ShownObject values by hand, pass them to progress_lines and compare
 * the returned lines, the first of which is the count header. Time and screen size are plain
 * arguments, so no clock or terminal takes part. The last test covers the helpers that count and
 * cut by columns.
 */
#include "cli/progress_display.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// Without ended an object's time runs on to the moment of the drawing. detail comes last here,
// unlike in the struct, so that calls can leave it out.
ShownObject object(ObjectKind kind, std::string name, ObjectState state, double started,
                   std::optional<double> ended = {}, std::string detail = {}) {
  return {kind, std::move(name), state, std::move(detail), started, ended, {}};
}

TEST(ProgressLines, CountsWhatIsDoneAndPutsTheTimeAtTheRightEdge) {
  const std::vector<ShownObject> objects{
      object(ObjectKind::network, "proj_default", ObjectState::created, 0, 0.25),
      object(ObjectKind::container, "proj_db_1", ObjectState::started, 0.5, 2.0),
      object(ObjectKind::container, "proj_api_1", ObjectState::waiting, 1.0, {},
             "for db (service_healthy)"),
      object(ObjectKind::container, "proj_web_1", ObjectState::error, 1.0, 1.5, "exit status 125"),
  };
  Layout layout{.width = 60, .rows = 24};
  // Now is 4.0, so the container waiting since 1.0 shows 3.0s, while finished ones show ended
  // minus started. Waiting and failed objects do not count as done, hence 2/4.
  const auto lines = progress_lines(objects, layout, 4.0);
  const std::vector<std::string> expected{
      "[+] Running 2/4",
      " \u2714 Network proj_default  Created                       0.2s",
      " \u2714 Container proj_db_1  Started                        1.5s",
      " \u280b Container proj_api_1  Waiting for db (service_healt 3.0s",
      " \u2718 Container proj_web_1  Error exit status 125         0.5s",
  };
  EXPECT_EQ(expected, lines);
  // The limit is width - 1, so 60 gives 59.
  for (const auto& line : lines) EXPECT_LE(text_columns(line), 59u) << line;
}

TEST(ProgressLines, NoLineReachesTheLastColumnOfANarrowTerminal) {
  std::vector<ShownObject> objects{
      object(ObjectKind::container, "proj_a_very_long_service_name_1", ObjectState::started, 0, 1),
  };
  objects[0].messages = {"Error: something long went wrong with this container"};
  // Width 1 leaves no usable column, so its lines must take up none.
  for (size_t width : {1u, 2u, 10u, 20u, 33u}) {
    Layout layout{.width = width, .rows = 24};
    for (const auto& line : progress_lines(objects, layout, 1.0))
      EXPECT_LT(text_columns(line), std::max<size_t>(width, 1)) << width << ": " << line;
  }
  // The last drawing keeps the engine's words whole: nothing is redrawn over it.
  Layout last{.width = 20, .rows = 24, .final = true};
  EXPECT_EQ("   Error: something long went wrong with this container",
            progress_lines(objects, last, 1.0).back());
}

TEST(ProgressLines, ALiveDrawingFitsTheScreenWithTheNewestObjects) {
  std::vector<ShownObject> objects;
  for (int i = 0; i < 30; ++i)
    objects.push_back(object(ObjectKind::container, std::string("c").append(std::to_string(i)),
                             ObjectState::creating, 0));
  Layout live{.width = 40, .rows = 10};
  auto lines = progress_lines(objects, live, 1.0);
  // Ten rows allow nine lines: the header and the eight newest of 30 objects, c22 to c29.
  ASSERT_EQ(9u, lines.size());
  EXPECT_EQ("[+] Running 0/30", lines[0]);
  EXPECT_NE(std::string::npos, lines[1].find("c22"));
  EXPECT_NE(std::string::npos, lines[8].find("c29"));
  // A final drawing has no row limit: 30 objects plus the header.
  live.final = true;
  EXPECT_EQ(31u, progress_lines(objects, live, 1.0).size());
}

TEST(ProgressLines, ADryRunSaysSoOnEachObject) {
  const std::vector<ShownObject> objects{
      object(ObjectKind::pod, "pod_proj", ObjectState::created, 0, 0)};
  Layout layout{.width = 50, .rows = 24, .dry_run = true};
  EXPECT_EQ(" \u2714 Pod pod_proj  Created (dry run)           0.0s",
            progress_lines(objects, layout, 0)[1]);
}

// The check mark is three bytes in UTF-8 but one column, so counting bytes would cut it apart.
TEST(FitColumns, CutsWholeCharacters) {
  EXPECT_EQ(" \u2714 a", fit_columns(" \u2714 abc", 4));
  EXPECT_EQ(" \u2714", fit_columns(" \u2714 abc", 2));
  EXPECT_EQ("", fit_columns("abc", 0));
  EXPECT_EQ(5u, text_columns(" \u2714 ab"));
}

}  // namespace
}  // namespace zc
