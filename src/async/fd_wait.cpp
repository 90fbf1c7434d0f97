/*
 * Parks the current fiber on a one-shot libuv poll of a descriptor. await_suspend creates the
 * handle and parks the fiber; the poll callback or abort then closes the handle, and await_resume
 * throws the setup error or the cancellation, if there was one.
 */
#include "async/fd_wait.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "async/loop.h"

namespace zc::async {

namespace {

class ReadableAwaiter : public Wait {
 public:
  explicit ReadableAwaiter(int fd) : m_fd(fd) {}
  bool await_ready() const { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = current_fiber();
    m_poll = new uv_poll_t;
    if (int err = uv_poll_init(loop(), m_poll, m_fd); err < 0) {
      // Never started: nothing to close. The failure is the resumed wait's.
      delete std::exchange(m_poll, nullptr);
      m_error = err;
      return false;
    }
    m_poll->data = this;
    // A cancellation was already pending, so the fiber must not suspend. The handle is initialised
    // by now and has to go through uv_close before it is freed.
    if (!m_self->park(h, this)) {
      stop();
      return false;
    }
    uv_poll_start(m_poll, UV_READABLE, [](uv_poll_t* p, int, int) {
      auto* self = static_cast<ReadableAwaiter*>(p->data);
      self->stop();
      self->m_self->wake();
    });
    return true;
  }
  void await_resume() {
    if (m_error < 0)
      throw std::runtime_error(std::string("cannot wait for a descriptor: ") +
                               uv_strerror(m_error));
    m_self->take_cancel();
  }
  void abort() override { stop(); }

 private:
  // The handle outlives this frame until libuv's close callback.
  void stop() {
    // The pointer is nulled as the handle is closed, so a repeated call does nothing.
    if (!m_poll) return;
    uv_poll_stop(m_poll);
    uv_close(reinterpret_cast<uv_handle_t*>(std::exchange(m_poll, nullptr)),
             [](uv_handle_t* p) { delete reinterpret_cast<uv_poll_t*>(p); });
  }
  int m_fd;
  Fiber* m_self = nullptr;
  uv_poll_t* m_poll = nullptr;
  int m_error = 0;
};

}  // namespace

Task<void> wait_readable(int fd) { co_await ReadableAwaiter(fd); }

}  // namespace zc::async
