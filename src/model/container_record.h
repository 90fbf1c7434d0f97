// The keys that planning gives every container record, read in one place.
// A record stays a Map, since translation and `config` read the compose keys
// in it as they are; only these keys, the ones every command reads, are
// spelled here, with their types. A key that is missing or of another type
// reads as empty: planning never leaves it so, and a record a command built
// itself must not crash it.
#pragma once

#include <optional>
#include <string>

#include "model/value.h"

namespace zc {

// "name": the container's name (also the name of a pod record).
const std::string& record_name(const Map& cnt);

// "_service": the service the container is a replica of.
const std::string& record_service(const Map& cnt);

// "_deps": every service the record's service depends on, directly or not.
const NameSet& record_deps(const Map& cnt);

// "image" as text; nothing when the key is missing or null (a service run
// from a root file system has no image).
std::optional<std::string> record_image(const Map& cnt);

}  // namespace zc
