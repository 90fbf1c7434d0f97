#include "async/loop.h"

#include <algorithm>
#include <deque>

namespace zc::async {

namespace {

struct Scheduler {
  uv_loop_t* loop = nullptr;
  uv_idle_t idle;
  std::deque<std::shared_ptr<Fiber>> ready;
  // In spawn order, so that shutdown cancels in a predictable order; finished
  // fibers are swept out once they make up half of it.
  std::vector<std::shared_ptr<Fiber>> live;
  size_t live_done = 0;
  Fiber* current = nullptr;
  uint64_t finished = 0;
};

Scheduler& sched() {
  static Scheduler s;
  return s;
}

void resume_ready() {
  auto& s = sched();
  // Resume in FIFO order; fibers woken meanwhile wait for the next turn so that
  // I/O callbacks get their share of the loop.
  std::deque<std::shared_ptr<Fiber>> batch;
  batch.swap(s.ready);
  for (auto& f : batch) FiberAccess::resume(f);
  if (s.live_done > 16 && s.live_done * 2 > s.live.size()) {
    std::erase_if(s.live, [](const auto& f) { return f->done(); });
    s.live_done = 0;
  }
}

void drain(uv_idle_t*) {
  resume_ready();
  if (sched().ready.empty()) uv_idle_stop(&sched().idle);
}

// One turn of the scheduler; false when nothing is left that could ever wake
// a fiber. Until something needs an event source, the loop does not exist
// (creating it costs a dozen system calls, which commands that never wait on
// a process, a timer or a signal should not pay at every start): the ready
// fibers are resumed directly.
bool turn(uv_run_mode mode) {
  auto& s = sched();
  if (s.loop) return uv_run(s.loop, mode) != 0;
  if (s.ready.empty()) return false;
  resume_ready();
  return true;
}

}  // namespace

uv_loop_t* loop() {
  auto& s = sched();
  if (!s.loop) {
    s.loop = uv_default_loop();
    uv_idle_init(s.loop, &s.idle);
    // Fibers queued before the loop existed are resumed from its turns now.
    if (!s.ready.empty()) uv_idle_start(&s.idle, drain);
  }
  return s.loop;
}

Fiber* current_fiber() { return sched().current; }

size_t live_fibers() {
  size_t n = 0;
  for (const auto& f : sched().live)
    if (!f->done()) ++n;
  return n;
}

void Fiber::enqueue() {
  if (m_queued || m_done) return;
  m_queued = true;
  auto& s = sched();
  s.ready.push_back(shared_from_this());
  // An active idle handle keeps the loop from blocking while fibers are ready.
  if (s.loop) uv_idle_start(&s.idle, drain);
}

void Fiber::resume_now() {
  m_queued = false;
  if (m_done) return;
  auto& s = sched();
  if (!m_started) {
    m_started = true;
    if (m_cancel_pending > 0) {
      // Cancelled before it ran: it never starts.
      m_cancel_pending = 0;
      finish(std::make_exception_ptr(Cancelled{m_cancel_reason}));
      return;
    }
  } else if (m_cancel_pending > 0 && !m_cancel_delivered) {
    // Woken, then cancelled before it got to run: the wait ends cancelled.
    --m_cancel_pending;
    m_cancel_delivered = true;
  }
  auto h = std::exchange(m_parked, {});
  if (!h) return;
  Fiber* prev = s.current;
  s.current = this;
  h.resume();
  s.current = prev;
}

bool Fiber::park(std::coroutine_handle<> h, Wait* w) {
  if (m_cancel_pending > 0) {
    --m_cancel_pending;
    m_cancel_delivered = true;
    return false;
  }
  m_parked = h;
  m_wait = w;
  return true;
}

void Fiber::wake() {
  m_wait = nullptr;
  enqueue();
}

void Fiber::take_cancel() {
  if (m_cancel_delivered) {
    m_cancel_delivered = false;
    throw Cancelled{m_cancel_reason};
  }
}

void Fiber::cancel(std::string reason) {
  if (m_done) return;
  ++m_cancel_requests;
  m_cancel_reason = std::move(reason);
  if (m_wait) {
    Wait* w = std::exchange(m_wait, nullptr);
    w->abort();
    m_cancel_delivered = true;
    enqueue();
  } else {
    ++m_cancel_pending;
    if (!m_started) enqueue();
  }
}

void Fiber::remove_listener(DoneListener* l) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

void Fiber::finish(std::exception_ptr error) {
  m_done = true;
  ++sched().live_done;
  m_finish_seq = ++sched().finished;
  m_error = error;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const Cancelled&) {
      m_ended_cancelled = true;
    } catch (...) {
    }
  }
  auto listeners = std::move(m_listeners);
  m_listeners.clear();
  for (auto* l : listeners) l->fiber_done(*this);
}

void FiberAccess::launch(std::shared_ptr<Fiber> f) {
  auto& s = sched();
  f->m_parked = f->m_body.handle();
  s.live.push_back(f);
  f->enqueue();
}

void FiberAccess::resume(const std::shared_ptr<Fiber>& f) { f->resume_now(); }

bool DoneAwaiter::await_ready() const { return m_target->done(); }

bool DoneAwaiter::await_suspend(std::coroutine_handle<> h) {
  m_self = current_fiber();
  if (!m_self->park(h, this)) return false;
  m_target->add_listener(this);
  return true;
}

void DoneAwaiter::await_resume() {
  if (m_self) m_self->take_cancel();
}

void DoneAwaiter::abort() { m_target->remove_listener(this); }

void DoneAwaiter::fiber_done(Fiber&) { m_self->wake(); }

int run_main(Task<int> main) {
  auto& s = sched();
  auto h = spawn(std::move(main), "main");
  while (!h.done()) {
    bool alive = turn(UV_RUN_ONCE);
    if (!alive && s.ready.empty() && !h.done())
      throw std::logic_error("the main task waits for an event that can never come");
  }
  // Cancel what is still pending, once each, and let every fiber run its
  // cancellation path (a streamed engine call terminates its process here).
  // Fibers those paths spawn (a time limit's helpers) are left alone until
  // the round that started them is over: cancelling them from outside would
  // cut the cleanup short.
  for (bool stuck = false; !stuck;) {
    std::vector<std::shared_ptr<Fiber>> round;
    for (const auto& f : s.live)
      if (!f->done()) round.push_back(f);
    if (round.empty()) break;
    for (const auto& f : round) f->cancel("shutdown");
    auto pending = [&] {
      return std::any_of(round.begin(), round.end(), [](const auto& f) { return !f->done(); });
    };
    while (pending()) {
      bool alive = turn(UV_RUN_ONCE);
      if (!alive && s.ready.empty()) {
        stuck = true;  // waits that no event can end any more
        break;
      }
    }
  }
  turn(UV_RUN_NOWAIT);
  std::erase_if(s.live, [](const auto& f) { return f->done(); });
  s.live_done = 0;
  return h.result();
}

}  // namespace zc::async
