// Waiting primitives: sleep, counting semaphore, first-completed and all-completed
// waits over spawned tasks, time limits, and the signal hook.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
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

// While it lives, the interrupt signals it names call `cb` on the loop with
// the signal's number instead of ending the process: by default SIGINT (a
// terminal's Ctrl-C), SIGTERM (a service manager stopping us) and SIGHUP (a
// closed terminal). Scopes nest: a signal goes to the innermost live scope
// that names it, so a phase that gives an interrupt a meaning of its own
// (following attached containers) overrides the run's for as long as it
// lasts. When the last scope naming a signal ends, its default action is
// back. The watchers do not keep the loop alive.
class InterruptScope {
 public:
  explicit InterruptScope(std::function<void(int)> cb);
  InterruptScope(int signum, std::function<void(int)> cb);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  friend struct InterruptDispatch;
  std::vector<int> m_signals;
  std::function<void(int)> m_cb;
};

// The work a signal ended: thrown by `interruptible` once that work is over.
struct Interrupted {
  int signum;
};

// Runs `work` as a fiber of its own that each interrupt signal cancels (a
// second signal cancels again, which hurries a stop in progress);
// `on_signal` hears each signal first. Once the work has ended after a
// signal, whatever it yielded or threw, Interrupted is thrown: its engine
// processes are gone and its temporary files removed by then, as its
// cancellation paths leave nothing behind.
template <class T>
Task<T> interruptible(Task<T> work, const std::function<void(int)>& on_signal);
template <class T>
Task<T> interruptible(Task<T> work) {
  static const std::function<void(int)> k_nothing;
  return interruptible(std::move(work), k_nothing);
}

// Work that several steps of one run need done once, each piece under a key:
// the first step to ask starts it, the others wait for the same end, its
// failure included, and all waiters go on in the same turn of the loop.
// A waiter cancelled while it waits does not cancel the piece.
class SharedWork {
 public:
  // The piece under `key`, started by `make` unless it was started before;
  // join it to wait for its end. Not a coroutine: a callable passed into a
  // coroutine's frame is what g++ 12 miscompiles.
  TaskHandle<void> start(const std::string& key, const std::function<Task<void>()>& make);
  // Cancels the pieces still under way (their waiters were all cancelled or
  // failed) and waits for them, so that a run that ends early leaves no
  // engine call behind.
  Task<void> settle();

 private:
  std::unordered_map<std::string, TaskHandle<void>> m_work;
};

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
Task<T> interruptible(Task<T> work, const std::function<void(int)>& on_signal) {
  auto handle = spawn(std::move(work), "interruptible");
  std::optional<int> signum;
  InterruptScope scope([&signum, handle, on_signal](int s) mutable {
    if (!signum) signum = s;
    if (on_signal) on_signal(s);
    handle.cancel("interrupted");
  });
  std::optional<Cancelled> outer;
  try {
    co_await DoneAwaiter(handle.fiber());
  } catch (const Cancelled& c) {
    outer = c;
  }
  if (outer) {
    handle.cancel(outer->reason);
    std::vector<std::shared_ptr<Fiber>> fibers;
    fibers.push_back(handle.fiber());
    co_await detail::join_all(std::move(fibers));
    throw *outer;
  }
  if (signum) throw Interrupted{*signum};
  if constexpr (std::is_void_v<T>) {
    handle.result();
  } else {
    co_return handle.result();
  }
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
