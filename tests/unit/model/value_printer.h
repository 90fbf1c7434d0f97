// Lets GoogleTest show model values in failure messages (debug text form).
#pragma once

#include <ostream>

#include "model/value.h"

namespace zc {

inline void PrintTo(const Value& v, std::ostream* os) {
  switch (v.kind()) {
    // Text is quoted but not escaped, so a line break inside it shows as a real one.
    case Kind::Str:
      *os << '"' << v.as_str() << '"';
      return;
    case Kind::List: {
      *os << '[';
      // Empty before the first element and ", " afterwards, so List{"a", "b"} prints as ["a",
      // "b"].
      const char* sep = "";
      for (const auto& e : v.as_list()) *os << sep, PrintTo(e, os), sep = ", ";
      *os << ']';
      return;
    }
    case Kind::Map: {
      *os << '{';
      const char* sep = "";
      for (const auto& [k, e] : v.as_map())
        *os << sep, PrintTo(k, os), *os << ": ", PrintTo(e, os), sep = ", ";
      *os << '}';
      return;
    }
    // The kind name tells apart values whose text form may look alike.
    default:
      *os << text_form(v) << " (" << kind_name(v.kind()) << ')';
  }
}

}  // namespace zc
