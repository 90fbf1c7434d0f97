// A service's `build` section, read once for the builds, the image a service
// without `image` gets, the graph and the watched folders.
#pragma once

#include <optional>
#include <string>

#include "model/value.h"

namespace zc {

struct BuildSection {
  // As written ("." when not given): after loading an absolute path or a
  // remote context.
  std::string context = ".";
  // The section's keys as written; empty for the text form.
  Map options;
};

// The `build` of `svc` (a service map or a container record): a text is the
// context alone; none when the key is absent or null. ValueError "service
// [<service>]: [build] must be a text or a map, not <kind>" for any other
// value (loading refuses it first).
std::optional<BuildSection> read_build(const std::string& service, const Map& svc);

}  // namespace zc
