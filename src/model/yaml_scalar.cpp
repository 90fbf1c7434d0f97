/*
 * Turns the text of a YAML scalar into a typed value, or reports that it is not of the type asked
 * for or is an integer beyond 64 bits. resolve_plain_scalar serves untagged plain text: the first
 * character picks which readers to try, and what none of them claims stays text. The read_*_scalar
 * functions serve explicit tags, where a mismatch is reported to the caller instead of becoming
 * text. Both routes share the same private readers, which write their output only on success, so
 * one can be tried after another. plain_reads_as_text runs the resolution again to tell whether a
 * text survives being written unquoted.
 */
#include "model/yaml_scalar.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zc {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 99 stands for "not a digit" and is above every base used here, so callers need only the one test
// against their base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Accumulates digits of `base`, skipping '_'. False when a character is not a
// digit of the base or when no digit was seen.
bool accumulate(std::string_view s, int base, unsigned __int128& acc, bool& overflow) {
  // Underscores do not count as digits, so "0x_" fails while "0x_1" reads as 1.
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    int d = digit_value(c);
    if (d >= base) return false;
    any = true;
    // overflow is never cleared once set. From then on acc has been halved and no longer holds the
    // number, so callers must test the flag before using acc.
    acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Anything past 2^64 is out of range already; stop growing before 128 bits wrap.
    if (acc > (static_cast<unsigned __int128>(1) << 65)) overflow = true, acc = acc >> 1;
  }
  return any;
}

// A base-60 digit group after ':': one or two digits, the first 0-5 when two.
bool is_sexagesimal_group(std::string_view g) {
  // An empty group fails too, which keeps "22:" and "1::2" from reading as numbers.
  if (g.size() == 1) return is_digit(g[0]);
  return g.size() == 2 && g[0] >= '0' && g[0] <= '5' && is_digit(g[1]);
}

// Tries binary and hex, then octal, then base 60, then decimal. The leading zero is tested before
// the colon, so "08:30" fails as octal and is no integer, while "22:30" is 22 * 60 + 30 = 1350.
ScalarRead read_int_impl(std::string_view s, Value& out) {
  if (s.empty()) return ScalarRead::NotThisType;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // After the sign there must be a digit: a lone "-", "-_5" and ".5" stop here.
  if (s.empty() || !is_digit(s[0])) return ScalarRead::NotThisType;
  unsigned __int128 acc = 0;
  bool overflow = false;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'x')) {
    if (!accumulate(s.substr(2), s[1] == 'b' ? 2 : 16, acc, overflow))
      return ScalarRead::NotThisType;
  } else if (s[0] == '0') {
    // "0", or octal "0755"; underscores alone ("0_") still read as zero.
    for (char c : s.substr(1))
      if (c != '_' && !(c >= '0' && c <= '7')) return ScalarRead::NotThisType;
    // The result can be ignored: the loop above has admitted only octal digits and underscores,
    // and the leading 0 counts as a digit. "0755" gives 7 * 64 + 5 * 8 + 5 = 493.
    accumulate(s, 8, acc, overflow);
  } else if (s.find(':') != std::string_view::npos) {
    size_t colon = s.find(':');
    if (!accumulate(s.substr(0, colon), 10, acc, overflow)) return ScalarRead::NotThisType;
    while (colon != std::string_view::npos) {
      size_t next = s.find(':', colon + 1);
      std::string_view group =
          s.substr(colon + 1, next == std::string_view::npos ? s.npos : next - colon - 1);
      if (!is_sexagesimal_group(group)) return ScalarRead::NotThisType;
      // stoi cannot throw here, since the group was just checked to be one or two digits.
      acc = acc * 60 + static_cast<unsigned>(std::stoi(std::string(group)));
      if (acc > (static_cast<unsigned __int128>(1) << 65)) overflow = true, acc = acc >> 1;
      colon = next;
    }
  } else {
    if (!accumulate(s, 10, acc, overflow)) return ScalarRead::NotThisType;
  }
  // The negative side reaches one further, to 2^63, so that the smallest int64_t can be read. Its
  // negation below is done in 128 bits because 2^63 itself does not fit int64_t.
  const auto limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (overflow || acc > limit) return ScalarRead::IntOutOfRange;
  int64_t v =
      negative ? static_cast<int64_t>(-static_cast<__int128>(acc)) : static_cast<int64_t>(acc);
  out = Value(v);
  return ScalarRead::Ok;
}

// any_digit is only ever set, never cleared, so one flag can gather digits over several calls, as
// for the parts before and after a dot.
bool is_digits_underscores(std::string_view s, bool& any_digit) {
  for (char c : s) {
    if (is_digit(c))
      any_digit = true;
    else if (c != '_')
      return false;
  }
  return true;
}

// strtod needs a terminated string and would stop at the first underscore, hence the cleaned copy.
double to_double(std::string_view s) {
  std::string clean;
  clean.reserve(s.size());
  for (char c : s)
    if (c != '_') clean += c;
  return std::strtod(clean.c_str(), nullptr);
}

// The implicit float form needs a dot, and an exponent needs an explicit sign: "1.5e+3" is a
// float, while "1e3" and "1.5e3" are not. NaN is matched before the sign is stripped, so "-.nan"
// is not a float.
ScalarRead read_float_impl(std::string_view s, Value& out) {
  if (s.empty()) return ScalarRead::NotThisType;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out = Value(std::numeric_limits<double>::quiet_NaN());
    return ScalarRead::Ok;
  }
  double sign = 1.0;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    sign = body[0] == '-' ? -1.0 : 1.0;
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out = Value(sign * std::numeric_limits<double>::infinity());
    return ScalarRead::Ok;
  }
  size_t dot = body.find('.');
  if (dot == std::string_view::npos) return ScalarRead::NotThisType;
  std::string_view whole = body.substr(0, dot);
  std::string_view rest = body.substr(dot + 1);
  if (whole.find(':') != std::string_view::npos) {
    // Base 60: 1:30.5 is 90.5; the fraction belongs to the last group.
    size_t first = whole.find(':');
    bool any = false;
    if (first == 0 || !is_digit(whole[0]) || !is_digits_underscores(whole.substr(0, first), any))
      return ScalarRead::NotThisType;
    bool frac_digit = false;
    if (!is_digits_underscores(rest, frac_digit)) return ScalarRead::NotThisType;
    double value = to_double(whole.substr(0, first));
    size_t colon = first;
    while (colon != std::string_view::npos) {
      size_t next = whole.find(':', colon + 1);
      std::string_view group =
          whole.substr(colon + 1, next == std::string_view::npos ? whole.npos : next - colon - 1);
      if (!is_sexagesimal_group(group)) return ScalarRead::NotThisType;
      value = value * 60 + std::stoi(std::string(group));
      colon = next;
    }
    // rest may be empty or only underscores, as in "1:30.", and then adds nothing. An exponent has
    // already been refused, because rest may hold only digits and underscores.
    value += frac_digit ? to_double(std::string("0.") + std::string(rest)) : 0.0;
    out = Value(sign * value);
    return ScalarRead::Ok;
  }
  bool any_digit = false;
  if (!whole.empty() && !is_digit(whole[0])) return ScalarRead::NotThisType;
  if (!is_digits_underscores(whole, any_digit)) return ScalarRead::NotThisType;
  size_t e = rest.find_first_of("eE");
  std::string_view frac = rest.substr(0, e);
  // A digit on either side of the dot is enough: "1." and ".5" pass, "." does not.
  if (!is_digits_underscores(frac, any_digit) || !any_digit) return ScalarRead::NotThisType;
  if (e != std::string_view::npos) {
    std::string_view exp = rest.substr(e + 1);
    if (exp.size() < 2 || (exp[0] != '+' && exp[0] != '-')) return ScalarRead::NotThisType;
    for (char c : exp.substr(1))
      if (!is_digit(c)) return ScalarRead::NotThisType;
  }
  // body has lost its sign, so the sign is applied exactly once; multiplying also keeps "-0.0" a
  // negative zero.
  out = Value(sign * to_double(body));
  return ScalarRead::Ok;
}

// Only these exact spellings match; mixed case such as "yEs" is left to the caller.
ScalarRead read_bool_impl(std::string_view s, Value& out) {
  // No "y" and "n": a variable or a network called N is far more common than a
  // boolean written as one letter.
  static constexpr std::string_view k_true[] = {"yes",  "Yes", "YES", "true", "True",
                                                "TRUE", "on",  "On",  "ON"};
  static constexpr std::string_view k_false[] = {"no",    "No",  "NO",  "false", "False",
                                                 "FALSE", "off", "Off", "OFF"};
  for (auto t : k_true)
    if (s == t) return out = Value(true), ScalarRead::Ok;
  for (auto f : k_false)
    if (s == f) return out = Value(false), ScalarRead::Ok;
  return ScalarRead::NotThisType;
}

// An explicit !!float also takes what the implicit rules leave as text for want
// of a dot ("1e3"): the tag already says what the writer meant.
bool is_decimal_float_form(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool any_digit = false;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) any_digit |= is_digit(s[i++]);
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && (is_digit(s[i]) || s[i] == '_');) any_digit |= is_digit(s[i++]);
  if (!any_digit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return false;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  // Whatever is left over makes the form invalid, so "1e3x" is refused.
  return i == s.size();
}

}  // namespace

bool is_null_scalar(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Integer forms are accepted as well, so "0x10" gives 16.0 and "22:22" gives 1342.0. A decimal
// integer beyond 64 bits fails the integer step but passes the decimal form and becomes a rounded
// double, so this function never returns IntOutOfRange.
ScalarRead read_float_scalar(std::string_view text, Value& out) {
  if (read_float_impl(text, out) == ScalarRead::Ok) return ScalarRead::Ok;
  Value i;
  if (read_int_impl(text, i) == ScalarRead::Ok) {
    out = Value(static_cast<double>(i.as_int()));
    return ScalarRead::Ok;
  }
  if (!is_decimal_float_form(text)) return ScalarRead::NotThisType;
  out = Value(to_double(text));
  return ScalarRead::Ok;
}

ScalarRead read_int_scalar(std::string_view text, Value& out) { return read_int_impl(text, out); }

ScalarRead read_bool_scalar(std::string_view text, Value& out) { return read_bool_impl(text, out); }

// Returns Ok or IntOutOfRange, never NotThisType, because text is the fallback. The YAML reader
// skips this call when may_start_typed_scalar refuses the first character, so a character given a
// case here must be accepted there too, or its case is not reached from there.
ScalarRead resolve_plain_scalar(std::string_view s, Value& out) {
  if (s.empty()) {
    out = Value();
    return ScalarRead::Ok;
  }
  switch (s[0]) {
    case '~':
    case 'n':
    case 'N':
      if (is_null_scalar(s)) {
        out = Value();
        return ScalarRead::Ok;
      }
      [[fallthrough]];
    case 'y':
    case 'Y':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'o':
    case 'O':
      // The longest boolean spelling, "false", has five characters, so longer words skip the
      // comparisons.
      if (s.size() <= 5 && read_bool_impl(s, out) == ScalarRead::Ok) return ScalarRead::Ok;
      break;
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      // An out-of-range integer is returned as such instead of falling through to text, which lets
      // the caller raise an error for it.
      ScalarRead r = read_int_impl(s, out);
      if (r != ScalarRead::NotThisType) return r;
      if (read_float_impl(s, out) == ScalarRead::Ok) return ScalarRead::Ok;
      break;
    }
    default:
      break;
  }
  out = Value(std::string(s));
  return ScalarRead::Ok;
}

bool plain_reads_as_text(std::string_view text) {
  // "<<" is the merge key and "=" the YAML 1.1 value key, and some readers
  // take "y" and "n" for booleans: all are special to other readers even
  // where ours takes them as texts.
  if (text == "<<" || text == "=") return false;
  if (text == "y" || text == "Y" || text == "n" || text == "N") return false;
  // Other first characters start nothing but a text.
  if (!text.empty() && !may_start_typed_scalar(text[0])) return true;
  Value v;
  // An out-of-range integer counts as not text, since reading it back plain would fail. The empty
  // text resolves to null and so gives false as well.
  return resolve_plain_scalar(text, v) == ScalarRead::Ok && v.is_str();
}

}  // namespace zc
