// Lets GoogleTest print model values in failure messages.
#pragma once

#include <ostream>

#include "model/value.h"

namespace zc {

inline void PrintTo(const Value& v, std::ostream* os) { *os << text_form(v); }
inline void PrintTo(const Map& m, std::ostream* os) { *os << text_form(Value(m)); }

}  // namespace zc
