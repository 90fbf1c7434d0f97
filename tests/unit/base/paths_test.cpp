/*
 * Checks path handling at three levels: purely textual normalization, joining and home expansion,
 * and resolving links in a real directory tree. The home test changes HOME for the whole process
 * and puts it back at the end; the link test builds its tree under the temporary directory and
 * removes it.
 */
#include "base/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zc {
namespace {

TEST(Paths, NormalizesLexically) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"/srv/p/./data", "/srv/p/data"},
      {"/srv//p///x/", "/srv/p/x"},
      {"/srv/p/../q", "/srv/q"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"./a/./b", "a/b"},
      {"", "."},
      {"a/..", "."},
      {"//x", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normal, normalize_path(c.path)) << c.path;
}

TEST(Paths, JoinsAndExpandsHome) {
  EXPECT_EQ("/srv/p/x", join_path("/srv/p", "x"));
  EXPECT_EQ("/srv/p/x", join_path("/srv/p/", "x"));
  EXPECT_EQ("/abs", join_path("/srv/p", "/abs"));

  const char* saved = std::getenv("HOME");
  // Copied, because the setenv calls below may invalidate the string that getenv pointed to.
  std::string saved_home = saved ? saved : "";
  setenv("HOME", "/home/tester/", 1);
  EXPECT_EQ("/home/tester/conf", expand_user("~/conf"));
  EXPECT_EQ("/home/tester", expand_user("~"));
  EXPECT_EQ("./~x", expand_user("./~x"));
  EXPECT_EQ("~no-such-user-zc/x", expand_user("~no-such-user-zc/x"));
  // Only the first character is compared, since root's home directory depends on the machine.
  EXPECT_EQ("/", expand_user("~root").substr(0, 1));
  setenv("HOME", "/", 1);
  EXPECT_EQ("/conf", expand_user("~/conf"));
  if (saved)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(Paths, ResolvesLinksOfTheExistingPart) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("zc_paths_" + std::to_string(getpid()));
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // Canonical, as the temporary directory may itself be reached through a link.
  const std::string real = fs::canonical(dir / "real").string();
  EXPECT_EQ(real + "/missing/x", real_path((dir / "link/missing/./x").string()));
  EXPECT_EQ(real, real_path((dir / "link/").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zc
