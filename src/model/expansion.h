// What a project may expand to. Included files and `extends` chains copy
// what they name, so a small text can ask for an amount of work and memory
// that grows with the square or the power of its size; past this bound the
// project is refused with a clear error instead.
#pragma once

#include <cstddef>

#include "model/value.h"

namespace zc {

// Far beyond an honest project: 5,000 realistic services hold about 400,000
// values, and a 4 MiB file of one-letter list items 2.1 million. Each stage of
// loading (the documents merged, the services `extends` builds) gets its own
// budget; an `extends` chain stopped at it has taken about 175 MiB.
inline constexpr size_t k_max_project_values = 3'000'000;

// The values of a tree, itself included.
size_t count_values(const Value& v);

// Values spent by one stage of loading; ValueError "the project expands to
// more than <bound> values" once they pass `bound`.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(size_t bound = k_max_project_values) : m_left(bound), m_bound(bound) {}
  void spend(size_t values);

 private:
  size_t m_left;
  size_t m_bound;
};

}  // namespace zc
