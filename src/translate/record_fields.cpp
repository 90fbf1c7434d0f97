/*
 * Both readers look up one key and return a reference to the stored map or list, or to a shared
 * empty one when the key is absent or null, so callers can loop over the result without a check.
 */
#include "translate/record_fields.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "model/container_record.h"

namespace zc {

const Map& map_field(const Map& parent, std::string_view key, const Map& cnt,
                     std::string_view path) {
  // Static because the returned reference must outlive the call.
  static const Map k_empty;
  const Value* v = parent.find(key);
  if (!v || v->is_null()) return k_empty;
  if (!v->is_map())
    throw ValueError(
        fmt::format("service \"{}\": {} must be a mapping", record_service(cnt), path));
  return v->as_map();
}

const List& list_field(const Map& parent, std::string_view key, const Map& cnt,
                       std::string_view path) {
  static const List k_empty;
  const Value* v = parent.find(key);
  if (!v || v->is_null()) return k_empty;
  if (v->is_list()) return v->as_list();
  throw ValueError(fmt::format("service \"{}\": {} must be a list", record_service(cnt), path));
}

}  // namespace zc
