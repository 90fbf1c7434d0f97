#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/errors.h"

namespace zc {

namespace {

std::string too_large(const std::string& name) {
  return "cannot read " + name + ": larger than " + std::to_string(k_max_input_bytes >> 20) +
         " MiB";
}

}  // namespace

std::string read_fd(int fd, const std::string& name) {
  std::string text;
  // Read straight into the text, sized once for a regular file; a pipe or a
  // file that grows meanwhile makes it grow as it goes, up to the bound.
  struct stat st;
  size_t want =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 0;
  if (want > k_max_input_bytes + 1) throw RuntimeError(too_large(name));
  size_t used = 0;
  for (;;) {
    if (used == text.size())
      text.resize(std::min(k_max_input_bytes + 1,
                           std::max(want, std::max<size_t>(65536, text.size() * 2))));
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RuntimeError("cannot read " + name + ": " + std::strerror(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > k_max_input_bytes) throw RuntimeError(too_large(name));
  }
  text.resize(used);
  return text;
}

std::string read_file(const std::string& path, const std::function<void(size_t bytes)>& sized) {
  // Non-blocking, so that a FIFO does not hold the open until a writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw RuntimeError("cannot read " + path + ": " + std::strerror(errno));
  try {
    struct stat st;
    if (::fstat(fd, &st) != 0)
      throw RuntimeError("cannot read " + path + ": " + std::strerror(errno));
    // A device or a FIFO may never end (/dev/zero), and a directory has no text.
    if (!S_ISREG(st.st_mode)) throw RuntimeError("cannot read " + path + ": not a regular file");
    // Refused before anything is set aside for its bytes.
    if (static_cast<uint64_t>(st.st_size) > k_max_input_bytes) throw RuntimeError(too_large(path));
    if (sized) sized(static_cast<size_t>(st.st_size));
    std::string text = read_fd(fd, path);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

int write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace zc
