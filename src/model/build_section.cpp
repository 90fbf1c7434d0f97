/*
 * Turns the text and map forms of the build key into one BuildSection, so that callers need not
 * tell them apart.
 */
#include "model/build_section.h"

#include <fmt/format.h>

#include "base/errors.h"

namespace zc {

std::optional<BuildSection> read_build(const std::string& service, const Map& svc) {
  const Value* build = svc.find("build");
  if (!build || build->is_null()) return std::nullopt;
  BuildSection out;
  if (build->is_str()) {
    out.context = build->as_str();
  } else if (build->is_map()) {
    out.options = build->as_map();
    // A missing or null context keeps the default "."; a given one also stays in options as
    // written.
    if (const Value* c = out.options.find("context"); c && !c->is_null())
      out.context = text_form(*c);
  } else {
    throw ValueError(fmt::format("service [{}]: [build] must be a text or a map, not {}", service,
                                 kind_name(build->kind())));
  }
  return out;
}

}  // namespace zc
