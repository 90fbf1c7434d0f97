#include "systemd/stack_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/files.h"
#include "base/paths.h"

namespace zc {

namespace {

std::string system_message(int err) { return std::strerror(err); }

void make_directories(const std::string& dir) {
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    path = dir.substr(0, next);
    pos = next;
    if (path.empty() || path == "/") continue;
    if (::mkdir(path.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    throw RuntimeError("cannot create directory " + path + ": " +
                       system_message(err == EEXIST ? ENOTDIR : err));
  }
}

}  // namespace

std::string stacks_directory() { return expand_user("~/.config/containers/compose/projects"); }

std::string stack_env_path(const std::string& stacks_dir, const std::string& project) {
  if (project.empty() || project == "." || project == ".." ||
      project.find('/') != std::string::npos)
    throw RuntimeError("cannot register project [" + project +
                       "]: a project name must not be empty, \".\" or \"..\", nor hold \"/\"");
  return stacks_dir + "/" + project + ".env";
}

std::string stack_env_text(const Map& environ) {
  std::string text;
  for (const auto& [key, value] : environ) {
    if (!key.is_str()) continue;
    const std::string& name = key.as_str();
    if (!name.starts_with("COMPOSE_") && !name.starts_with("ZORVAN_")) continue;
    if (value.is_null()) continue;
    std::string v = text_form(value);
    // The service manager ends an entry at a carriage return as well.
    if (v.find_first_of("\n\r") != std::string::npos)
      throw RuntimeError("cannot register the stack: the value of " + name + " holds a line break");
    text += name + "=" + v + "\n";
  }
  return text;
}

void write_stack_env_file(const std::string& stacks_dir, const std::string& path,
                          const std::string& text) {
  make_directories(stacks_dir);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw RuntimeError("cannot write " + path + ": " + system_message(errno));
  if (int err = write_whole(fd, text)) {
    ::close(fd);
    throw RuntimeError("cannot write " + path + ": " + system_message(err));
  }
  if (::close(fd) != 0) throw RuntimeError("cannot write " + path + ": " + system_message(errno));
}

std::vector<std::string> registered_projects(const std::string& stacks_dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(stacks_dir.c_str()), ::closedir);
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return names;
    throw RuntimeError("cannot list " + stacks_dir + ": " + system_message(errno));
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name.starts_with(".") || !name.ends_with(".env")) continue;
    names.emplace_back(name.substr(0, name.size() - 4));
  }
  return names;
}

}  // namespace zc
