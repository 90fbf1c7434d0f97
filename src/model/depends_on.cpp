/*
 * Turns a depends_on map into Dependency values, and a condition back into its compose name. One
 * table serves both directions: reading searches it for the index that becomes the enum value, and
 * condition_name indexes it with that value.
 */
#include "model/depends_on.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

namespace {

// The order must match Dependency::Condition: index 1 is service_healthy and casts to
// Condition::healthy.
constexpr std::string_view k_condition_names[] = {"service_started", "service_healthy",
                                                  "service_completed_successfully"};

}  // namespace

std::string_view condition_name(Dependency::Condition condition) {
  return k_condition_names[static_cast<size_t>(condition)];
}

std::vector<Dependency> read_depends_on(const std::string& service, const Map& svc) {
  std::vector<Dependency> out;
  const Value* deps = svc.find("depends_on");
  if (!deps || !deps->is_map()) return out;
  out.reserve(deps->as_map().size());
  for (const auto& [name, entry] : deps->as_map()) {
    Dependency dep{.service = text_form(name)};
    if (entry.is_map()) {
      const Map& options = entry.as_map();
      if (const Value* c = options.find("condition"); c && !c->is_null()) {
        const std::string text = text_form(*c);
        size_t i = 0;
        while (i < std::size(k_condition_names) && k_condition_names[i] != text) ++i;
        // The search ended without a match; the cast below would otherwise give a value past the
        // end of the table.
        if (i == std::size(k_condition_names))
          throw ValueError(fmt::format("service {}: depends_on.{}.condition: unknown condition {}",
                                       service, dep.service, text));
        dep.condition = static_cast<Dependency::Condition>(i);
      }
      // Unlike condition, a null value is not skipped here: is_true decides what it means.
      if (const Value* r = options.find("required")) dep.required = is_true(*r);
      if (const Value* r = options.find("restart")) dep.restart = is_true(*r);
    }
    out.push_back(std::move(dep));
  }
  return out;
}

}  // namespace zc
