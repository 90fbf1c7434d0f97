/*
 * Turns compose values into the texts and numbers that Kubernetes fields take, and returns nothing
 * for what it cannot convert. Each conversion goes by the type of the value; for size and duration
 * texts a shared scanner measures the leading number and leaves the unit to the caller. Doubles
 * must be finite and in range before they reach a cast to int64_t, whose result is undefined
 * outside that range.
 */
#include "kube/quantities.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/text.h"
#include "model/shapes.h"

namespace zc {

namespace {

// Whole-number tests and rounding by conversion: the executable takes no
// rounding functions from the maths library (see CMakeLists.txt). Callers
// keep the values within int64 range.
bool is_whole(double d) { return d == static_cast<double>(static_cast<int64_t>(d)); }

int64_t round_up(double d) {
  // The cast cuts off the fraction, so 1.2 becomes 1 and then 2, while 3.0 stays 3.
  auto w = static_cast<int64_t>(d);
  return static_cast<double>(w) < d ? w + 1 : w;
}

// The length of a decimal number at the start of `s`: digits, optionally a
// "." and more digits. 0 when there is none.
size_t number_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == 0) return 0;
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    // A point without digits after it spoils the whole number: "5.g" gives 0, not 1.
    if (j == i + 1) return 0;
    i = j;
  }
  return i;
}

}  // namespace

std::optional<std::string> size_quantity(const Value& v) {
  if (v.is_int()) return v.as_int() >= 0 ? std::optional(std::to_string(v.as_int())) : std::nullopt;
  if (v.is_float()) {
    double d = v.as_float();
    // The range test comes before is_whole, which casts. 9e15 is below 2^53, so whole doubles up
    // to there are exact.
    if (!std::isfinite(d) || d < 0 || d > 9e15 || !is_whole(d)) return std::nullopt;
    return std::to_string(static_cast<int64_t>(d));
  }
  if (!v.is_str()) return std::nullopt;
  std::string_view text = strip(v.as_str());
  size_t n = number_length(text);
  if (n == 0) return std::nullopt;
  std::string_view number = text.substr(0, n);
  std::string unit = lower(strip(text.substr(n)));
  static constexpr struct {
    char letter;
    const char* suffix;
  } k_units[] = {{'k', "Ki"}, {'m', "Mi"}, {'g', "Gi"}, {'t', "Ti"}};
  // Plain bytes must be whole: "1.5b" is refused, while "1.5k" keeps its fraction as "1.5Ki".
  if (unit.empty() || unit == "b")
    return number.find('.') == std::string_view::npos ? std::optional(std::string(number))
                                                      : std::nullopt;
  for (const auto& u : k_units) {
    if (unit[0] != u.letter) continue;
    std::string_view rest = std::string_view(unit).substr(1);
    if (rest.empty() || rest == "b" || rest == "i" || rest == "ib")
      return std::string(number) + u.suffix;
  }
  return std::nullopt;
}

std::optional<std::string> cpu_quantity(const Value& v) {
  if (v.is_bool()) return std::nullopt;
  std::optional<double> cpus = try_float(v);
  if (!cpus || !std::isfinite(*cpus) || *cpus <= 0 || *cpus > 1e9) return std::nullopt;
  if (is_whole(*cpus)) return std::to_string(static_cast<int64_t>(*cpus));
  // Round to millionths first, so that 0.3 (0.29999...) gives 300m.
  int64_t micro = static_cast<int64_t>(*cpus * 1e6 + 0.5);
  // Adding 999 makes the division round up: 0.0015 CPUs are 1500 millionths, and 2499 / 1000 gives
  // "2m".
  return std::to_string((micro + 999) / 1000) + "m";
}

std::optional<int64_t> whole_seconds(const Value& v) {
  auto whole = [](double seconds) -> std::optional<int64_t> {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12) return std::nullopt;
    return round_up(seconds);
  };
  if (v.is_int()) return v.as_int() >= 0 ? std::optional(v.as_int()) : std::nullopt;
  if (v.is_float()) return whole(v.as_float());
  if (!v.is_str()) return std::nullopt;
  std::string_view text = strip(v.as_str());
  if (text.empty()) return std::nullopt;
  static constexpr struct {
    std::string_view unit;
    double seconds;
  } k_units[] = {{"ns", 1e-9}, {"us", 1e-6}, {"\xC2\xB5s", 1e-6}, {"ms", 1e-3},
                 {"s", 1},     {"m", 60},    {"h", 3600}};
  double total = 0;
  // Holds until a unit has been read: "90" is 90 seconds, but in "1m30" the last number has no
  // unit and the text is refused.
  bool bare = true;
  while (!text.empty()) {
    size_t n = number_length(text);
    if (n == 0) return std::nullopt;
    double number = 0;
    auto r = std::from_chars(text.data(), text.data() + n, number);
    if (r.ec != std::errc()) return std::nullopt;
    text.remove_prefix(n);
    if (text.empty() && bare) return whole(number);
    bare = false;
    // The longest unit that matches: "ms" before "m".
    const auto* found = static_cast<decltype(&k_units[0])>(nullptr);
    for (const auto& u : k_units)
      if (text.starts_with(u.unit) && (!found || u.unit.size() > found->unit.size())) found = &u;
    if (!found) return std::nullopt;
    // Rounding waits for the full sum: "1s500ms" adds up to 1.5 and gives 2.
    total += number * found->seconds;
    text.remove_prefix(found->unit.size());
  }
  return whole(total);
}

}  // namespace zc
