/*
 * Checks that fed chunks come out as whole lines, each behind the prefix, wherever the chunk
 * borders fall. A last line without line feed gets none added.
 */
#include "engine/line_forwarder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace zc {
namespace {

// Feeds `chunks` to a forwarder writing into a temporary file; yields what
// was written.
std::string forward(const std::vector<std::string>& chunks) {
  // The file loses its name at once and lives on through the descriptor alone, so nothing is left
  // behind.
  char path[] = "/tmp/zc-forward-XXXXXX";
  int fd = ::mkstemp(path);
  ::unlink(path);
  LineForwarder f("web_1", fd);
  for (const auto& c : chunks) f.feed(c);
  f.finish();
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST(LineForwarderTest, WritesWholeLinesBehindThePrefix) {
  // Ten bytes over the piece limit, so the line cannot go out as one piece; the prefix must still
  // appear once, at its start.
  const std::string big(LineForwarder::k_max_piece + 10, 'y');
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::string out;
  } cases[] = {
      {"lines split across chunks", {"he", "llo\nwor", "ld\n"}, "web_1 hello\nweb_1 world\n"},
      {"lone line feed", {"\n"}, "web_1 \n"},
      {"last line without line feed", {"a\nb"}, "web_1 a\nweb_1 b"},
      {"nothing", {}, ""},
      {"line longer than a piece",
       {big.substr(0, 100), big.substr(100), "\nz\n"},
       "web_1 " + big + "\nweb_1 z\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, forward(c.chunks)) << c.name;
}

}  // namespace
}  // namespace zc
