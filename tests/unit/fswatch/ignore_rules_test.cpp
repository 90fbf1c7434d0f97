/*
 * Checks which paths a list of ignore patterns leaves out, which folders can be skipped whole, and
 * how a file's text becomes such a list. In the two tables each row builds its own IgnoreRules, so
 * no row depends on another. The other two tests query rules read from text and the ready-made set
 * that editor_noise() returns.
 */
#include "fswatch/ignore_rules.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(IgnoreRules, MatchesAsDockerignoreDoes) {
  const struct {
    std::vector<std::string> patterns;
    const char* path;
    bool is_dir;
    bool ignored;
  } cases[] = {
      {{"*.log"}, "a.log", false, true},
      {{"*.log"}, "sub/a.log", false, false},  // a pattern is anchored at the folder
      {{"**/*.log"}, "sub/deep/a.log", false, true},
      {{"**/*.log"}, "a.log", false, true},  // ** is also no folder at all
      {{"/build", "./dist"}, "build/x", false, true},
      {{"/build", "./dist"}, "dist", true, true},
      {{"node_modules"}, "node_modules/a/b.js", false, true},  // a folder takes its contents
      {{"node_modules/"}, "node_modules", false, false},       // a trailing / wants a folder
      {{"node_modules/"}, "node_modules", true, true},
      {{"node_modules/"}, "node_modules/x.js", false, true},
      {{"*.log", "!keep.log"}, "keep.log", false, false},
      {{"!keep.log", "*.log"}, "keep.log", false, true},  // the last match wins
      {{"a/**/z"}, "a/z", false, true},
      {{"a/**/z"}, "a/b/c/z", false, true},
      {{"a/**/z"}, "b/a/z", false, false},
      {{"file?.[ch]"}, "file1.c", false, true},
      {{"file?.[ch]"}, "file12.c", false, false},
      {{"# a comment", "", "  "}, "# a comment", false, false},
      {{"\\#x"}, "#x", false, true},
      {{"*"}, ".hidden", false, true},
      {{"a/../b"}, "b", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ignored, IgnoreRules(c.patterns).ignores(c.path, c.is_dir))
        << testing::PrintToString(c.patterns) << " " << c.path;
}

TEST(IgnoreRules, PrunesOnlyWhatNoExceptionTakesBack) {
  const struct {
    std::vector<std::string> patterns;
    const char* folder;
    bool pruned;
  } cases[] = {
      {{"node_modules/"}, "node_modules", true},
      {{"node_modules/", "!node_modules/keep/"}, "node_modules", false},
      {{"node_modules/", "!node_modules/keep/"}, "node_modules/other", true},
      {{"node_modules/", "!**/*.md"}, "node_modules", false},
      {{"src"}, "lib", false},  // not ignored at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.pruned, IgnoreRules(c.patterns).prunes(c.folder))
        << testing::PrintToString(c.patterns) << " " << c.folder;
}

TEST(IgnoreRules, ReadsTheLinesOfAFile) {
  // The order of the last two lines matters: !keep.tmp takes keep.tmp back only because it follows
  // *.tmp.
  IgnoreRules rules = IgnoreRules::from_text("# build output\r\nout/\n\n*.tmp\n!keep.tmp\n");
  EXPECT_TRUE(rules.ignores("out/a", false));
  EXPECT_TRUE(rules.ignores("x.tmp", false));
  EXPECT_FALSE(rules.ignores("keep.tmp", false));
  EXPECT_FALSE(rules.ignores("src/a.c", false));
}

TEST(EditorNoise, CoversVersionControlBackupsAndSwapFiles) {
  for (const char* path :
       {".git/HEAD", "sub/.git/objects/ab", "a.c~", "sub/.a.c.swp", ".b.swx", "sub/4913"})
    EXPECT_TRUE(editor_noise().ignores(path, false)) << path;
  // Near misses: a name must match whole, so 49130 is not taken for 4913, nor git for .git.
  for (const char* path : {"a.c", "git/x", "swp", "49130"})
    EXPECT_FALSE(editor_noise().ignores(path, false)) << path;
}

}  // namespace
}  // namespace zc
