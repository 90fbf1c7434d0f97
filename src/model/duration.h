// Durations of health-check timings ("1m30s", "500ms", "2.5s") in seconds.
#pragma once

#include <optional>

#include "model/value.h"

namespace zc {

// A number is seconds; a text is a sequence of <decimal><unit> with the units
// h, m, s, ms, us (or µs) and ns, or a bare decimal (seconds). Anything else,
// negative values included, gives nothing.
std::optional<double> duration_seconds(const Value& v);

}  // namespace zc
