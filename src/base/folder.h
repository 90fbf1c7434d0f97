// The one way the tool writes a file: into a folder it has opened once, by
// name relative to that folder's descriptor, so that nothing swapped into the
// path meanwhile can move the write elsewhere.
//
// Every writer (config files, Kubernetes manifests, the stack registration and
// its unit file, the temporary Dockerfile of an inline build) goes through here.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace zc {

// Gives the text of a file piece by piece to `put`, so that a large text
// need not be held whole.
using TextSink = std::function<void(std::string_view)>;
using TextSource = std::function<void(const TextSink& put)>;

class Folder {
 public:
  // The folder at `path` as the user named it: links in that path are the
  // user's own and are followed. It must exist.
  static Folder named(const std::string& path);
  // The same, but missing folders of `path` are made (mode 0777 less the
  // umask); a folder the tool makes is opened without following a link, so a
  // link put in its place between the two steps is refused.
  static Folder made(const std::string& path);
  // The folder `below` (components without "." and "..") under the existing
  // folder `root`, each component made private to the user (0700) where
  // missing; each one, made or found, must be a directory of this user and no
  // link, or another user of a shared `root` such as /tmp could read or
  // redirect what is written below it.
  static Folder private_below(const std::string& root, std::string_view below);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;
  ~Folder();

  int fd() const { return m_fd; }
  const std::string& path() const { return m_path; }
  // The path of `name` in this folder, as messages show it.
  std::string path_of(std::string_view name) const;
  // Whether a link at a file's name is followed: only in a folder the user
  // named, since the link is then theirs.
  bool follows_named_link() const { return m_follows_named_link; }

 private:
  friend void write_file_at(const std::string& path, const TextSource& text, mode_t mode);
  Folder(int fd, std::string path, bool follows_named_link);

  int m_fd;
  std::string m_path;
  bool m_follows_named_link;
};

// Writes the file `name` (one component: no "/", not "." or "..") in
// `folder` with the permission bits `mode`:
// - a missing or regular file is replaced whole: the text goes to a new
//   temporary file beside it (made with O_EXCL, never through a link), is
//   flushed to disk and renamed over the name, so a reader sees the old file
//   or the new one, never a part;
// - anything else that exists there (a device, a FIFO) is written to as it
//   is, never replaced: `-o /dev/null` stays the device;
// - a link at the name is followed only in a folder the user named (it is
//   theirs, as /dev/stdout is); in a folder the tool made it is replaced.
// RuntimeError "cannot write <path>: <reason>" on any failure, the temporary
// file removed.
void write_file(const Folder& folder, std::string_view name, const TextSource& text, mode_t mode);
void write_file(const Folder& folder, std::string_view name, std::string_view text, mode_t mode);

// write_file of the path as the user named it: its folder opened with
// Folder::named, the failure to open it reported for the file.
void write_file_at(const std::string& path, const TextSource& text, mode_t mode);

// Writes `text` to a new file whose name is `prefix` and six random
// characters, private to the user, never one that exists nor through a link.
// Returns the name. RuntimeError "cannot write <folder>/<prefix>...: <reason>".
std::string write_new_file(const Folder& folder, std::string_view prefix, std::string_view text);

}  // namespace zc
