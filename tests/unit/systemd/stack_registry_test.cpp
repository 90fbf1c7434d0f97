/*
 * Exercises the per-project environment files: how their text is built, where they live and how
 * they are written and listed. The first tests hand a Map or a project name to stack_env_text and
 * stack_env_path and compare the result or the exact error. The StackFiles tests then work in a
 * fresh temporary directory, writing with write_stack_env_file and reading back through
 * registered_projects.
 */
#include "systemd/stack_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(StackEnvText, WritesComposeAndZorvanEntriesInOrder) {
  Map environ;
  environ.set("PATH", "/usr/bin");
  environ.set("COMPOSE_PROJECT_DIR", "/srv/app");
  environ.set("ZORVAN_TOKEN", "a b='c'");
  // A prefix must start the name and match in upper case, so MY_COMPOSE_X and zorvan_lower are
  // left out. COMPOSE_UNSET holds a null Value and is dropped, while an empty string still gives
  // the line COMPOSE_EMPTY= with nothing after it.
  environ.set("MY_COMPOSE_X", "no");
  environ.set("COMPOSE_UNSET", Value());
  environ.set("COMPOSE_FILE", "compose.yaml");
  environ.set("zorvan_lower", "no");
  environ.set("COMPOSE_EMPTY", "");
  EXPECT_EQ(
      "COMPOSE_PROJECT_DIR=/srv/app\n"
      "ZORVAN_TOKEN=a b='c'\n"
      "COMPOSE_FILE=compose.yaml\n"
      "COMPOSE_EMPTY=\n",
      stack_env_text(environ));
}

TEST(StackEnvText, RefusesLineBreaksInValues) {
  // The format is one unquoted KEY=value per line, so the first value would otherwise read back as
  // a second entry that sets COMPOSE_PROJECT_DIR. A lone carriage return counts as a line break
  // too.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"ZORVAN_NOTE", "one\nCOMPOSE_PROJECT_DIR=/etc"}, {"COMPOSE_X", "a\r"}};
  for (const auto& c : cases) {
    Map environ;
    environ.set("COMPOSE_FILE", "compose.yaml");
    environ.set(c.name, c.value);
    EXPECT_THAT(
        [&] { stack_env_text(environ); },
        ThrowsMessage<RuntimeError>(StrEq(std::string("cannot register the stack: the value of ") +
                                          c.name + " holds a line break")))
        << c.name;
  }
}

TEST(StackEnvPath, KeepsTheFileInsideTheStacksDirectory) {
  EXPECT_EQ("/h/p/my-app.env", stack_env_path("/h/p", "my-app"));
  // Only the exact names . and .. are refused for their dots; ..x becomes the ordinary file name
  // ..x.env.
  EXPECT_EQ("/h/p/..x.env", stack_env_path("/h/p", "..x"));
  for (const char* name : {"", ".", "..", "../x", "a/b", "/abs"})
    EXPECT_THAT([&] { stack_env_path("/h/p", name); },
                ThrowsMessage<RuntimeError>(
                    StrEq(std::string("cannot register project [") + name +
                          "]: a project name must not be empty, \".\" or \"..\", nor hold \"/\"")))
        << name;
}

class StackFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zc-stacks-XXXXXX";
    m_root = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::string m_root;
};

TEST_F(StackFiles, WritesWholeFilesAndListsThem) {
  const std::string dir = m_root + "/a/b/projects";
  // A directory that does not exist yet counts as holding no projects and raises no error.
  EXPECT_TRUE(registered_projects(dir).empty());
  write_stack_env_file(dir, dir + "/web.env", "COMPOSE_FILE=x.yaml\nCOMPOSE_PROJECT_NAME=web\n");
  // Writing the same path again replaces the file: the earlier text was longer, so leftovers from
  // it would show in the comparison below.
  write_stack_env_file(dir, dir + "/web.env", "COMPOSE_FILE=y.yaml\n");
  write_stack_env_file(dir, dir + "/db.env", "");
  // A listed project needs a visible name and the .env suffix; these three have a leading dot,
  // another suffix and no suffix.
  for (const char* other : {"/.hidden.env", "/notes.txt", "/env"})
    std::ofstream(dir + other) << "x";
  std::ifstream in(dir + "/web.env");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("COMPOSE_FILE=y.yaml\n", text);
  auto names = registered_projects(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"db", "web"}), names);
}

TEST_F(StackFiles, NamesThePathItCannotCreate) {
  // A regular file stands where a parent directory is needed, so creation stops there and the
  // error names that component, not the full path.
  std::ofstream(m_root + "/file") << "x";
  const std::string dir = m_root + "/file/projects";
  EXPECT_THAT([&] { write_stack_env_file(dir, dir + "/p.env", ""); },
              ThrowsMessage<RuntimeError>(
                  StrEq("cannot create directory " + m_root + "/file: Not a directory")));
}

}  // namespace
}  // namespace zc
