/*
 * Covers the two steps by which a service gets its configs. config_mount resolves an entry against
 * the declared configs and the environment into a source path, a target, an optional text and a
 * mode. When there is a text, write_config_file puts it on disk at that source path, under
 * directories it creates itself. The tables compare mounts, warnings on stderr and error messages
 * in full, and the last test inspects real files and permissions.
 */
#include "translate/configs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// One declaration for each way a config can be given, followed by the malformed ones: empty names
// no source at all, and listed is a list where a mapping is needed.
const Map k_declared = {
    {"site", Map{{"file", "./nginx/site.conf"}}},
    {"inline", Map{{"content", "a = 1\n"}}},
    {"banner", Map{{"environment", "BANNER"}}},
    {"unset", Map{{"environment", "NOPE"}}},
    {"shared", Map{{"external", true}, {"name", "shared_conf"}}},
    {"empty", Map{}},
    {"listed", List{}},
};
// NOPE is present but null, and config_mount treats that as an unset variable and refuses the
// config that names it.
const Map k_environ = {{"BANNER", "hello"}, {"NOPE", Value()}};
const Map k_cnt = {{"_service", "web"}};

std::optional<ConfigMount> mount_of(const Value& entry) {
  return config_mount(k_declared, k_environ, "/p", "/run/c", k_cnt, entry);
}

TEST(ConfigMount, FilesAreMountedAndTextsWrittenFirst) {
  // A missing target falls back to the config's name and a relative one is placed under the root,
  // so site goes to /site and app.ini to /app.ini. Texts get a file under /run/c named after the
  // config and its mode in four octal digits: inline with 0440 becomes inline.0440. Two modes of
  // one config therefore have separate files. Content stays nullopt for a config that is already a
  // file.
  const struct {
    Value entry;
    const char* source;
    const char* target;
    std::optional<std::string> content;
    int mode;
  } cases[] = {
      {"site", "/p/nginx/site.conf", "/site", std::nullopt, 0444},
      {Map{{"source", "site"}, {"target", "/etc/nginx/conf.d/default.conf"}}, "/p/nginx/site.conf",
       "/etc/nginx/conf.d/default.conf", std::nullopt, 0444},
      {Map{{"source", "inline"}, {"target", "app.ini"}, {"mode", 0440}}, "/run/c/inline.0440",
       "/app.ini", "a = 1\n", 0440},
      {Map{{"source", "inline"}, {"mode", "0600"}}, "/run/c/inline.0600", "/inline", "a = 1\n",
       0600},
      {"banner", "/run/c/banner.0444", "/banner", "hello", 0444},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    std::optional<ConfigMount> m = mount_of(c.entry);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << text_form(c.entry);
    // ASSERT leaves the test when there is no mount, because the lines below dereference m.
    ASSERT_TRUE(m) << text_form(c.entry);
    EXPECT_EQ(c.source, m->source) << text_form(c.entry);
    EXPECT_EQ(c.target, m->target) << text_form(c.entry);
    EXPECT_EQ(c.content, m->content) << text_form(c.entry);
    EXPECT_EQ(c.mode, m->mode) << text_form(c.entry);
  }
}

TEST(ConfigMount, WhatCannotBeHonouredIsNamedOnce) {
  // An external config yields no mount, whereas an ignored uid, gid or mode still leaves the file
  // mounted. The whole captured text is compared, so a warning printed twice would fail.
  const struct {
    Value entry;
    bool mounted;
    const char* warning;
  } cases[] = {
      {"shared", false,
       "WARNING:zorvan-compose:WARNING: service [web]: config [shared] is external, which needs a "
       "cluster manager; it is not mounted\n"},
      {Map{{"source", "inline"}, {"uid", "101"}, {"gid", "101"}}, true,
       "WARNING:zorvan-compose:WARNING: service [web]: config [inline]: uid and gid cannot be set "
       "on a bind-mounted file; they are ignored\n"},
      {Map{{"source", "site"}, {"mode", 0400}}, true,
       "WARNING:zorvan-compose:WARNING: service [web]: config [site]: the mode of a config file is "
       "the file's own; mode is ignored\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    std::optional<ConfigMount> m = mount_of(c.entry);
    EXPECT_EQ(c.warning, ::testing::internal::GetCapturedStderr()) << text_form(c.entry);
    EXPECT_EQ(c.mounted, m.has_value()) << text_form(c.entry);
  }
}

TEST(ConfigMount, RefusesWhatItCannotMount) {
  // Numeric modes appear in decimal in the message, and text modes as written. Octal 04755 is
  // 4*512 + 7*64 + 5*8 + 5 = 2541, which is why that number is expected, while the text 1777 is
  // repeated unchanged.
  const struct {
    Value entry;
    const char* message;
  } cases[] = {
      {"nope", "ERROR: undeclared config: \"nope\", service: web"},
      {Map{{"target", "/x"}}, "ERROR: undeclared config: \"{'target': '/x'}\", service: web"},
      {"listed", "ERROR: config \"listed\" used by service \"web\" must be declared as a mapping"},
      {"empty",
       "ERROR: config \"empty\" used by service \"web\" needs file, content, environment or "
       "external"},
      {"unset", "ERROR: config \"unset\" used by service \"web\" names the unset variable NOPE"},
      {Map{{"source", "inline"}, {"mode", "rw"}},
       "service [web]: config [inline]: mode must be an octal file mode of at most 0777, not rw"},
      {Map{{"source", "inline"}, {"mode", 70000}},
       "service [web]: config [inline]: mode must be an octal file mode of at most 0777, not "
       "70000"},
      // Set-id and sticky bits would make the written file set-id.
      {Map{{"source", "inline"}, {"mode", 04755}},
       "service [web]: config [inline]: mode must be an octal file mode of at most 0777, not "
       "2541"},
      {Map{{"source", "inline"}, {"mode", "1777"}},
       "service [web]: config [inline]: mode must be an octal file mode of at most 0777, not "
       "1777"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { mount_of(c.entry); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << text_form(c.entry);
}

TEST(WriteConfigFile, WritesPrivateDirectoriesAndTheModeAskedFor) {
  char tmpl[] = "/tmp/zc-configs-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(tmpl));
  // None of these three levels exists below the new temporary directory, so the first write has to
  // create them.
  const std::string directory = std::string(tmpl) + "/zorvan-compose/proj/configs";
  ConfigMount m{directory + "/inline.0440", "/x", "a = 1\n", 0440};
  write_config_file(m, directory);
  m.content = "a = 2\n";
  // The first write left the file at 0440, without a write bit even for its owner, so replacing
  // the text must not depend on the old file being writable.
  write_config_file(m, directory);
  std::stringstream text;
  text << std::ifstream(m.source).rdbuf();
  EXPECT_EQ("a = 2\n", text.str());
  struct stat st;
  ASSERT_EQ(0, ::stat(m.source.c_str(), &st));
  // The mask removes the file type but keeps the set-id and sticky bits, so a stray one of those
  // would also fail the comparison.
  EXPECT_EQ(0440, st.st_mode & 07777);
  ASSERT_EQ(0, ::stat(directory.c_str(), &st));
  // Mode 0700 keeps other users out of the directory, whatever mode a config file inside it asks
  // for.
  EXPECT_EQ(0700, st.st_mode & 07777);

  // A link in place of a directory is refused rather than followed.
  const std::string other = std::string(tmpl) + "/other/zorvan-compose/proj/configs";
  ASSERT_EQ(0, ::mkdir((std::string(tmpl) + "/other").c_str(), 0700));
  // The link points back at tmpl, a real directory owned by this user. The refusal must therefore
  // come from the link itself and not from the owner or type of its target.
  ASSERT_EQ(0, ::symlink(tmpl, (std::string(tmpl) + "/other/zorvan-compose").c_str()));
  ConfigMount linked{other + "/inline.0444", "/x", "b\n", 0444};
  EXPECT_THAT(
      [&] { write_config_file(linked, other); },
      ThrowsMessage<RuntimeError>(StrEq("cannot use directory " + std::string(tmpl) +
                                        "/other/zorvan-compose: it is a link or not a directory "
                                        "of this user")));
  // rm removes a link without following it, so the link back to tmpl does not lead it round in a
  // circle.
  std::system(("rm -rf " + std::string(tmpl)).c_str());
}

}  // namespace
}  // namespace zc
