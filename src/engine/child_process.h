// One child process: started with posix_spawnp, its exit watched on the loop.
//
// The unit is passive: it starts the program, hands out the parent ends of its
// output pipes, records the exit status when the process ends and lets fibers
// await that. Deciding when to signal it belongs to the caller. An object that
// goes away while its process still runs kills and reaps it, so no child can
// outlive its owner.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "async/task.h"

namespace zc {

// The program could not be started. The message reads like the system's own:
// "[Errno 2] No such file or directory: 'zorvan'".
struct StartError : std::runtime_error {
  StartError(int error_number, const std::string& program);
  int error_number;
};

class ChildProcess {
 public:
  enum class Streams {
    Inherit,  // the child uses the program's own stdin, stdout and stderr
    Pipes,    // stdout and stderr each go to a pipe; stdin is inherited
  };

  // Starts argv[0], looked up on the search path when it holds no slash.
  // Throws StartError when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, Streams streams);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return m_pid; }
  // Parent ends of the pipes (O_CLOEXEC); -1 with inherited streams or once
  // taken. The taker owns the descriptor.
  int take_stdout_fd() { return std::exchange(m_stdout_fd, -1); }
  int take_stderr_fd() { return std::exchange(m_stderr_fd, -1); }

  bool exited() const { return m_status.has_value(); }
  // Exit code, or minus the number of the signal that ended the process.
  int status() const { return *m_status; }

  // Awaits the exit; a cancellation of the awaiting fiber is delivered here
  // and leaves the process running.
  async::Task<int> wait_exit();

  // Sends `signum` unless the process has been reaped (its pid may then
  // belong to another process).
  void send_signal(int signum);

  class Watch;
  class ExitAwaiter;

 private:
  friend class Watch;
  friend class ExitAwaiter;
  void on_exit(int status);

  pid_t m_pid = -1;
  int m_stdout_fd = -1;
  int m_stderr_fd = -1;
  std::optional<int> m_status;
  Watch* m_watch = nullptr;
  std::vector<ExitAwaiter*> m_waiters;
};

}  // namespace zc
