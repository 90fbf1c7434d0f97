// Configs of a container: without a cluster manager each one is a read-only
// bind mount of a file. A config given by `content` or by `environment` (the
// name of a project variable) is written to a file of its own under the
// project's runtime directory first.
#pragma once

#include <optional>
#include <string>

#include "model/value.h"

namespace zc {

// One `configs` entry of a container, as a mount.
struct ConfigMount {
  std::string source;  // the host file
  std::string target;  // absolute path in the container
  // The text to write to `source` before the container is created; absent
  // for a `file` config, whose file is mounted as it is.
  std::optional<std::string> content;
  int mode = 0444;  // of a written file
};

// Where the written configs of a project live: $XDG_RUNTIME_DIR/zorvan-compose/
// <project>/configs, or /tmp/zorvan-compose-<uid>/<project>/configs without it.
std::string config_directory(const std::string& project_name);

// The mount for `entry` (a name, or a map with `source`, `target`, `uid`,
// `gid`, `mode`) of the container record `cnt`, from the top-level
// declarations `declared`; relative `file` paths resolve against `dirname`,
// `environment` names a variable of `environ`. Absent for an external config,
// which needs a cluster manager and is skipped with a warning. uid and gid,
// and the mode of a `file` config, cannot be applied to a bind-mounted file:
// each gets a warning naming service and config. ValueError for an
// undeclared config, a declaration without file, content, environment or
// external, an unset variable and a bad mode.
std::optional<ConfigMount> config_mount(const Map& declared, const Map& environ,
                                        const std::string& dirname, const std::string& directory,
                                        const Map& cnt, const Value& entry);

// Writes a config's file: the directories private to the user (refused when
// the top one is a link or belongs to another user), the file replaced whole
// with its mode. RuntimeError naming the path when it cannot be written.
void write_config_file(const ConfigMount& mount, const std::string& directory);

}  // namespace zc
