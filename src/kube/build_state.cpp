/*
 * Builds the labels and metadata of the project's Kubernetes objects, and helps the translation to
 * name a service in errors and to read keys for which null counts as unset.
 */
#include "kube/build_state.h"

#include <fmt/format.h>

#include "base/errors.h"

namespace zc {

// labels() starts from this map, so an object labelled for a name carries what a selector for that
// name asks for.
Map BuildState::selector_labels(const std::string& name) const {
  return Map{{k_label_name, name}, {k_label_part_of, project.project_name}};
}

Map BuildState::labels(const std::string& name) const {
  Map out = selector_labels(name);
  out.set(k_label_managed_by, "zorvan-compose");
  return out;
}

Map BuildState::metadata(const std::string& object_name, const std::string& label_name) const {
  Map meta{{"name", object_name}, {"labels", labels(label_name)}};
  if (options.name_space) meta.set("namespace", *options.name_space);
  return meta;
}

std::string service_ref(const std::string& name) { return "service \"" + name + "\""; }

void service_value_error(const std::string& service, std::string_view what) {
  throw ValueError(fmt::format("{}: {}", service_ref(service), what));
}

const Value* set_value(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace zc
