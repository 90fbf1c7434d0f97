#include "base/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace zc {

namespace {

// The first error that lost the program's own standard output, 0 when none.
int g_out_error = 0;

}  // namespace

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
      // A closed pipe means the reader is gone, with nothing left to tell
      // it; any other error (a full disk, /dev/full) loses text the run
      // still counts as printed, which must not end as a success.
      if (fd == 1 && g_out_error == 0 && !(n < 0 && errno == EPIPE))
        g_out_error = n < 0 ? errno : EIO;
      return;
    }
  }
}

namespace {

enum class Mode { Direct, Held, Muted };

Mode g_mode = Mode::Direct;
// One entry per write, so standard output and standard error keep the
// order in which they were written.
std::vector<std::pair<int, std::string>> g_held;

void write_or_hold(int fd, std::string_view text) {
  if (g_mode == Mode::Direct) {
    write_all(fd, text);
  } else if (g_mode == Mode::Held) {
    g_held.emplace_back(fd, std::string(text));
  }
}

}  // namespace

void print_out(std::string_view text) { write_or_hold(1, text); }
void print_err(std::string_view text) { write_or_hold(2, text); }

int standard_output_error() { return g_out_error; }

void hold_output() { g_mode = Mode::Held; }

void release_output(const std::function<void()>& first) {
  std::vector<std::pair<int, std::string>> held = std::move(g_held);
  g_held.clear();
  g_mode = Mode::Direct;
  if (first) first();
  for (const auto& [fd, text] : held) write_all(fd, text);
}

void discard_output() {
  g_held.clear();
  g_mode = Mode::Direct;
}

void mute_output() {
  g_held.clear();
  g_mode = Mode::Muted;
}

}  // namespace zc
