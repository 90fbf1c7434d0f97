// Reads the parent end of a child's pipe on the loop until its end, handing
// every chunk to a sink as it arrives.
#pragma once

#include <functional>
#include <string_view>

#include "async/task.h"

namespace zc {

class PipeReader {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  // Takes ownership of `fd` and starts reading at once.
  PipeReader(int fd, Sink sink);
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  bool at_end() const { return m_at_end; }

  // Awaits the end of the pipe (all writers closed it, or a read error).
  async::Task<void> wait_end();

  // Gives up on the pipe: hands what can be read without waiting to the sink,
  // then closes it. Used when a writer we do not control keeps it open.
  void drain_and_close();

  struct Handle;
  class EndAwaiter;

 private:
  friend struct Handle;
  friend class EndAwaiter;
  void on_end();

  Sink m_sink;
  Handle* m_handle = nullptr;
  bool m_at_end = false;
  EndAwaiter* m_waiter = nullptr;
};

}  // namespace zc
