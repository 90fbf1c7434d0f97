/*
 * Runs TreeWatcher against real files in a temporary folder of each test's own. A test adds roots,
 * changes files through write() or std::filesystem, and then lets collect() await changes() on an
 * event loop until the expected paths have come. Results are compared as sets, since neither the
 * order of reports nor their grouping into batches is fixed.
 */
#include "fswatch/tree_watcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "../async/on_loop.h"

namespace zc {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class TreeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zc-tree-watcher-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    m_dir = tmpl;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string path(const std::string& rel) const { return m_dir + "/" + rel; }
  // Creates missing parent folders and truncates a file that exists, so calling it again on the
  // same path is a change too.
  void write(const std::string& rel) {
    fs::create_directories(fs::path(path(rel)).parent_path());
    int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, ::write(fd, "x", 1));
    ::close(fd);
  }

  // Gathers changes until `expected` have all been seen; each was seen once.
  std::set<std::string> collect(TreeWatcher& watcher, const std::set<std::string>& expected) {
    std::set<std::string> seen;
    testing::run_on_loop([&]() -> async::Task<void> {
      // Paths beyond the expected ones stay in the set, so a test that compares all of it also
      // notices reports that should not have come.
      while (!std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()))
        for (auto& p : co_await watcher.changes()) seen.insert(p);
    });
    return seen;
  }

  std::string m_dir;
};

TEST_F(TreeWatcherTest, SeesChangesAllTheWayDownAndInNewFolders) {
  write("root/a/b/old.txt");
  TreeWatcher watcher;
  watcher.add_root(path("root"), {});
  write("root/a/b/new.txt");
  write("root/top.txt");
  fs::create_directories(path("root/made/deeper"));
  // The new folder's own folder may be seen too, as it may come after the watch.
  std::set<std::string> seen =
      collect(watcher, {path("root/a/b/new.txt"), path("root/made"), path("root/top.txt")});
  seen.erase(path("root/made/deeper"));
  EXPECT_EQ(
      (std::set<std::string>{path("root/a/b/new.txt"), path("root/made"), path("root/top.txt")}),
      seen);
  // A folder that appeared is watched, and what was made in it before.
  write("root/made/deeper/late.txt");
  EXPECT_EQ(std::set<std::string>{path("root/made/deeper/late.txt")},
            collect(watcher, {path("root/made/deeper/late.txt")}));
}

TEST_F(TreeWatcherTest, LeavesOutWhatIsPrunedAndWhatLiesBesideTheRoot) {
  write("root/node_modules/a.js");
  TreeWatcher watcher;
  watcher.add_root(path("root"),
                   [](const std::string& folder) { return folder.ends_with("/node_modules"); });
  // The two files that must stay unseen are written before kept.txt, whose report ends collect(),
  // so a wrong report of them can still land in the compared set.
  write("root/node_modules/b.js");
  write("beside.txt");
  write("root/kept.txt");
  EXPECT_EQ(std::set<std::string>{path("root/kept.txt")},
            collect(watcher, {path("root/kept.txt")}));
}

TEST_F(TreeWatcherTest, FollowsTheRootThroughRemovalAndComingBack) {
  write("root/a.txt");
  TreeWatcher watcher;
  watcher.add_root(path("root"), {});
  fs::remove_all(path("root"));
  EXPECT_TRUE(collect(watcher, {path("root")}).contains(path("root")));
  fs::create_directories(path("root/sub"));
  // Waits for the root's return before writing below it: b.txt is reported under its own path only
  // if sub is watched by then.
  collect(watcher, {path("root")});
  write("root/sub/b.txt");
  EXPECT_TRUE(collect(watcher, {path("root/sub/b.txt")}).contains(path("root/sub/b.txt")));
}

TEST_F(TreeWatcherTest, WatchesARootThatIsMissingAtFirstOrAFile) {
  write("package.json");
  TreeWatcher watcher;
  // Neither later/src nor its parent exists yet, while the second root is a file and is reported
  // under its own path.
  watcher.add_root(path("later/src"), {});
  watcher.add_root(path("package.json"), {});
  write("package.json");
  EXPECT_EQ(std::set<std::string>{path("package.json")}, collect(watcher, {path("package.json")}));
  write("later/src/a.txt");
  collect(watcher, {path("later/src")});
  write("later/src/b.txt");
  EXPECT_TRUE(collect(watcher, {path("later/src/b.txt")}).contains(path("later/src/b.txt")));
}

TEST(WatchLimitMessage, NamesTheLimitAndHowToRaiseIt) {
  // The advice doubles the known limit, 8192 to 16384; with -1 for an unknown limit it falls back
  // to 524288.
  EXPECT_EQ(
      "cannot watch /src/a: the kernel's limit of 8192 inotify watches per user is reached "
      "(fs.inotify.max_user_watches); raise it with: sysctl fs.inotify.max_user_watches=16384",
      watch_limit_message("/src/a", 8192));
  EXPECT_THAT(watch_limit_message("/x", -1), HasSubstr("max_user_watches=524288"));
}

}  // namespace
}  // namespace zc
