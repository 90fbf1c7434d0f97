#include "base/folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "base/files.h"

namespace zc {

namespace {

constexpr int k_dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void cannot_write(const std::string& path, int err) {
  throw RuntimeError("cannot write " + path + ": " + std::strerror(err));
}

[[noreturn]] void cannot_create(const std::string& path, int err) {
  throw RuntimeError("cannot create directory " + path + ": " + std::strerror(err));
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Each "/"-separated component of `path`, empty ones skipped.
template <class F>
void for_each_component(std::string_view path, F&& f) {
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) f(path.substr(at, end - at));
    at = end + 1;
  }
}

bool is_one_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string random_suffix() {
  static constexpr char k_chars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness comes from O_EXCL; the randomness only makes a clash unlikely.
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string out;
  for (unsigned char b : bytes) out += k_chars[b % (sizeof k_chars - 1)];
  return out;
}

// A new file in `dir_fd` named `prefix` and a random suffix, opened for
// writing: O_EXCL so that it is never a file that was there, O_NOFOLLOW so
// that a link planted under the name is never written through.
int create_new(int dir_fd, std::string_view prefix, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(prefix) + random_suffix();
    int fd =
        ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes the whole text to `fd`; 0 or the errno of the failure.
int write_text(int fd, const TextSource& text) {
  int error = 0;
  text([&](std::string_view piece) {
    if (error == 0) error = write_whole(fd, piece);
  });
  return error;
}

// A device, a FIFO or what a link the user named leads to: written as it is.
void write_in_place(int dir_fd, const std::string& path, std::string_view name, bool follow,
                    const TextSource& text) {
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = ::openat(dir_fd, std::string(name).c_str(), flags);
  if (fd < 0) cannot_write(path, errno);
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno : 0;
  // A regular file behind a link is written from its start, as a shell's
  // redirection through the link would.
  if (error == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) error = errno;
  if (error == 0) error = write_text(fd, text);
  if (error == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) cannot_write(path, error);
}

}  // namespace

Folder::Folder(int fd, std::string path, bool follows_named_link)
    : m_fd(fd), m_path(std::move(path)), m_follows_named_link(follows_named_link) {}

Folder::Folder(Folder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_follows_named_link(other.m_follows_named_link) {}

Folder::~Folder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string Folder::path_of(std::string_view name) const { return joined(m_path, name); }

Folder Folder::named(const std::string& path) {
  int fd = ::open(path.empty() ? "." : path.c_str(), k_dir_flags);
  if (fd < 0) cannot_write(path, errno);
  return Folder(fd, path, true);
}

Folder Folder::made(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  int fd = ::open(absolute ? "/" : ".", k_dir_flags);
  if (fd < 0) cannot_create(path, errno);
  Folder at(fd, path, false);
  std::string so_far = absolute ? "/" : "";
  for_each_component(path, [&](std::string_view c) {
    so_far = joined(so_far, c);
    const std::string name(c);
    // An existing folder is the user's, links and all.
    int next = ::openat(at.m_fd, name.c_str(), k_dir_flags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(at.m_fd, name.c_str(), 0777) != 0 && errno != EEXIST)
        cannot_create(so_far, errno);
      next = ::openat(at.m_fd, name.c_str(), k_dir_flags | O_NOFOLLOW);
    }
    if (next < 0) cannot_create(so_far, errno == ELOOP ? ENOTDIR : errno);
    ::close(at.m_fd);
    at.m_fd = next;
  });
  return at;
}

Folder Folder::private_below(const std::string& root, std::string_view below) {
  int fd = ::open(root.c_str(), k_dir_flags);
  if (fd < 0) cannot_create(root, errno);
  Folder at(fd, root, false);
  std::string so_far = root;
  for_each_component(below, [&](std::string_view c) {
    so_far = joined(so_far, c);
    if (!is_one_component(c)) cannot_create(so_far, EINVAL);
    const std::string name(c);
    if (::mkdirat(at.m_fd, name.c_str(), 0700) != 0 && errno != EEXIST)
      cannot_create(so_far, errno);
    int next = ::openat(at.m_fd, name.c_str(), k_dir_flags | O_NOFOLLOW);
    struct stat st;
    if (next < 0 || ::fstat(next, &st) != 0 || st.st_uid != ::geteuid()) {
      if (next >= 0) ::close(next);
      throw RuntimeError("cannot use directory " + so_far +
                         ": it is a link or not a directory of this user");
    }
    ::close(at.m_fd);
    at.m_fd = next;
  });
  return at;
}

void write_file(const Folder& folder, std::string_view name, const TextSource& text, mode_t mode) {
  const std::string path = folder.path_of(name);
  if (!is_one_component(name)) cannot_write(path, name.empty() ? EISDIR : EINVAL);
  struct stat st;
  if (::fstatat(folder.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) cannot_write(path, EISDIR);
    if (S_ISLNK(st.st_mode) && folder.follows_named_link()) {
      write_in_place(folder.fd(), path, name, true, text);
      return;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      write_in_place(folder.fd(), path, name, false, text);
      return;
    }
  } else if (errno != ENOENT) {
    cannot_write(path, errno);
  }

  std::string temporary;
  int fd = create_new(folder.fd(), ".zorvan-compose-", 0600, temporary);
  if (fd < 0) cannot_write(path, errno);
  int error = 0;
  try {
    error = write_text(fd, text);
  } catch (...) {
    // A text that fails half-way leaves nothing behind, the old file intact.
    ::close(fd);
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    throw;
  }
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // Flushed before the rename, or a crash could leave the name on an empty file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 &&
      ::renameat(folder.fd(), temporary.c_str(), folder.fd(), std::string(name).c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    cannot_write(path, error);
  }
}

void write_file(const Folder& folder, std::string_view name, std::string_view text, mode_t mode) {
  write_file(folder, name, TextSource([text](const TextSink& put) { put(text); }), mode);
}

void write_file_at(const std::string& path, const TextSource& text, mode_t mode) {
  size_t slash = path.find_last_of('/');
  // Made once, not assigned a literal after: GCC 12 warns (-Wrestrict) about
  // the copy of a literal into a string that held a substring.
  const std::string folder_path = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  int fd = ::open(folder_path.c_str(), k_dir_flags);
  // The failure names the file asked for, not its folder.
  if (fd < 0) cannot_write(path, errno);
  write_file(Folder(fd, folder_path, true), name, text, mode);
}

std::string write_new_file(const Folder& folder, std::string_view prefix, std::string_view text) {
  std::string name;
  int fd = create_new(folder.fd(), prefix, 0600, name);
  if (fd < 0) cannot_write(folder.path_of(std::string(prefix) + "XXXXXX"), errno);
  int error = write_whole(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(folder.fd(), name.c_str(), 0);
    cannot_write(folder.path_of(name), error);
  }
  return name;
}

}  // namespace zc
