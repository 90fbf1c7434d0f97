// The shutdown-timeout rule shared by `down`, `stop` and `restart`.
#pragma once

#include <string>
#include <vector>

#include "cli/compose.h"

namespace zc {

// The grace period a container gets when no --timeout and no
// stop_grace_period say otherwise.
inline constexpr const char* k_stop_grace_period = "10";

// The engine "stop" options for one container record: "-t" and the seconds
// from --timeout (0 included), else the record's stop_grace_period, else
// k_stop_grace_period; nothing when the period is not a duration the tool
// understands, so the engine's own default applies.
std::vector<std::string> stop_timeout_args(const Options& args, const Map& cnt);

}  // namespace zc
