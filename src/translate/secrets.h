// Secrets of a container or an image build: a read-only bind mount of the
// secret file (run form), a "--secret id=..,src=.." option (build form), or a
// reference to a secret the engine already holds (both forms).
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

struct Project;

// The two arguments for one `secrets` entry (a name, or a map with `source`
// and optional `target`, `uid`, `gid`, `mode`, `type`) of record `cnt`; only
// its `_service` is read. Reads the project's `declared_secrets` and `dirname`.
// ValueErrors: the undeclared, unparsable, invalid build target and custom
// reference errors, and `ERROR: secret "<name>" used by service "<service>"
// must be declared as a mapping` for a declaration that is null or not a map.
// Logs the uid/gid/mode and no-op target warnings.
std::vector<std::string> get_secret_args(const Project& compose, const Map& cnt,
                                         const Value& secret, bool zorvan_is_building = false);

}  // namespace zc
