/*
 * Checks reading a file or an open descriptor whole into memory under one size bound. read_file
 * turns down a path by its kind or its size before it calls the size callback, so a caller that
 * reserves memory there reserves none for a refused file. read_fd has no path to show, so its
 * errors carry the label the caller gives.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zc-files-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    m_dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const char* name) const { return m_dir + "/" + name; }

  std::string m_dir;
};

TEST_F(ReadFileTest, ReadsRegularFilesUpToTheBound) {
  std::ofstream(path("small")) << "a: 1\n";
  EXPECT_EQ("a: 1\n", read_file(path("small")));
  // Exactly at the bound is allowed; a sparse file costs no disk.
  std::ofstream(path("edge")).close();
  ASSERT_EQ(0, ::truncate(path("edge").c_str(), k_max_input_bytes));
  EXPECT_EQ(k_max_input_bytes, read_file(path("edge")).size());
}

// The fifo has no writer, so a plain blocking open for reading would hang the test instead of
// failing it.
TEST_F(ReadFileTest, RefusesWhatIsNotABoundedRegularFile) {
  ::mkfifo(path("fifo").c_str(), 0600);
  std::ofstream(path("big")).close();
  // One byte past the bound is enough to be refused, the counterpart of the exact fit above.
  ASSERT_EQ(0, ::truncate(path("big").c_str(), k_max_input_bytes + 1));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {path("fifo"), "not a regular file"},
      {m_dir, "not a regular file"},
      {path("big"), "larger than 64 MiB"},
      {path("missing"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    // Nothing is sized for what is refused: no memory is set aside for it.
    bool sized = false;
    EXPECT_THAT([&] { read_file(c.path, [&](size_t) { sized = true; }); },
                ThrowsMessage<RuntimeError>(StrEq("cannot read " + c.path + ": " + c.reason)))
        << c.path;
    EXPECT_FALSE(sized) << c.path;
  }
}

TEST_F(ReadFileTest, TellsTheSizeBeforeReading) {
  std::ofstream(path("small")) << "a: 1\n";
  size_t sized = 0;
  EXPECT_EQ("a: 1\n", read_file(path("small"), [&](size_t bytes) { sized = bytes; }));
  EXPECT_EQ(5u, sized);
}

TEST_F(ReadFileTest, BoundsAStreamToo) {
  // /dev/zero through a descriptor, as standard input would be: it never ends.
  int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A device is not refused here as it is by read_file. It has no end to wait for, so the bound
  // has to stop the read while bytes are still coming.
  EXPECT_THAT([&] { read_fd(fd, "-"); },
              ThrowsMessage<RuntimeError>(StrEq("cannot read -: larger than 64 MiB")));
  ::close(fd);
}

}  // namespace
}  // namespace zc
