// Reading the keys of a container record (or of a map inside it) that the
// translation needs in one shape. A missing or null key reads as empty; any
// other shape is a ValueError that names the service and the key, so bad
// compose content never reaches the engine half-translated.
#pragma once

#include <string>
#include <string_view>

#include "model/value.h"

namespace zc {

// `parent[key]` as a map. `path` is the key as the message names it
// ("deploy.resources"); the error reads
// `service "<service>": <path> must be a mapping`.
const Map& map_field(const Map& parent, std::string_view key, const Map& cnt,
                     std::string_view path);

// `parent[key]` as a list. The error reads
// `service "<service>": <path> must be a list`.
const List& list_field(const Map& parent, std::string_view key, const Map& cnt,
                       std::string_view path);

}  // namespace zc
