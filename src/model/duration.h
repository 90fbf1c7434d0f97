// Durations of health-check timings ("1m30s", "500ms", "2.5s") in seconds.
#pragma once

#include <cstdint>
#include <optional>

#include "model/value.h"

namespace zc {

// A number is seconds; a text is a sequence of <decimal><unit> with the units
// h, m, s, ms, us (or µs) and ns, or a bare decimal (seconds). Anything else,
// negative values included, gives nothing.
std::optional<double> duration_seconds(const Value& v);

// The longest duration the tool takes, from its command line or a compose
// file: ten years. Far beyond any wait a person means, and far below what
// would overflow a deadline on the clock.
inline constexpr int64_t k_max_duration_seconds = 315'360'000;

}  // namespace zc
