// Small /bin/sh stand-ins for the engine, written into a fresh directory per
// test, and helpers to run coroutine test bodies on the loop.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "async/primitives.h"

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

// Polls until the file exists (a fake announces it is ready by writing it).
inline async::Task<void> wait_for_file(const FakeEngineDir& d, std::string name) {
  for (int i = 0; i < 1000 && !d.exists(name); ++i) co_await async::sleep(0.01);
}

inline bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace zc::testing
