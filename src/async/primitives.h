// Waiting primitives: sleep, counting semaphore, first-completed and all-completed
// waits over spawned tasks, time limits, and the signal hook.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "async/loop.h"

namespace zc::async {

struct TimeoutError : std::runtime_error {
  TimeoutError() : std::runtime_error("timed out") {}
};

// Suspends the current fiber for `seconds`.
Task<void> sleep(double seconds);

// A counting semaphore; waiters are served first come, first served. A slot
// handed to a waiter that is cancelled before it resumes goes back to the pool
// (to the next waiter), and that waiter's acquire ends cancelled.
class Semaphore {
 public:
  explicit Semaphore(int64_t slots) : m_free(slots) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  Task<void> acquire();
  void release();
  int64_t free_slots() const { return m_free; }
  size_t waiting() const { return m_waiters.size(); }

  class Acquire;

 private:
  friend class Acquire;
  int64_t m_free;
  std::deque<Acquire*> m_waiters;
};

// Gives the slot back when it goes out of scope, on every way out of a call.
class SemaphoreSlot {
 public:
  explicit SemaphoreSlot(Semaphore& s) : m_s(&s) {}
  SemaphoreSlot(const SemaphoreSlot&) = delete;
  SemaphoreSlot& operator=(const SemaphoreSlot&) = delete;
  ~SemaphoreSlot() { m_s->release(); }

 private:
  Semaphore* m_s;
};

// Waits until at least one of `fibers` is done (at once when one already is).
Task<void> wait_first(std::vector<std::shared_ptr<Fiber>> fibers);

// Waits until every task is done. When the waiting fiber is cancelled, the tasks
// are cancelled too and awaited before the cancellation goes on. Afterwards the
// failure of the task that failed first (in completion order) is rethrown.
template <class T>
Task<std::vector<T>> gather(std::vector<TaskHandle<T>> handles);
Task<void> gather(std::vector<TaskHandle<void>> handles);

// Awaits `t` for at most `seconds`; when the time runs out, `t` is cancelled,
// awaited, and TimeoutError is raised.
template <class T>
Task<T> with_timeout(Task<T> t, double seconds);

// Calls `cb` on the loop whenever the signal arrives, from now until the process
// ends. Installing a hook replaces the default action (ending the process).
// The watcher does not keep the loop alive.
void on_signal(int signum, std::function<void()> cb);

namespace detail {
Task<void> join_all(std::vector<std::shared_ptr<Fiber>> fibers);
std::exception_ptr first_failure(const std::vector<std::shared_ptr<Fiber>>& fibers);
}  // namespace detail

template <class T>
Task<std::vector<T>> gather(std::vector<TaskHandle<T>> handles) {
  std::vector<std::shared_ptr<Fiber>> fibers;
  for (auto& h : handles) fibers.push_back(h.fiber());
  co_await detail::join_all(fibers);
  if (auto e = detail::first_failure(fibers)) std::rethrow_exception(e);
  std::vector<T> out;
  out.reserve(handles.size());
  for (auto& h : handles) out.push_back(h.result());
  co_return out;
}

template <class T>
Task<T> with_timeout(Task<T> t, double seconds) {
  auto work = spawn(std::move(t), "timed");
  auto timer = spawn(sleep(seconds), "timer");
  // Named vectors, not braced lists in the co_await expressions: g++ 12
  // miscompiles initializer lists inside coroutines.
  std::vector<std::shared_ptr<Fiber>> both;
  both.push_back(work.fiber());
  both.push_back(timer.fiber());
  std::optional<Cancelled> outer;
  try {
    co_await wait_first(both);
  } catch (const Cancelled& c) {
    outer = c;
  }
  timer.cancel();
  if (outer) {
    // join_all passes a further cancellation on to the work and waits for it.
    work.cancel(outer->reason);
    co_await detail::join_all(both);
    throw *outer;
  }
  if (!work.done()) {
    work.cancel("timeout");
    both.pop_back();
    co_await detail::join_all(both);
    if (work.cancelled()) throw TimeoutError();
  }
  if constexpr (std::is_void_v<T>) {
    work.result();
  } else {
    co_return work.result();
  }
}

}  // namespace zc::async
