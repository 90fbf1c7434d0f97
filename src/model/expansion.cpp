/*
 * Measures value trees and charges such counts against a fixed budget.
 */
#include "model/expansion.h"

#include <fmt/format.h>

#include "base/errors.h"

namespace zc {

size_t count_values(const Value& v) {
  size_t n = 1;
  if (v.is_list()) {
    for (const Value& item : v.as_list()) n += count_values(item);
  } else if (v.is_map()) {
    // The extra 1 is the key: {a: 1} counts 3.
    for (const auto& [key, value] : v.as_map()) n += 1 + count_values(value);
  } else if (v.is_set()) {
    n += v.as_set().size();
  }
  return n;
}

void ExpansionBudget::spend(size_t values) {
  // Compared before subtracting, since the unsigned m_left would wrap; spending exactly the rest
  // is allowed.
  if (values > m_left)
    throw ValueError(fmt::format("the project expands to more than {} values", m_bound));
  m_left -= values;
}

}  // namespace zc
