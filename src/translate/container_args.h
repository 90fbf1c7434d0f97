// The container-creation arguments of one container record: everything after
// the engine subcommand "run" or "create". The one place that maps compose
// service keys to the engine's container options.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"
#include "translate/requirement.h"

namespace zc {

struct Project;

// The argument list of record `cnt`, always starting with "--name=<name>",
// with "-d" when `detached`, and what it needs in place before the container
// is created (see commands/provision.h): the bind directories, named volumes
// and networks, and the files of configs given by content. Nothing is
// created here, so a key that fails leaves nothing behind. Model values are
// written in their text form. Throws the value and type errors of the keys it
// translates, and of mounts, networks, secrets and resources; a key that
// should be a list or a mapping and is not is a ValueError naming the service
// and the key.
ContainerArgs container_to_args(const Project& project, const Map& cnt, bool detached = true);

// The "--healthcheck-command" text of a health test given as a list: the
// words of "CMD" pass through two shells (the engine runs the text with
// /bin/sh -c, and the text runs /bin/sh -c again), so each word is quoted for
// both and arrives as one literal argument.
std::string cmd_healthcheck_text(const std::vector<std::string>& words);

}  // namespace zc
