// Coroutine tasks on one libuv loop in one thread.
//
// A `Task<T>` is a lazy coroutine: it runs when awaited, inside the awaiting
// task's fiber. `spawn` starts a task as a fiber of its own and returns a handle
// that can be awaited, tested and cancelled. Cancellation is delivered as a
// `Cancelled` exception at the fiber's current suspension point, once per
// `cancel()` call: a fiber may catch it, clean up (awaiting again), and go on.
//
// g++ 12 rejects ("array used as initializer") a braced list of class-type
// elements in any full expression of a coroutine that holds a co_await, as in
// `co_await z.output({"--version"})`: build the list as a named local first.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace zc::async {

// Raised at a suspension point of a cancelled fiber. Deliberately not a
// std::exception, so that handlers of ordinary errors never swallow it.
struct Cancelled {
  std::string reason;
};

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto c = h.promise().continuation;
      return c ? c : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase {
    std::optional<T> value;
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    template <class U>
    void return_value(U&& v) {
      value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> h) : m_h(h) {}
  Task(Task&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (m_h) m_h.destroy();
      m_h = std::exchange(o.m_h, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (m_h) m_h.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    m_h.promise().continuation = parent;
    return m_h;
  }
  T await_resume() {
    auto& p = m_h.promise();
    if (p.error) std::rethrow_exception(p.error);
    return std::move(*p.value);
  }

  std::coroutine_handle<promise_type> handle() const { return m_h; }

 private:
  std::coroutine_handle<promise_type> m_h;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : detail::PromiseBase {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    void return_void() {}
  };

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> h) : m_h(h) {}
  Task(Task&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (m_h) m_h.destroy();
      m_h = std::exchange(o.m_h, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (m_h) m_h.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    m_h.promise().continuation = parent;
    return m_h;
  }
  void await_resume() {
    if (m_h.promise().error) std::rethrow_exception(m_h.promise().error);
  }

  std::coroutine_handle<promise_type> handle() const { return m_h; }

 private:
  std::coroutine_handle<promise_type> m_h;
};

}  // namespace zc::async
