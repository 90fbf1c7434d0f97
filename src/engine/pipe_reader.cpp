/*
 * Reads a descriptor through a libuv pipe and passes each chunk to the sink. End of file, a read
 * error and drain_and_close all finish in on_end, which closes the handle and wakes the waiter.
 * The libuv handle lives apart from the reader, because uv_close completes only on a later loop
 * turn.
 */
#include "engine/pipe_reader.h"

#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <memory>

#include "async/loop.h"

namespace zc {

namespace {
constexpr size_t k_read_size = 64 * 1024;
}

// The libuv side; it outlives the reader until libuv has closed it.
struct PipeReader::Handle {
  uv_pipe_t pipe;
  PipeReader* owner;
  std::unique_ptr<char[]> buffer{new char[k_read_size]};

  void close() {
    // A null owner tells the read callback that the reader may be gone.
    owner = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(&pipe),
             [](uv_handle_t* h) { delete static_cast<Handle*>(h->data); });
  }
};

class PipeReader::EndAwaiter : public async::Wait {
 public:
  explicit EndAwaiter(PipeReader& r) : m_reader(r) {}
  bool await_ready() const { return m_reader.m_at_end; }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = async::current_fiber();
    if (!m_self->park(h, this)) return false;
    // There is one slot, so one fiber at a time can await the end.
    m_reader.m_waiter = this;
    return true;
  }
  void await_resume() {
    if (m_self) m_self->take_cancel();
  }
  void abort() override { m_reader.m_waiter = nullptr; }
  void wake() { m_self->wake(); }

 private:
  PipeReader& m_reader;
  async::Fiber* m_self = nullptr;
};

PipeReader::PipeReader(int fd, Sink sink) : m_sink(std::move(sink)) {
  m_handle = new Handle;
  m_handle->owner = this;
  uv_pipe_init(async::loop(), &m_handle->pipe, 0);
  m_handle->pipe.data = m_handle;
  // On failure libuv has not taken the descriptor, so it is closed here; m_at_end then lets
  // wait_end return at once.
  if (uv_pipe_open(&m_handle->pipe, fd) != 0) {
    ::close(fd);
    std::exchange(m_handle, nullptr)->close();
    m_at_end = true;
    return;
  }
  uv_read_start(
      reinterpret_cast<uv_stream_t*>(&m_handle->pipe),
      [](uv_handle_t* h, size_t, uv_buf_t* buf) {
        auto* self = static_cast<Handle*>(h->data);
        *buf = uv_buf_init(self->buffer.get(), k_read_size);
      },
      [](uv_stream_t* s, ssize_t n, const uv_buf_t* buf) {
        auto* self = static_cast<Handle*>(s->data);
        if (!self->owner) return;
        // Zero means nothing to read right now, not the end; end of file and errors arrive as
        // negative values.
        if (n > 0) {
          self->owner->m_sink(std::string_view(buf->base, static_cast<size_t>(n)));
        } else if (n < 0) {
          self->owner->on_end();
        }
      });
}

PipeReader::~PipeReader() {
  if (m_handle) std::exchange(m_handle, nullptr)->close();
}

void PipeReader::on_end() {
  m_at_end = true;
  // Clearing m_handle keeps the destructor from closing it a second time. The waiter is woken
  // last, when the state is already final.
  if (m_handle) std::exchange(m_handle, nullptr)->close();
  if (m_waiter) std::exchange(m_waiter, nullptr)->wake();
}

async::Task<void> PipeReader::wait_end() { co_await EndAwaiter(*this); }

void PipeReader::drain_and_close() {
  if (m_at_end) return;
  // libuv put the descriptor in non-blocking mode: read until it would block.
  uv_os_fd_t fd = -1;
  uv_fileno(reinterpret_cast<uv_handle_t*>(&m_handle->pipe), &fd);
  char* buf = m_handle->buffer.get();
  for (;;) {
    ssize_t n = ::read(fd, buf, k_read_size);
    if (n > 0) {
      m_sink(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file, an error and an empty but still open pipe all stop the loop here.
    break;
  }
  on_end();
}

}  // namespace zc
