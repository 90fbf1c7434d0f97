// Value shapes: the one shape each compose notation is turned into, the kind
// tests, and number conversions that never fail on bad text.
//
// Pure functions over model values: no file, no environment, no state. Bad
// input is reported only by the errors named below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// Deepest nesting of lists and maps that the recursive model functions walk;
// deeper input is rejected with a ValueError instead of exhausting the stack.
inline constexpr int k_max_depth = 1000;

// Throws the ValueError for input nested deeper than k_max_depth.
[[noreturn]] void throw_too_deep();

// The text form of `m`'s `key` when it counts as true (is_true); empty when
// it is missing, null, false or empty.
std::string true_text(const Map& m, std::string_view key);

bool is_str(const Value& v);
bool is_dict(const Value& v);
// A list or a name set: iterable, and neither a text nor a map.
bool is_list(const Value& v);

// The non-empty elements, in order.
List filteri(const List& items);
std::vector<std::string> filteri(const std::vector<std::string>& items);

// Integers, booleans (0/1), finite floats truncated toward zero, and texts
// holding a whole decimal number (optional sign, blanks around). Anything else
// (NaN, infinities, other texts, null, lists, maps, numbers beyond 64 bits)
// gives the fallback.
std::optional<int64_t> try_int(const Value& v, std::optional<int64_t> fallback = std::nullopt);

// Numbers and booleans as floats; texts holding a decimal number (optional
// sign, fraction, exponent) or inf/infinity/nan in any case, blanks around.
// Anything else gives the fallback.
std::optional<double> try_float(const Value& v, std::optional<double> fallback = std::nullopt);

// A stop grace period in seconds. Null, the empty text and zero give nothing;
// a non-zero number is returned unchanged (a float stays a float; a boolean
// true counts as the integer 1); a text matching "[<digits>(m|:)][<digits>[.<digits>][s]]"
// once blanks at both ends are removed gives the whole seconds; any other text
// gives nothing. A list or map throws TypeError, a count beyond 64 bits ValueError.
std::optional<Value> str_to_seconds(const Value& v);

// Always a new list: null -> [], map -> "<key>=<value>" texts (the key alone for
// a null value), list or name set -> its elements, scalar -> [scalar]. A map
// value that is a list or a map has no text form: ValueError naming the key.
List norm_as_list(const Value& v);

// Always a new map: null -> {}, map -> its entries, list or name set -> entries
// from "<key>=<value>" texts (split at the first "=", no "=" gives a null value,
// empty elements skipped, a later key replaces the value in place), text -> one
// entry. A number or boolean throws ValueError "dictionary or iterable is
// expected"; a non-empty list element that is not a text throws ValueError.
Map norm_as_dict(const Value& v);
Map norm_as_dict(Value&& v);

// The port text of one long-form port: [<host_ip>:]<published>:<target> or
// <target>, then "/<protocol>" unless the protocol is exactly "tcp".
// ValueError "target container port must be specified" without a target.
std::string port_dict_to_str(const Map& port);

// The port texts of a service's ports: an empty value gives [], a text [text],
// a list one text per element (maps through port_dict_to_str, integers in
// decimal, texts unchanged). Any other element, or a ports value that is
// neither empty, a text nor a list, throws TypeError "port should be either
// string or dict".
std::vector<std::string> norm_ports(const Value& ports);

// A copy of the value. Model values never share nodes, so the copy is complete;
// ValueError when the value nests deeper than k_max_depth.
Value clone(const Value& v);

}  // namespace zc
