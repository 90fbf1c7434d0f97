/*
 * Turns loosely typed YAML values into the numbers, durations, lists, maps and port texts that
 * other stages work with. The number parsers match the whole text against their grammar before
 * converting it and return nothing on a mismatch, which try_int and try_float replace with the
 * caller's fallback. The list, map and port converters throw instead when a value has a shape they
 * cannot use. No state is kept between calls.
 */
#include "model/shapes.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "base/text.h"

namespace zc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded to lower case, and only its ASCII letters, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Whole decimal number with an optional sign; nothing when the text is not one
// or does not fit 64 bits.
std::optional<int64_t> parse_int(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  // Parse the magnitude unsigned so that INT64_MIN is reachable.
  uint64_t mag = 0;
  // The text holds nothing but digits by now, so a failure here means the number exceeds 64
  // unsigned bits.
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    // The negative range reaches one further than the positive: "-9223372036854775808" has a
    // magnitude of INT64_MAX + 1 and is accepted, one more is not.
    if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // Negating while still unsigned wraps around instead of overflowing, which a signed negation
    // of the smallest value would do.
    return static_cast<int64_t>(0 - mag);
  }
  if (mag > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(mag);
}

size_t skip_digits(std::string_view s, size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Checks the grammar by hand because strtod alone would also accept hexadecimal numbers and stop
// quietly at trailing text. Accepted are an optional sign, then inf, infinity or nan in any case,
// or decimal digits with an optional fraction and exponent.
std::optional<double> parse_float(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) return neg ? -INFINITY : INFINITY;
  if (iequals(body, "nan")) return std::nan("");
  size_t i = skip_digits(body, 0);
  size_t int_digits = i;
  size_t frac_digits = 0;
  if (i < body.size() && body[i] == '.') {
    size_t j = skip_digits(body, i + 1);
    frac_digits = j - i - 1;
    i = j;
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, while "." and "e3" do not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t k = skip_digits(body, j);
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are no numbers.
    if (k == j) return std::nullopt;
    i = k;
  }
  if (i != body.size()) return std::nullopt;
  // strtod (not from_chars) so that an exponent out of range gives an infinity
  // or zero, as the number's reader would.
  std::string text(s);
  // strtod needs a terminated string, which a view does not promise, hence the copy. The sign is
  // still in it.
  return std::strtod(text.c_str(), nullptr);
}

// "<key>=<value>" split for list entries and single texts.
void add_key_value(Map& out, const std::string& entry) {
  // Only the first "=" separates: "A=b=c" gives key A with "b=c". "A" alone gives a null value,
  // whereas "A=" gives an empty text, so the two stay distinguishable.
  auto eq = entry.find('=');
  if (eq == std::string::npos)
    out.set(Value(entry), Value());
  else
    out.set(Value(entry.substr(0, eq)), Value(entry.substr(eq + 1)));
}

// Serves both lists, whose items are Values, and sets, whose items are plain strings. The type is
// tested at compile time because the string branch would not fit a Value. Empty items are skipped
// in both.
template <class Names>
void add_entries(Map& out, const Names& items) {
  for (const auto& item : items) {
    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>) {
      if (!item.empty()) add_key_value(out, item);
    } else {
      if (is_empty(item)) continue;
      if (!item.is_str())
        throw ValueError(fmt::format("\"key=value\" text expected, got {} {}",
                                     kind_name(item.kind()), text_form(item)));
      add_key_value(out, item.as_str());
    }
  }
}

// Depth counts from 0 at the outermost value. Throwing on the first level past the limit also
// bounds this function's own recursion.
void check_depth(const Value& v, int depth) {
  if (depth > k_max_depth) throw_too_deep();
  if (v.is_list())
    for (const auto& e : v.as_list()) check_depth(e, depth + 1);
  else if (v.is_map())
    for (const auto& [k, e] : v.as_map()) check_depth(e, depth + 1);
}

}  // namespace

void throw_too_deep() {
  throw ValueError(fmt::format("value nested deeper than {} levels", k_max_depth));
}

bool is_str(const Value& v) { return v.is_str(); }
bool is_dict(const Value& v) { return v.is_map(); }
// Sets count as lists here, unlike in Value::is_list, so code that goes on to call as_list must
// rule out a set first.
bool is_list(const Value& v) { return v.is_list() || v.is_set(); }

List filteri(const List& items) {
  List out;
  for (const auto& v : items)
    if (is_true(v)) out.push_back(v);
  return out;
}

std::vector<std::string> filteri(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& s : items)
    if (!s.empty()) out.push_back(s);
  return out;
}

// Floats lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Texts must be whole
// numbers: "2.9" gives the fallback.
std::optional<int64_t> try_int(const Value& v, std::optional<int64_t> fallback) {
  switch (v.kind()) {
    case Kind::Int:
      return v.as_int();
    case Kind::Bool:
      return v.as_bool() ? 1 : 0;
    case Kind::Float: {
      double d = std::trunc(v.as_float());
      // NaN and infinities fail the range test too.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return fallback;
      // The cast is defined only for values that fit, which the test above ensures. Its upper
      // bound is exclusive because 2^63 is exactly representable as a double but is one too large
      // for int64_t.
      return static_cast<int64_t>(d);
    }
    case Kind::Str: {
      auto n = parse_int(strip(v.as_str()));
      return n ? n : fallback;
    }
    default:
      return fallback;
  }
}

std::optional<double> try_float(const Value& v, std::optional<double> fallback) {
  switch (v.kind()) {
    case Kind::Int:
      return static_cast<double>(v.as_int());
    case Kind::Float:
      return v.as_float();
    case Kind::Bool:
      return v.as_bool() ? 1.0 : 0.0;
    case Kind::Str: {
      auto d = parse_float(strip(v.as_str()));
      return d ? d : fallback;
    }
    default:
      return fallback;
  }
}

// "1m30s" and "1:30.5" both give 90, "2m" gives 120 and "45" gives 45. A text of another form,
// such as "1h", gives nothing, while one of the right form that is too large throws. Numbers are
// returned as they are, fraction included.
std::optional<Value> str_to_seconds(const Value& v) {
  if (is_empty(v)) return std::nullopt;
  if (v.is_int() || v.is_float()) return v;
  if (v.is_bool()) return Value(1);
  if (!v.is_str())
    throw TypeError(
        fmt::format("duration should be a number or a text, not {}", kind_name(v.kind())));
  std::string_view s = strip(v.as_str());
  // [<digits>(m|:)] then [<digits>[.<digits>][s]], and nothing else.
  uint64_t minutes = 0, seconds = 0;
  size_t i = skip_digits(s, 0);
  // Called on runs of digits only, so a conversion error can only mean that the number is too
  // large.
  auto number = [&](size_t from, size_t to, uint64_t& out) {
    auto r = std::from_chars(s.data() + from, s.data() + to, out);
    if (r.ec != std::errc())
      throw ValueError(fmt::format("duration out of range: \"{}\"", std::string(s)));
  };
  size_t sec_from = 0;
  // The first digits are minutes only if a separator follows; otherwise sec_from stays 0 and the
  // same digits are read again below as seconds.
  if (i > 0 && i < s.size() && (s[i] == 'm' || s[i] == ':')) {
    number(0, i, minutes);
    sec_from = i + 1;
    i = skip_digits(s, sec_from);
  }
  // A fraction or an "s" is accepted only after seconds digits, so "1m.5" stops at the point and
  // fails the end check.
  if (i > sec_from) {
    number(sec_from, i, seconds);
    if (i < s.size() && s[i] == '.') {
      size_t j = skip_digits(s, i + 1);
      if (j == i + 1) return std::nullopt;
      i = j;
    }
    if (i < s.size() && s[i] == 's') ++i;
  }
  if (i != s.size()) return std::nullopt;
  // The fraction is below one second, so truncating the sum drops it exactly.
  if (minutes > (static_cast<uint64_t>(INT64_MAX) - seconds) / 60)
    throw ValueError(fmt::format("duration out of range: \"{}\"", std::string(s)));
  return Value(static_cast<int64_t>(minutes * 60 + seconds));
}

// A map such as {A: 1, B: null} becomes "A=1" and "B", the reverse of what add_key_value reads.
// List items are passed on unchecked, and a single scalar becomes a list of one.
List norm_as_list(const Value& v) {
  List out;
  switch (v.kind()) {
    case Kind::Null:
      break;
    case Kind::Map:
      out.reserve(v.as_map().size());
      for (const auto& [k, e] : v.as_map()) {
        if (e.is_null()) {
          out.emplace_back(text_form(k));
          continue;
        }
        if (!e.is_scalar())
          throw ValueError(fmt::format("value of [{}] should be a text or a number, not {}",
                                       text_form(k), kind_name(e.kind())));
        out.emplace_back(text_form(k) + "=" + text_form(e));
      }
      break;
    case Kind::List:
      out = v.as_list();
      break;
    case Kind::Set:
      out.reserve(v.as_set().size());
      for (const auto& n : v.as_set()) out.emplace_back(n);
      break;
    default:
      out.push_back(v);
      break;
  }
  return out;
}

// A map is copied without looking at its values, so they may be of any kind; those built from
// texts are a text or null.
Map norm_as_dict(const Value& v) {
  Map out;
  switch (v.kind()) {
    case Kind::Null:
      break;
    case Kind::Map:
      out = v.as_map();
      break;
    case Kind::List:
      add_entries(out, v.as_list());
      break;
    case Kind::Set:
      add_entries(out, v.as_set());
      break;
    case Kind::Str:
      if (!v.as_str().empty()) add_key_value(out, v.as_str());
      break;
    default:
      throw ValueError("dictionary or iterable is expected");
  }
  return out;
}

// Takes over the contents of a map the caller gives up, sparing a copy; other shapes go through
// the overload above.
Map norm_as_dict(Value&& v) {
  if (v.is_map()) return std::move(v.as_map());
  return norm_as_dict(static_cast<const Value&>(v));
}

// {target: 80, published: 8080, protocol: udp} gives "8080:80/udp". The protocol is left out when
// it is tcp, given or by default.
std::string port_dict_to_str(const Map& port) {
  const Value* target = port.find("target");
  if (!target || is_empty(*target)) throw ValueError("target container port must be specified");
  const Value* published = port.find("published");
  const Value* host_ip = port.find("host_ip");
  const Value* protocol = port.find("protocol");
  std::string pub = published && is_true(*published) ? text_form(*published) : "";
  std::string out;
  if (host_ip && is_true(*host_ip))
    out = text_form(*host_ip) + ":" + pub + ":" + text_form(*target);
  else if (!pub.empty())
    out = pub + ":" + text_form(*target);
  else
    out = text_form(*target);
  std::string proto = protocol && is_true(*protocol) ? text_form(*protocol) : "tcp";
  if (proto != "tcp") out += "/" + proto;
  return out;
}

// A single text counts as one entry, but a single number or map outside a list is refused. Texts
// pass through unchanged, so only long-form maps are checked for a target.
std::vector<std::string> norm_ports(const Value& ports) {
  std::vector<std::string> out;
  if (is_empty(ports)) return out;
  if (ports.is_str()) {
    out.push_back(ports.as_str());
    return out;
  }
  if (!ports.is_list()) throw TypeError("port should be either string or dict");
  out.reserve(ports.as_list().size());
  for (const auto& p : ports.as_list()) {
    if (p.is_map())
      out.push_back(port_dict_to_str(p.as_map()));
    else if (p.is_int())
      out.push_back(std::to_string(p.as_int()));
    else if (p.is_str())
      out.push_back(p.as_str());
    else
      throw TypeError("port should be either string or dict");
  }
  return out;
}

Value clone(const Value& v) {
  // Runs before the copy, so a value nested too deeply throws and is not copied.
  check_depth(v, 0);
  return v;
}

// An absent key and a false value both give an empty text; a caller that must tell them apart has
// to look up the key itself.
std::string true_text(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && is_true(*v) ? text_form(*v) : std::string();
}

}  // namespace zc
