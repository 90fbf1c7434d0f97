// Small /bin/sh stand-ins for the engine, written into a fresh directory per
// test, and the readiness points the tests await instead of the time passing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "async/loop.h"
#include "async/primitives.h"
#include "engine/pipe_reader.h"

namespace zc::testing {

class FakeEngineDir {
 public:
  FakeEngineDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zc-engine-XXXXXX").string();
    m_dir = ::mkdtemp(tmpl.data());
  }
  ~FakeEngineDir() { std::filesystem::remove_all(m_dir); }

  // Writes an executable script `name` whose body is `body` and returns its path.
  std::string script(const std::string& name, const std::string& body) const {
    std::string p = path(name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(m_dir / name); }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path m_dir;
};

// A readiness point of a fake engine process: a named pipe in the fake's
// directory that its script writes a line into once it is ready
// (`echo > "$0.ready"` for the name "zorvan.ready"). The test awaits the
// writer's close; a writer blocks until the test listens, so the listening
// starts before the fake does.
class Announcement {
 public:
  Announcement(const FakeEngineDir& d, const std::string& name) : m_path(d.path(name)) {
    std::filesystem::remove(m_path);
    ::mkfifo(m_path.c_str(), 0600);
    // Without O_NONBLOCK the open would wait for the writer.
    m_reader = std::make_unique<PipeReader>(
        ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), [](std::string_view) {});
  }
  async::Task<void> heard() { co_await m_reader->wait_end(); }

 private:
  std::string m_path;
  std::unique_ptr<PipeReader> m_reader;
};

// Resumes once every fiber that was ready to run has had its turn: a
// cancellation delivered before this call has been acted on by then.
inline async::Task<void> next_turn() {
  co_await async::spawn([]() -> async::Task<void> { co_return; }()).join();
}

inline bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace zc::testing
