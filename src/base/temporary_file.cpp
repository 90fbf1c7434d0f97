#include "base/temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/files.h"

namespace zc {

namespace {

[[noreturn]] void failed(int error) {
  throw RuntimeError(std::string("cannot write a temporary file: ") + std::strerror(error));
}

}  // namespace

TemporaryFile::TemporaryFile(std::string_view text) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zorvan-compose-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens the file for the user alone, and never an existing one.
  int fd = ::mkstemp(name.data());
  if (fd < 0) failed(errno);
  m_path = name.data();
  if (int error = write_whole(fd, text)) {
    ::close(fd);
    ::unlink(m_path.c_str());
    failed(error);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(m_path.c_str());
    failed(error);
  }
}

TemporaryFile::~TemporaryFile() { ::unlink(m_path.c_str()); }

}  // namespace zc
