/*
 * Checks writing files through a Folder, whose origin decides what is trusted on the way. A folder
 * made by the tool has links in it replaced, a path the user names has its link followed, and
 * private_below turns down a link or another user's directory at each component. Regular files are
 * replaced whole, while devices and fifos are written in place. The tests work in a fresh
 * temporary directory and look at what is left on disk: text, mode, kind of entry, and a listing
 * that would show a forgotten temporary file.
 */
#include "base/folder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zc-folder-XXXXXX").string();
    m_dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // Follows links, and a file that cannot be opened reads as empty text, just like an empty one.
  std::string text_of(const std::string& name) const {
    std::stringstream s;
    s << std::ifstream(path(name)).rdbuf();
    return s.str();
  }
  // Without a name it lists the test directory itself. The iterator gives no fixed order, so the
  // names are sorted to make them comparable.
  std::vector<std::string> entries(const std::string& name = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(name.empty() ? m_dir : path(name)))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string m_dir;
};

TEST_F(FolderTest, ReplacesARegularFileWholeWithTheModeAskedFor) {
  // The old text is longer on purpose: overwriting in place without truncating would leave its
  // tail behind "new".
  std::ofstream(path("f")) << "old text, longer than the new one\n";
  Folder folder = Folder::named(m_dir);
  write_file(folder, "f", "new\n", 0640);
  EXPECT_EQ("new\n", text_of("f"));
  struct stat st;
  ASSERT_EQ(0, ::stat(path("f").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  // The text may come in pieces; no temporary file stays behind.
  write_file(
      folder, "g",
      [](const TextSink& put) {
        put("a");
        put("b\n");
      },
      0600);
  EXPECT_EQ("ab\n", text_of("g"));
  EXPECT_EQ((std::vector<std::string>{"f", "g"}), entries());
}

// The writer's own exception reaches the caller. "half" has been handed over by then, so the old
// text survives only if pieces do not go straight into "f".
TEST_F(FolderTest, ATextThatFailsHalfWayKeepsTheOldFile) {
  std::ofstream(path("f")) << "old\n";
  Folder folder = Folder::named(m_dir);
  EXPECT_THROW(write_file(
                   folder, "f",
                   [](const TextSink& put) {
                     put("half");
                     throw ValueError("no more");
                   },
                   0600),
               ValueError);
  EXPECT_EQ("old\n", text_of("f"));
  EXPECT_EQ((std::vector<std::string>{"f"}), entries());
}

TEST_F(FolderTest, NamesThatLeaveTheFolderAreRefused) {
  // The folder sits one level down so that a name such as "../out" would land in the test
  // directory, where the first listing below would show it.
  ASSERT_EQ(0, ::mkdir(path("in").c_str(), 0700));
  Folder folder = Folder::named(path("in"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"..", "Invalid argument"},  {".", "Invalid argument"}, {"../out", "Invalid argument"},
      {"a/b", "Invalid argument"}, {"", "Is a directory"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { write_file(folder, c.name, "x", 0600); },
                ThrowsMessage<RuntimeError>(
                    StrEq("cannot write " + path("in") + "/" + c.name + ": " + c.reason)))
        << c.name;
  EXPECT_EQ((std::vector<std::string>{"in"}), entries());
  EXPECT_TRUE(entries("in").empty());
}

TEST_F(FolderTest, ALinkIsFollowedOnlyInAFolderTheUserNamed) {
  std::ofstream(path("victim")) << "keep\n";
  ASSERT_EQ(0, ::mkdir(path("made").c_str(), 0700));
  ASSERT_EQ(0, ::symlink(path("victim").c_str(), path("made/f").c_str()));
  // In the tool's own folder the link is replaced, its target untouched.
  write_file(Folder::made(path("made")), "f", "mine\n", 0600);
  // Reading "victim" directly matters, as text_of on the link would show the same text whether the
  // link was followed or replaced.
  EXPECT_EQ("keep\n", text_of("victim"));
  EXPECT_EQ("mine\n", text_of("made/f"));
  EXPECT_FALSE(std::filesystem::is_symlink(path("made/f")));
  // A link the user names is theirs: the text goes where it leads, the link stays.
  ASSERT_EQ(0, ::symlink("victim", path("named").c_str()));
  write_file_at(
      path("named"), [](const TextSink& put) { put("through\n"); }, 0600);
  EXPECT_EQ("through\n", text_of("victim"));
  EXPECT_TRUE(std::filesystem::is_symlink(path("named")));
}

TEST_F(FolderTest, DevicesAndFifosAreWrittenAsTheyAre) {
  // Nodes of the test's own stand for /dev, which the test leaves alone.
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "making device nodes needs root";
  Folder folder = Folder::named(m_dir);
  write_file(folder, "null", "gone\n", 0600);
  // The device's own error shows that the text reached the node and not a regular file put in its
  // place.
  EXPECT_THAT([&] { write_file(folder, "full", "never\n", 0600); },
              ThrowsMessage<RuntimeError>(
                  StrEq("cannot write " + path("full") + ": No space left on device")));
  ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0600));
  // The reader is opened first and without blocking: a blocking open would wait for a writer, and
  // a writer's open would in turn wait for a reader.
  int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  write_file(folder, "fifo", "through the fifo\n", 0600);
  char buf[64] = {};
  // Sixteen characters and the newline make 17 bytes. The zeroed buffer is longer, so the text
  // stays terminated for the comparison below.
  EXPECT_EQ(17, ::read(reader, buf, sizeof buf));
  EXPECT_STREQ("through the fifo\n", buf);
  ::close(reader);
  for (const char* name : {"null", "full", "fifo"}) {
    struct stat st;
    ASSERT_EQ(0, ::lstat(path(name).c_str(), &st));
    // lstat looks at the entry itself, so a node swapped for a regular file would be caught here.
    EXPECT_FALSE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ((std::vector<std::string>{"fifo", "full", "null"}), entries());
}

TEST_F(FolderTest, PrivateFoldersRefuseALinkOrAnotherUsersFolderAtEachComponent) {
  ASSERT_EQ(0, ::mkdir(path("elsewhere").c_str(), 0700));
  const std::string below = "zorvan-compose/proj/configs";
  const char* components[] = {"zorvan-compose", "zorvan-compose/proj",
                              "zorvan-compose/proj/configs"};
  // In each round only the component under test is bad. For "zorvan-compose/proj", the parent
  // "zorvan-compose" is a real directory, and "proj" is removed again and replaced by a link.
  for (const char* at : components) {
    std::filesystem::remove_all(path("root"));
    ASSERT_TRUE(std::filesystem::create_directories(path("root/") + at));
    std::filesystem::remove(path("root/") + at);
    ASSERT_EQ(0, ::symlink(path("elsewhere").c_str(), (path("root/") + at).c_str()));
    // The message names the path down to the offending component, not the full path asked for.
    EXPECT_THAT(
        [&] { Folder::private_below(path("root"), below); },
        ThrowsMessage<RuntimeError>(StrEq("cannot use directory " + path("root/") + at +
                                          ": it is a link or not a directory of this user")))
        << at;
    // Had the link been followed, the components below it would have been created in "elsewhere".
    EXPECT_TRUE(entries("elsewhere").empty()) << at;
  }
  // The link cases have already run at this point, so a run without root skips only the ownership
  // half.
  if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  for (const char* at : components) {
    std::filesystem::remove_all(path("root"));
    ASSERT_TRUE(std::filesystem::create_directories(path("root/") + at));
    // Just the last directory changes owner; its parents still belong to this user and have to
    // pass.
    ASSERT_EQ(0, ::chown((path("root/") + at).c_str(), 65534, 65534));
    EXPECT_THAT([&] { Folder::private_below(path("root"), below); },
                ThrowsMessage<RuntimeError>(HasSubstr("not a directory of this user")))
        << at;
  }
}

TEST_F(FolderTest, PrivateFoldersAreMadeForTheUserAlone) {
  Folder folder = Folder::private_below(m_dir, "a/b");
  // The mode asked for gives not even the owner write access, yet the text must still get in.
  write_file(folder, "f", "x", 0400);
  EXPECT_EQ("x", text_of("a/b/f"));
  // The intermediate directory is as private as the last one.
  for (const char* dir : {"a", "a/b"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(path(dir).c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777) << dir;
  }
  // "a" exists by now, so "a/.." would lead back to m_dir. It is refused all the same, and the
  // error stops at that component.
  EXPECT_THAT([&] { Folder::private_below(m_dir, "a/../b"); },
              ThrowsMessage<RuntimeError>(
                  StrEq("cannot create directory " + m_dir + "/a/..: Invalid argument")));
}

TEST_F(FolderTest, MadeFoldersKeepTheUsersLinksAndMakeWhatIsMissing) {
  ASSERT_EQ(0, ::mkdir(path("real").c_str(), 0700));
  ASSERT_EQ(0, ::symlink("real", path("home").c_str()));
  // Unlike private_below, this accepts a link on the way: "home" leads to "real", and the missing
  // ".config/p" is created there.
  write_file(Folder::made(path("home/.config/p")), "x.env", "A=1\n", 0600);
  EXPECT_EQ("A=1\n", text_of("real/.config/p/x.env"));
  std::ofstream(path("file")) << "x";
  // The error names "file", the component that blocks the way, and not "file/p".
  EXPECT_THAT([&] { Folder::made(path("file/p")); },
              ThrowsMessage<RuntimeError>(
                  StrEq("cannot create directory " + path("file") + ": Not a directory")));
}

TEST_F(FolderTest, NewFilesGetANameOfTheirOwnForTheUserAlone) {
  Folder folder = Folder::named(m_dir);
  // The same prefix is used twice, so the rest of the name has to differ. The name returned is
  // relative to the folder, as text_of puts m_dir in front.
  std::string a = write_new_file(folder, "t-", "one");
  std::string b = write_new_file(folder, "t-", "two");
  EXPECT_NE(a, b);
  EXPECT_EQ("one", text_of(a));
  EXPECT_EQ("two", text_of(b));
  struct stat st;
  ASSERT_EQ(0, ::stat(path(a).c_str(), &st));
  // No mode is passed to write_new_file; 0600 is what it gives by itself.
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

}  // namespace
}  // namespace zc
