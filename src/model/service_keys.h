// Which keys of a service the tool acts on. A key it cannot honour is never
// dropped in silence: planning warns once per service and key.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// The keys of `service` (named `name`) that nothing reads, as "key",
// "build.key" or "deploy.key": extension keys (x-...) and the tool's own
// (_...) aside. Values of another shape than a map are left for the stages
// that read them to refuse.
std::vector<std::string> unhonoured_keys(const Map& service);

// Logs "WARNING: service [<name>]: key [<key>] is not supported and is
// ignored" for each of them, service by service.
void warn_unhonoured_keys(const Map& services);

}  // namespace zc
