// Watching folder trees for changes with the kernel's inotify interface.
//
// inotify watches one folder, not what lies below it, so the watcher adds a
// watch to every folder of a tree as it walks it and to each folder that
// appears later. libuv's fs events do the same one folder at a time on
// Linux; using inotify directly gives one descriptor for every tree, one
// read for thousands of events and the kernel's queue overflow as an event.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "async/task.h"

namespace zc {

// The text of the error when the kernel refuses a watch for lack of watches.
std::string watch_limit_message(const std::string& folder, long limit);

class TreeWatcher {
 public:
  // Whether the walk leaves out the folder (absolute path) and all below it.
  using Prune = std::function<bool(const std::string& folder)>;

  // Throws RuntimeError when the kernel gives no inotify instance.
  TreeWatcher();
  ~TreeWatcher();
  TreeWatcher(const TreeWatcher&) = delete;
  TreeWatcher& operator=(const TreeWatcher&) = delete;

  // Watches `root` (an absolute, normal path: a folder and everything below
  // it not pruned, or a file) and the nearest folder above it that exists,
  // so that the root's removal and its coming back are seen, the root
  // itself missing at first included. Throws RuntimeError naming the kernel
  // limit when it runs out of watches.
  void add_root(const std::string& root, Prune prune);

  // Waits for changes and yields the absolute paths that changed under a
  // root since the last call, in the order seen, each once: files written,
  // created, removed or moved, and folders created, removed or moved (a new
  // folder is reported itself, not file by file, and is watched from then
  // on). After the kernel's queue overflowed, every root is reported.
  async::Task<std::vector<std::string>> changes();

  // Folders watched now.
  size_t watch_count() const { return m_folders.size(); }

 private:
  struct Root {
    std::string path;
    Prune prune;
  };
  void ensure_root(const Root& root);
  void walk(const std::string& folder, const Prune& prune);
  bool watch_folder(const std::string& folder);
  void forget_below(const std::string& folder);
  const Root* root_holding(const std::string& path) const;
  void drain(std::vector<std::string>& out);

  int m_fd = -1;
  std::unordered_map<int, std::string> m_folders;  // watch descriptor to folder
  std::vector<Root> m_roots;
};

}  // namespace zc
