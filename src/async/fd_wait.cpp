#include "async/fd_wait.h"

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
    if (!m_self->park(h, this)) return false;
    m_poll = new uv_poll_t;
    uv_poll_init(loop(), m_poll, m_fd);
    m_poll->data = this;
    uv_poll_start(m_poll, UV_READABLE, [](uv_poll_t* p, int, int) {
      auto* self = static_cast<ReadableAwaiter*>(p->data);
      self->stop();
      self->m_self->wake();
    });
    return true;
  }
  void await_resume() { m_self->take_cancel(); }
  void abort() override { stop(); }

 private:
  // The handle outlives this frame until libuv's close callback.
  void stop() {
    if (!m_poll) return;
    uv_poll_stop(m_poll);
    uv_close(reinterpret_cast<uv_handle_t*>(std::exchange(m_poll, nullptr)),
             [](uv_handle_t* p) { delete reinterpret_cast<uv_poll_t*>(p); });
  }
  int m_fd;
  Fiber* m_self = nullptr;
  uv_poll_t* m_poll = nullptr;
};

}  // namespace

Task<void> wait_readable(int fd) { co_await ReadableAwaiter(fd); }

}  // namespace zc::async
