// Compose sizes, CPU counts and durations as the quantities and whole seconds
// that Kubernetes objects take. Each returns nothing for a value it cannot
// read; the caller, which knows the service and key, reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/value.h"

namespace zc {

// A byte size: an integer is bytes; a text is a number and a unit, b, k, m,
// g or t (optionally followed by "b" or "ib", any case), each a power of
// 1024 as compose reads them: "512m" -> "512Mi", "1.5g" -> "1.5Gi",
// "100" -> "100".
std::optional<std::string> size_quantity(const Value& v);

// A CPU count (number or numeric text, above zero): whole numbers as they
// are, fractions in thousandths rounded up: 0.5 -> "500m", 2 -> "2".
std::optional<std::string> cpu_quantity(const Value& v);

// A duration in whole seconds, rounded up: a number is seconds; a text is a
// sequence of number-unit pairs (h, m, s, ms, us, ns), "1m30s", "500ms", or
// a bare number of seconds.
std::optional<int64_t> whole_seconds(const Value& v);

}  // namespace zc
