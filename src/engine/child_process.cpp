#include "engine/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "async/loop.h"
#include "engine/command_line_text.h"

extern char** environ;

namespace zc {

StartError::StartError(int error_number_, const std::string& program)
    : std::runtime_error(fmt::format("[Errno {}] {}: {}", error_number_,
                                     std::strerror(error_number_), quoted_literal(program))),
      error_number(error_number_) {}

namespace {

constexpr uint64_t k_exit_poll_ms = 10;

int decode_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) return -WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

// Closes the spawn's leftovers on every way out of the constructor.
struct SpawnState {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  SpawnState() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnState() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
  }
};

struct PidfdPoll {
  uv_poll_t handle;
  int fd;
};

}  // namespace

// Watches one pid until it is reaped: a pidfd polled on the loop turns
// readable when the process ends; kernels without pidfd_open get a short
// polling timer instead.
class ChildProcess::Watch {
 public:
  Watch(ChildProcess* owner, pid_t pid) : m_owner(owner), m_pid(pid) {
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    if (pidfd >= 0) {
      ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
      m_poll = new PidfdPoll;
      m_poll->fd = pidfd;
      uv_poll_init(async::loop(), &m_poll->handle, pidfd);
      m_poll->handle.data = this;
      uv_poll_start(&m_poll->handle, UV_READABLE,
                    [](uv_poll_t* h, int, int) { static_cast<Watch*>(h->data)->check(); });
    } else {
      m_timer = new uv_timer_t;
      uv_timer_init(async::loop(), m_timer);
      m_timer->data = this;
      uv_timer_start(
          m_timer, [](uv_timer_t* t) { static_cast<Watch*>(t->data)->check(); }, k_exit_poll_ms,
          k_exit_poll_ms);
    }
  }

  // Stops watching and frees the watch (the handles once libuv let them go).
  void dispose() {
    if (m_poll) {
      uv_close(reinterpret_cast<uv_handle_t*>(&m_poll->handle), [](uv_handle_t* h) {
        auto* p = reinterpret_cast<PidfdPoll*>(h);
        ::close(p->fd);
        delete p;
      });
    }
    if (m_timer) {
      uv_close(reinterpret_cast<uv_handle_t*>(m_timer),
               [](uv_handle_t* h) { delete reinterpret_cast<uv_timer_t*>(h); });
    }
    delete this;
  }

 private:
  void check() {
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(m_pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;  // still running
    // r < 0 (ECHILD) means someone else reaped it; report a kill rather than hang.
    const int status = r == m_pid ? decode_status(st) : -SIGKILL;
    ChildProcess* owner = m_owner;
    owner->m_watch = nullptr;
    dispose();  // deletes this
    owner->on_exit(status);
  }

  ChildProcess* m_owner;
  pid_t m_pid;
  PidfdPoll* m_poll = nullptr;
  uv_timer_t* m_timer = nullptr;
};

class ChildProcess::ExitAwaiter : public async::Wait {
 public:
  explicit ExitAwaiter(ChildProcess& c) : m_child(c) {}
  bool await_ready() const { return m_child.exited(); }
  bool await_suspend(std::coroutine_handle<> h) {
    m_self = async::current_fiber();
    if (!m_self->park(h, this)) return false;
    m_child.m_waiters.push_back(this);
    return true;
  }
  int await_resume() {
    if (m_self) m_self->take_cancel();
    return m_child.status();
  }
  void abort() override {
    auto& w = m_child.m_waiters;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  void wake() { m_self->wake(); }

 private:
  ChildProcess& m_child;
  async::Fiber* m_self = nullptr;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Streams streams) {
  SpawnState s;
  if (streams == Streams::Pipes) {
    // O_CLOEXEC: no other child, spawned now or later, inherits these ends.
    if (::pipe2(s.out, O_CLOEXEC) != 0 || ::pipe2(s.err, O_CLOEXEC) != 0)
      throw StartError(errno, argv.at(0));
    // dup2 onto 1 and 2 clears close-on-exec for the child's copies only.
    posix_spawn_file_actions_adddup2(&s.actions, s.out[1], 1);
    posix_spawn_file_actions_adddup2(&s.actions, s.err[1], 2);
  }
  // The engine must see default signal handling and an empty mask whatever
  // this program ignores, handles or blocks (libuv installs handlers).
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM,
                  SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    sigaddset(&defaults, sig);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setsigmask(&s.attr, &empty);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches the path only for a name without a slash.
  int rc = ::posix_spawnp(&pid, args[0], &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) throw StartError(rc, argv[0]);
  m_pid = pid;
  if (streams == Streams::Pipes) {
    m_stdout_fd = std::exchange(s.out[0], -1);
    m_stderr_fd = std::exchange(s.err[0], -1);
  }
  m_watch = new Watch(this, pid);
}

ChildProcess::~ChildProcess() {
  close_fd(m_stdout_fd);
  close_fd(m_stderr_fd);
  if (m_watch) std::exchange(m_watch, nullptr)->dispose();
  if (!m_status) {
    // The owner gave up on the process (its frame was destroyed): take it
    // down now rather than leave it running behind the tool.
    ::kill(m_pid, SIGKILL);
    int st;
    while (::waitpid(m_pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

void ChildProcess::on_exit(int status) {
  m_status = status;
  auto waiters = std::move(m_waiters);
  m_waiters.clear();
  for (auto* w : waiters) w->wake();
}

async::Task<int> ChildProcess::wait_exit() { co_return co_await ExitAwaiter(*this); }

void ChildProcess::send_signal(int signum) {
  if (!m_status) ::kill(m_pid, signum);
}

}  // namespace zc
