// The event loop, fibers and the suspension protocol every awaitable follows.
//
// A fiber is one spawned task and the chain of tasks it awaits. It is either
// running, ready (queued to resume), parked at one suspension point, or done.
// A parked fiber has exactly one `Wait` that knows how to detach it from what
// it waits for; `cancel()` uses it to abort the wait and resume the fiber with
// `Cancelled`.
#pragma once

#include <uv.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/task.h"

namespace zc::async {

uv_loop_t* loop();

class Fiber;

// One suspension point of a parked fiber.
class Wait {
 public:
  virtual ~Wait() = default;
  // Detach from the event source: the fiber is about to resume cancelled.
  virtual void abort() = 0;
};

// Something that wants to hear when a fiber ends (awaiters of a handle,
// wait_first). Registered on the fiber; removed before it goes away.
class DoneListener {
 public:
  virtual ~DoneListener() = default;
  virtual void fiber_done(Fiber& f) = 0;
};

class Fiber : public std::enable_shared_from_this<Fiber> {
 public:
  explicit Fiber(std::string name) : m_name(std::move(name)) {}
  virtual ~Fiber() = default;

  const std::string& name() const { return m_name; }
  bool done() const { return m_done; }
  // Ended by a Cancelled exception that it did not handle.
  bool cancelled() const { return m_ended_cancelled; }
  // A cancellation was requested and not yet observed as the fiber's end.
  bool cancel_requested() const { return m_cancel_requests > 0; }
  // Order in which fibers finished, from 1; 0 while running.
  uint64_t finish_seq() const { return m_finish_seq; }
  std::exception_ptr error() const { return m_error; }

  void cancel(std::string reason = "");

  // Suspension protocol, used by awaitables from await_suspend/await_resume.
  // `park` returns false when a cancellation is already pending: the awaitable
  // must then not suspend, and `take_cancel` will throw.
  bool park(std::coroutine_handle<> h, Wait* w);
  // Queue the parked fiber to resume normally (the wait is over). A cancel()
  // that comes before it resumes turns the resume into a cancellation, so a
  // cancelled fiber never runs on past the wait it was in; an awaitable that
  // got something on wake (a semaphore slot) must give it back then.
  void wake();
  // Throws Cancelled when the last resume was a cancellation.
  void take_cancel();
  bool has_pending_cancel() const { return m_cancel_pending > 0; }

  void add_listener(DoneListener* l) { m_listeners.push_back(l); }
  void remove_listener(DoneListener* l);

 protected:
  void finish(std::exception_ptr error);  // called by the fiber body at its end

 private:
  friend class FiberAccess;
  void resume_now();
  void enqueue();

  std::string m_name;
  std::coroutine_handle<> m_parked;  // the handle to resume
  Wait* m_wait = nullptr;
  bool m_queued = false;
  bool m_started = false;
  bool m_done = false;
  bool m_ended_cancelled = false;
  int m_cancel_pending = 0;         // cancel() calls not yet delivered
  bool m_cancel_delivered = false;  // the current resume is a cancellation
  int m_cancel_requests = 0;
  std::string m_cancel_reason;
  uint64_t m_finish_seq = 0;
  std::exception_ptr m_error;
  std::vector<DoneListener*> m_listeners;
  Task<void> m_body;
};

// The fiber that runs now; null outside fibers.
Fiber* current_fiber();

template <class T>
class FiberOf : public Fiber {
 public:
  using Fiber::Fiber;
  std::optional<T> value;
};

template <>
class FiberOf<void> : public Fiber {
 public:
  using Fiber::Fiber;
};

// Lets the templates below reach the fiber internals without exposing them.
class FiberAccess {
 public:
  static void set_body(Fiber& f, Task<void> body) { f.m_body = std::move(body); }
  static void finish(Fiber& f, std::exception_ptr e) { f.finish(std::move(e)); }
  static void launch(std::shared_ptr<Fiber> f);
  static void resume(const std::shared_ptr<Fiber>& f);
};

namespace detail {

template <class T>
Task<void> fiber_body(FiberOf<T>* f, Task<T> t) {
  std::exception_ptr err;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await t;
    } else {
      f->value.emplace(co_await t);
    }
  } catch (...) {
    err = std::current_exception();
  }
  FiberAccess::finish(*f, err);
}

}  // namespace detail

// Awaitable: resumes when the fiber is done (cancellation of the awaiter does
// not cancel the awaited fiber).
class DoneAwaiter : public Wait, public DoneListener {
 public:
  explicit DoneAwaiter(std::shared_ptr<Fiber> f) : m_target(std::move(f)) {}
  bool await_ready() const;
  bool await_suspend(std::coroutine_handle<> h);
  void await_resume();
  void abort() override;
  void fiber_done(Fiber& f) override;

 private:
  std::shared_ptr<Fiber> m_target;
  Fiber* m_self = nullptr;
};

// A spawned task. Copies share the fiber.
template <class T = void>
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<FiberOf<T>> f) : m_f(std::move(f)) {}

  bool valid() const { return m_f != nullptr; }
  bool done() const { return m_f->done(); }
  bool cancelled() const { return m_f->cancelled(); }
  bool cancel_requested() const { return m_f->cancel_requested(); }
  const std::string& name() const { return m_f->name(); }
  void cancel(std::string reason = "") { m_f->cancel(std::move(reason)); }
  std::shared_ptr<Fiber> fiber() const { return m_f; }

  // The result of a finished task; rethrows its failure.
  T result() const {
    if (m_f->error()) std::rethrow_exception(m_f->error());
    if constexpr (!std::is_void_v<T>) return *m_f->value;
  }

  // Wait for the task to end, then yield its result.
  Task<T> join() const {
    co_await DoneAwaiter(m_f);
    co_return result();
  }

 private:
  std::shared_ptr<FiberOf<T>> m_f;
};

template <>
inline Task<void> TaskHandle<void>::join() const {
  co_await DoneAwaiter(m_f);
  result();
}

// Start `t` as a fiber of its own; it begins running on the next loop turn.
template <class T>
TaskHandle<T> spawn(Task<T> t, std::string name = "") {
  auto f = std::make_shared<FiberOf<T>>(std::move(name));
  FiberAccess::set_body(*f, detail::fiber_body<T>(f.get(), std::move(t)));
  FiberAccess::launch(f);
  return TaskHandle<T>(f);
}

// Run `main` to completion on the loop. When it ends, every fiber still pending
// is cancelled and the loop runs until all have finished; then the result of
// `main` is returned or its failure rethrown.
int run_main(Task<int> main);

// Number of fibers that have not finished (tests use it to check cleanup).
size_t live_fibers();

}  // namespace zc::async
