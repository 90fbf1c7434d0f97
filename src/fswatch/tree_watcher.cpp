/*
 * Turns the kernel's inotify events into a list of changed absolute paths under a set of roots.
 * Adding a root watches the nearest existing folder above it and, when the root is a folder, walks
 * it to watch the folders that are not pruned. The map from watch descriptor to folder gives each
 * event its full path, so it has to follow the tree: draining the queue walks folders that appear
 * and forgets those that go. Waiting for changes alternates between draining the non-blocking
 * descriptor and sleeping until it is readable.
 */
#include "fswatch/tree_watcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <unordered_set>

#include "async/fd_wait.h"
#include "base/errors.h"
#include "base/log.h"

namespace zc {

namespace {

// Not IN_MODIFY: a file written is seen when it is closed, once, not at
// every write, which would flood the kernel's queue in a burst.
constexpr uint32_t k_events = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A file that cannot be opened leaves -1 and text that is no number gives 0; watch_limit_message()
// leaves the figure out for both.
long read_limit(const char* file) {
  std::ifstream in(file);
  long value = -1;
  in >> value;
  return value;
}

// The character after the prefix must be a slash, so "/a/bc" does not count as below "/a/b". The
// root folder already ends in its slash and is let through separately.
bool is_below_or_at(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                            (folder == "/" || path[folder.size()] == '/'));
}

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string child_of(const std::string& folder, const char* name) {
  std::string path;
  path.reserve(folder.size() + 1 + std::strlen(name));
  if (folder != "/") path = folder;
  path += '/';
  path += name;
  return path;
}

}  // namespace

std::string watch_limit_message(const std::string& folder, long limit) {
  std::string count = limit > 0 ? fmt::format("of {}", limit) : "on";
  // A known limit is doubled, so 8192 suggests 16384; an unknown one gets a fixed suggestion.
  long raised = limit > 0 ? limit * 2 : 524288;
  return fmt::format(
      "cannot watch {}: the kernel's limit {} inotify watches per user is reached "
      "(fs.inotify.max_user_watches); raise it with: sysctl fs.inotify.max_user_watches={}",
      folder, count, raised);
}

TreeWatcher::TreeWatcher() {
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd >= 0) return;
  if (errno == EMFILE)
    throw RuntimeError(fmt::format(
        "cannot watch files: the kernel's limit of {} inotify instances per user is reached "
        "(fs.inotify.max_user_instances); raise it with: sysctl fs.inotify.max_user_instances={}",
        read_limit("/proc/sys/fs/inotify/max_user_instances"),
        read_limit("/proc/sys/fs/inotify/max_user_instances") * 2));
  throw RuntimeError(fmt::format("cannot watch files: {}", std::strerror(errno)));
}

TreeWatcher::~TreeWatcher() { ::close(m_fd); }

bool TreeWatcher::watch_folder(const std::string& folder) {
  // The kernel returns the same descriptor for a folder it already watches, so a repeated walk
  // just writes the path again. A symbolic link to a folder is refused with ENOTDIR.
  int wd = inotify_add_watch(m_fd, folder.c_str(),
                             k_events | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK);
  if (wd >= 0) {
    m_folders[wd] = folder;
    return true;
  }
  if (errno == ENOSPC)
    throw RuntimeError(
        watch_limit_message(folder, read_limit("/proc/sys/fs/inotify/max_user_watches")));
  // Gone or replaced by a file since it was seen: its own event tells.
  if (errno != ENOENT && errno != ENOTDIR)
    log_warning("WARNING: cannot watch {}: {}", folder, std::strerror(errno));
  return false;
}

void TreeWatcher::walk(const std::string& folder, const Prune& prune) {
  // The watch comes before the listing: a subfolder created in between is then either listed or
  // told by an event. The other way round it could be missed.
  if (!watch_folder(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> below;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not fill in the entry type. The stat does not follow links, so a linked
    // folder is not entered here either.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) continue;
    std::string path = child_of(folder, name);
    if (prune && prune(path)) continue;
    below.push_back(std::move(path));
  }
  ::closedir(dir);
  // Descending only after closedir() keeps one directory open at a time, however deep the tree is.
  for (const auto& path : below) walk(path, prune);
}

void TreeWatcher::ensure_root(const Root& root) {
  // The nearest folder above that exists hears the root (or a folder on the
  // way to it) come back.
  std::string above = parent_of(root.path);
  struct stat st;
  while (above != "/" && (::stat(above.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    above = parent_of(above);
  // This watch also hears the root's siblings; drain() drops them because no root holds them.
  watch_folder(above);
  if (::lstat(root.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(root.path, root.prune);
}

void TreeWatcher::add_root(const std::string& root, Prune prune) {
  m_roots.push_back({root, std::move(prune)});
  ensure_root(m_roots.back());
}

const TreeWatcher::Root* TreeWatcher::root_holding(const std::string& path) const {
  for (const auto& root : m_roots)
    if (is_below_or_at(path, root.path)) return &root;
  return nullptr;
}

void TreeWatcher::forget_below(const std::string& folder) {
  for (auto it = m_folders.begin(); it != m_folders.end();) {
    if (is_below_or_at(it->second, folder)) {
      // The IN_IGNORED event this causes finds no entry in the map later and is skipped by
      // drain().
      inotify_rm_watch(m_fd, it->first);
      it = m_folders.erase(it);
    } else {
      ++it;
    }
  }
}

void TreeWatcher::drain(std::vector<std::string>& out) {
  std::unordered_set<std::string> seen;
  for (const auto& path : out) seen.insert(path);
  auto report = [&](const std::string& path) {
    if (root_holding(path) && seen.insert(path).second) out.push_back(path);
  };
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor does not block, so an empty queue ends the drain here with EAGAIN.
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // `len` counts the name with its padding. Stepping on before the checks lets each `continue`
      // below go to the next event.
      at += sizeof(inotify_event) + event->len;
      // An overflow event belongs to no watch (its descriptor is -1), so it must be handled before
      // the lookup.
      if (event->mask & IN_Q_OVERFLOW) {
        log_warning("WARNING: too many changes at once to follow one by one: syncing every path");
        for (const auto& root : m_roots) report(root.path);
        continue;
      }
      auto folder = m_folders.find(event->wd);
      if (folder == m_folders.end()) continue;
      if (event->mask & IN_IGNORED) {
        m_folders.erase(folder);
        continue;
      }
      if (event->len == 0) continue;  // the folder's own removal: its parent tells too
      const std::string path = child_of(folder->second, event->name);
      const bool is_dir = event->mask & IN_ISDIR;
      // A moved folder keeps its kernel watches; left in place, they would report changes at its
      // new location under the old path.
      if (is_dir && (event->mask & (IN_DELETE | IN_MOVED_FROM))) forget_below(path);
      if (is_dir && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
        const Root* root = root_holding(path);
        if (root && !(path != root->path && root->prune && root->prune(path)))
          walk(path, root->prune);
        // A folder on the way to a root that was missing.
        for (const auto& r : m_roots) {
          if (r.path == path || !is_below_or_at(r.path, path)) continue;
          // With root "/a/b/c" missing and "/a/b" just created, this moves the watch on to "/a/b".
          // If the root is already there by now, its creation may have raised no event, so it is
          // reported by hand.
          ensure_root(r);
          struct stat st;
          if (::lstat(r.path.c_str(), &st) == 0) report(r.path);
        }
      }
      report(path);
    }
  }
}

async::Task<std::vector<std::string>> TreeWatcher::changes() {
  std::vector<std::string> out;
  for (;;) {
    // Draining comes before waiting, so events already queued are returned without a sleep.
    drain(out);
    if (!out.empty()) co_return out;
    co_await async::wait_readable(m_fd);
  }
}

}  // namespace zc
