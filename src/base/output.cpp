#include "base/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zc {

void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor shared with a child may have been made non-blocking.
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
    } else {
      return;  // a closed pipe: the reader is gone, nothing left to tell it
    }
  }
}

void print_out(std::string_view text) { write_all(1, text); }
void print_err(std::string_view text) { write_all(2, text); }

}  // namespace zc
