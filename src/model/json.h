// JSON text of a model value, ASCII-only.
//
// to_json is the config-hash form: no white space, map keys in model order,
// every character outside ASCII (and DEL) as a lowercase \u escape, characters
// beyond U+FFFF as surrogate pairs, control characters as \n \r \t \b \f or
// \u00XX, "/" unescaped; integers in decimal, floats in their text form
// (float_text) with Infinity, -Infinity and NaN; non-text keys as strings
// ("1", "true", "false", "null", "1.5"); name sets as arrays. A byte that is
// not part of valid UTF-8 is written as the lone surrogate \udcXX (0xXX being
// the byte), the way environment bytes that are not UTF-8 are usually carried.
//
// to_json_indented is the debug dump: the same texts, one item a line,
// `indent` spaces per level, "," at line ends and ": " after keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/value.h"

namespace zc {

std::string to_json(const Value& v);
// The same text handed over in pieces, so that a large model can be hashed
// without holding its whole JSON text.
using JsonSink = std::function<void(std::string_view)>;
void to_json(const Value& v, const JsonSink& sink);
std::string to_json_indented(const Value& v, int indent = 2);

}  // namespace zc
