// The parsed options record: option destination to value, as the parser
// stores it. A missing entry reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

using Options = Map;

// Readers of the options record; a missing or null entry gives the fallback.
bool opt_bool(const Options& o, std::string_view key);
std::optional<std::string> opt_str(const Options& o, std::string_view key);
std::optional<int64_t> opt_int(const Options& o, std::string_view key);
// A list entry as texts; a single text counts as a one-element list.
std::vector<std::string> opt_list(const Options& o, std::string_view key);

}  // namespace zc
