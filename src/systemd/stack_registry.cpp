/*
 * Keeps one environment file per compose project in a per-user directory and reads that directory
 * back as the list of projects. Building the path and building the text each throw on input they
 * refuse and touch no file, so a caller that does both before writing leaves nothing behind on a
 * refusal. The directory itself is the only state.
 */
#include "systemd/stack_registry.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/folder.h"
#include "base/paths.h"

namespace zc {

namespace {

std::string system_message(int err) { return std::strerror(err); }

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
    // The filter comes before the line break check, so a multi-line value under another name is
    // skipped, not refused.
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

// `path` must be `stacks_dir`, "/" and a file name, as stack_env_path builds it: what follows that
// slash is written inside the folder.
void write_stack_env_file(const std::string& stacks_dir, const std::string& path,
                          const std::string& text) {
  Folder folder = Folder::made(stacks_dir);
  // The values may be credentials: the file is its owner's alone.
  write_file(folder, std::string_view(path).substr(stacks_dir.size() + 1), text, 0600);
}

std::vector<std::string> registered_projects(const std::string& stacks_dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(stacks_dir.c_str()), ::closedir);
  if (!dir) {
    // No directory means no project yet; other failures, such as denied access, are reported.
    if (errno == ENOENT || errno == ENOTDIR) return names;
    throw RuntimeError("cannot list " + stacks_dir + ": " + system_message(errno));
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    // This drops "." and ".." too; "app.env" passes and is listed as "app".
    if (name.starts_with(".") || !name.ends_with(".env")) continue;
    names.emplace_back(name.substr(0, name.size() - 4));
  }
  return names;
}

}  // namespace zc
