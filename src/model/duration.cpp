/*
 * Converts a duration to seconds by reading number and unit pairs from left to right and adding
 * them up. Any piece that doesn't fit makes the whole text give nothing, never a partial sum.
 */
#include "model/duration.h"

#include <charconv>
#include <string_view>

namespace zc {

namespace {

std::optional<double> unit_seconds(std::string_view unit) {
  if (unit == "h") return 3600.0;
  if (unit == "m") return 60.0;
  if (unit == "s" || unit.empty()) return 1.0;
  if (unit == "ms") return 1e-3;
  // The micro sign is two bytes in UTF-8; the unit scan passes over both, as neither is a digit or
  // a dot.
  if (unit == "us" || unit == "\u00b5s") return 1e-6;
  if (unit == "ns") return 1e-9;
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> duration_seconds(const Value& v) {
  if (v.is_int()) return v.as_int() < 0 ? std::nullopt : std::optional<double>(double(v.as_int()));
  if (v.is_float()) return v.as_float() < 0 ? std::nullopt : std::optional<double>(v.as_float());
  if (!v.is_str()) return std::nullopt;
  std::string_view s = v.as_str();
  if (s.empty()) return std::nullopt;
  double total = 0;
  size_t i = 0;
  bool bare = true;
  // "1m30s" takes two rounds: 1 * 60, then 30 * 1, total 90. Units may come in any order or
  // repeat.
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '.')) ++i;
    if (i == start) return std::nullopt;
    double number = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, number);
    // from_chars must use up the whole run: for "1.2.3" it stops at the second dot, so the text is
    // refused.
    if (r.ec != std::errc() || r.ptr != s.data() + i) return std::nullopt;
    size_t unit_start = i;
    while (i < s.size() && !is_digit(s[i]) && s[i] != '.') ++i;
    std::string_view unit = s.substr(unit_start, i - unit_start);
    // A bare number is seconds only when it is the whole text.
    if (unit.empty() && !(bare && i == s.size())) return std::nullopt;
    // Cleared after the first pair, so "90" is 90 seconds but the unitless 30 in "1m30" is
    // refused.
    bare = false;
    std::optional<double> scale = unit_seconds(unit);
    if (!scale) return std::nullopt;
    total += number * *scale;
  }
  return total;
}

}  // namespace zc
