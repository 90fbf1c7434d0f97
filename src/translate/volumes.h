// Mount options of a container, and what a mount needs before the container
// is created: the host directory of a bind mount, or the named volume in the
// engine, created with the project labels when it is missing.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"
#include "translate/requirement.h"

namespace zc {

struct Project;

// The two arguments for one `volumes` entry of record `cnt`: "--tmpfs" and the
// tmpfs text, or "-v" and the volume text; appends to `needs` what the mount
// needs in place: the host directory of a bind mount (absolute, links
// resolved) or the named engine volume with its declaration. Reads and names
// into the project's `vols`, reads its name and directory.
std::vector<std::string> get_mount_args(const Project& project, const Map& cnt, const Value& volume,
                                        std::vector<Requirement>& needs);

// The arguments after the engine subcommand "volume" that create volume
// `name` from its declaration `decl`: the project labels, the declaration's
// labels, driver and options. ValueError naming the volume for `driver_opts`
// that is not a mapping.
std::vector<std::string> get_volume_create_args(const Map& decl, const std::string& proj,
                                                const std::string& name);

// The text after "-v": "<source>:<target>[:<options>]". ValueError "unknown
// mount type:<type>" for a type other than bind or volume, and "missing mount
// source for <type> on <service>" for a mount without source.
std::string mount_desc_to_volume_args(const Map& mount_desc, const std::string& srv_name);

// The text after "--tmpfs": "<target>[:size=<size>][,mode=<mode>]".
std::string mount_desc_to_tmpfs_args(const Map& mount_desc);

}  // namespace zc
