// Mount options of a container, and what a mount needs before the container
// is created: the host directory of a bind mount, or the named volume in the
// engine, created with the project labels when it is missing.
#pragma once

#include <string>
#include <vector>

#include "async/task.h"
#include "model/value.h"

namespace zc {

class ZorvanCompose;

// The two arguments for one `volumes` entry of record `cnt`: "--tmpfs" and the
// tmpfs text, or "-v" and the volume text. Errors of the option text come
// before anything is created; then assert_volume. Reads and names into
// `compose.vols`, reads `project_name` and `dirname`.
async::Task<std::vector<std::string>> get_mount_args(ZorvanCompose& compose, const Map& cnt,
                                                     const Value& volume);

// Creates what a named mount description needs: a missing bind directory
// (creation failures ignored), or a missing engine volume, with the project
// labels, the declaration's labels, driver and options, checked by a second
// inspect. RuntimeError "External volume [<name>] does not exists" (nesting
// the engine error) for a missing external volume; EngineProcessError when
// creation or the second inspect fails.
async::Task<void> assert_volume(ZorvanCompose& compose, const Map& mount_dict);

// The text after "-v": "<source>:<target>[:<options>]". ValueError "unknown
// mount type:<type>" for a type other than bind or volume, and "missing mount
// source for <type> on <service>" for a mount without source.
std::string mount_desc_to_volume_args(const Map& mount_desc, const std::string& srv_name);

// The text after "--tmpfs": "<target>[:size=<size>][,mode=<mode>]".
std::string mount_desc_to_tmpfs_args(const Map& mount_desc);

}  // namespace zc
