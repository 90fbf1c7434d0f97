/*
 * Builds timed sleep, a semaphore, waits for other fibers, signal callbacks and work shared by key
 * on top of the fiber protocol. The awaiters park the current fiber first and register with their
 * event source after that. The event then wakes the fiber, or a cancellation calls abort to undo
 * the registration, and await_resume turns the cancellation into an exception. Signal scopes
 * suspend nothing: they enter themselves in a process-wide table whose libuv watchers call back
 * from the loop.
 */
#include "async/primitives.h"

#include <signal.h>

#include <algorithm>

namespace zc::async {

namespace {

// uv handles must stay valid until their close callback, which may come after
// the awaiting coroutine frame is gone: they live on the heap.
template <class H>
void close_and_free(H* h) {
  uv_close(reinterpret_cast<uv_handle_t*>(h),
           [](uv_handle_t* p) { delete reinterpret_cast<H*>(p); });
}

class SleepAwaiter : public Wait {
 public:
  explicit SleepAwaiter(double seconds) : m_seconds(seconds) {}
  bool await_ready() const { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = current_fiber();
    // Parking comes before the timer exists, so a cancellation that is already pending leaves no
    // handle to close.
    if (!m_self->park(h, this)) return false;
    m_timer = new uv_timer_t;
    uv_timer_init(loop(), m_timer);
    m_timer->data = this;
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, cut to 13. Zero or a
    // negative time gives 0, which still suspends until the loop runs the timer.
    auto ms = m_seconds <= 0 ? 0 : static_cast<uint64_t>(m_seconds * 1000.0 + 0.5);
    uv_timer_start(
        m_timer,
        [](uv_timer_t* t) {
          auto* self = static_cast<SleepAwaiter*>(t->data);
          self->stop();
          self->m_self->wake();
        },
        ms, 0);
    return true;
  }
  void await_resume() { m_self->take_cancel(); }
  void abort() override { stop(); }

 private:
  void stop() {
    if (m_timer) close_and_free(std::exchange(m_timer, nullptr));
  }
  double m_seconds;
  Fiber* m_self = nullptr;
  uv_timer_t* m_timer = nullptr;
};

class FirstDone : public Wait, public DoneListener {
 public:
  explicit FirstDone(const std::vector<std::shared_ptr<Fiber>>& fibers) : m_fibers(fibers) {}
  bool await_ready() const {
    return m_fibers.empty() ||
           std::any_of(m_fibers.begin(), m_fibers.end(), [](auto& f) { return f->done(); });
  }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = current_fiber();
    if (!m_self->park(h, this)) return false;
    for (auto& f : m_fibers) f->add_listener(this);
    return true;
  }
  void await_resume() {
    // Null when await_ready found a finished fiber or an empty list: the wait never parked, so it
    // has no cancellation to take.
    if (m_self) m_self->take_cancel();
  }
  void abort() override { detach(); }
  void fiber_done(Fiber& done) override {
    if (m_fired) return;  // a fiber listed twice reports twice
    m_fired = true;
    // The finished fiber moved its listener list out before calling, so only the others still hold
    // this awaiter. They must drop it before its frame goes away.
    detach(&done);
    m_self->wake();
  }

 private:
  void detach(Fiber* except = nullptr) {
    for (auto& f : m_fibers)
      if (f.get() != except) f->remove_listener(this);
  }
  // A reference, not a copy: the vector must outlive the wait. wait_first and join_all keep theirs
  // in their own coroutine frames.
  const std::vector<std::shared_ptr<Fiber>>& m_fibers;
  Fiber* m_self = nullptr;
  bool m_fired = false;
};

}  // namespace

Task<void> sleep(double seconds) { co_await SleepAwaiter(seconds); }

class Semaphore::Acquire : public Wait {
 public:
  explicit Acquire(Semaphore& s) : m_s(s) {}
  bool await_ready() {
    Fiber* f = current_fiber();
    if (f && f->has_pending_cancel()) return false;  // let await_suspend deliver it
    // A newcomer may not overtake fibers that are already queued, so slots are handed out in order
    // of arrival.
    if (m_s.m_free > 0 && m_s.m_waiters.empty()) {
      --m_s.m_free;
      return true;
    }
    return false;
  }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = current_fiber();
    if (!m_self->park(h, this)) return false;
    m_s.m_waiters.push_back(this);
    return true;
  }
  void await_resume() {
    if (!m_self) return;
    try {
      m_self->take_cancel();
    } catch (const Cancelled&) {
      // The slot was granted, but a cancellation came before the fiber resumed. Without this
      // release the slot would be lost, as the caller never learns it had one.
      if (m_granted) m_s.release();
      throw;
    }
  }
  void abort() override {
    auto& w = m_s.m_waiters;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  void grant() {
    m_granted = true;
    m_self->wake();
  }

 private:
  Semaphore& m_s;
  Fiber* m_self = nullptr;
  bool m_granted = false;
};

Task<void> Semaphore::acquire() {
  Acquire a(*this);
  co_await a;
}

// On a handover m_free stays as it is, since the slot never becomes free; it grows only when
// nobody waits.
void Semaphore::release() {
  if (!m_waiters.empty()) {
    Acquire* next = m_waiters.front();
    m_waiters.pop_front();
    next->grant();  // the slot passes straight to the next waiter
    return;
  }
  ++m_free;
}

Task<void> wait_first(std::vector<std::shared_ptr<Fiber>> fibers) { co_await FirstDone(fibers); }

namespace detail {

Task<void> join_all(std::vector<std::shared_ptr<Fiber>> fibers) {
  // A cancellation of ours is passed on to every pending fiber, and we still
  // wait for all of them to finish their cancellation paths before going on.
  bool cancelled = false;
  std::string reason;
  // Each pass waits for one fiber to end and then rebuilds the pending list. The loop ends only
  // when all are done, however often this fiber is cancelled meanwhile.
  for (;;) {
    std::vector<std::shared_ptr<Fiber>> pending;
    for (auto& f : fibers)
      if (!f->done()) pending.push_back(f);
    if (pending.empty()) break;
    bool hit = false;
    try {
      co_await FirstDone(pending);
    } catch (const Cancelled& c) {
      hit = true;
      reason = c.reason;
    }
    if (hit) {
      cancelled = true;
      for (auto& f : pending) f->cancel("outer cancellation");
    }
  }
  if (cancelled) throw Cancelled{reason};
}

// Picks the failure that happened first, not the one listed first: of errors with finish numbers 5
// and 3, the latter is returned. A fiber that ended cancelled counts as failed too.
std::exception_ptr first_failure(const std::vector<std::shared_ptr<Fiber>>& fibers) {
  const Fiber* first = nullptr;
  for (auto& f : fibers)
    if (f->error() && (!first || f->finish_seq() < first->finish_seq())) first = f.get();
  return first ? first->error() : nullptr;
}

}  // namespace detail

// A failure does not cut the wait short or cancel the other tasks; it is rethrown once all of them
// have ended.
Task<void> gather(std::vector<TaskHandle<void>> handles) {
  std::vector<std::shared_ptr<Fiber>> fibers;
  for (auto& h : handles) fibers.push_back(h.fiber());
  co_await detail::join_all(fibers);
  if (auto e = detail::first_failure(fibers)) std::rethrow_exception(e);
}

// One libuv watcher per signal, shared by the scopes that name it; the
// innermost scope gets the signal.
struct InterruptDispatch {
  struct Watch {
    uv_signal_t* handle = nullptr;
    std::vector<InterruptScope*> scopes;
  };
  static std::unordered_map<int, Watch>& watches() {
    static std::unordered_map<int, Watch> w;
    return w;
  }
  static void deliver(uv_signal_t*, int signum) {
    auto& scopes = watches()[signum].scopes;
    if (scopes.empty()) return;
    // A copy: the callback may end the scope that holds it.
    std::function<void(int)> cb = scopes.back()->m_cb;
    cb(signum);
  }
  static void add(InterruptScope* scope) {
    for (int signum : scope->m_signals) {
      Watch& w = watches()[signum];
      if (!w.handle) {
        w.handle = new uv_signal_t;
        uv_signal_init(loop(), w.handle);
        uv_signal_start(w.handle, deliver, signum);
        // An unreferenced watcher does not count as pending work. Otherwise uv_run would report
        // the loop alive for as long as a scope exists, and run_main could not tell that no event
        // is left to wait for.
        uv_unref(reinterpret_cast<uv_handle_t*>(w.handle));
      }
      w.scopes.push_back(scope);
    }
  }
  static void remove(InterruptScope* scope) {
    for (int signum : scope->m_signals) {
      Watch& w = watches()[signum];
      // Removes the scope wherever it stands in the list, so scopes need not end in the reverse
      // order of their start.
      std::erase(w.scopes, scope);
      if (w.scopes.empty() && w.handle) {
        // Stopping the last watcher of a signal gives it its default action back.
        uv_signal_stop(w.handle);
        close_and_free(std::exchange(w.handle, nullptr));
      }
    }
  }
};

InterruptScope::InterruptScope(std::function<void(int)> cb)
    : m_signals{SIGINT, SIGTERM, SIGHUP}, m_cb(std::move(cb)) {
  InterruptDispatch::add(this);
}

InterruptScope::InterruptScope(int signum, std::function<void(int)> cb)
    : m_signals{signum}, m_cb(std::move(cb)) {
  InterruptDispatch::add(this);
}

InterruptScope::~InterruptScope() { InterruptDispatch::remove(this); }

// The first call for a key decides the work; later ones get the same handle and `make` is not
// called. This holds for finished work too, so a failure is kept and not retried.
TaskHandle<void> SharedWork::start(const std::string& key,
                                   const std::function<Task<void>()>& make) {
  auto found = m_work.find(key);
  if (found == m_work.end()) found = m_work.emplace(key, spawn(make(), key)).first;
  return found->second;
}

// Cancels all unfinished work before waiting, so that the cancellation paths run side by side. How
// the work ended is not reported: join_all throws only when the caller itself is cancelled.
Task<void> SharedWork::settle() {
  std::vector<std::shared_ptr<Fiber>> pending;
  for (auto& [key, work] : m_work) {
    if (work.done()) continue;
    work.cancel("run ended");
    pending.push_back(work.fiber());
  }
  co_await detail::join_all(std::move(pending));
}

}  // namespace zc::async
