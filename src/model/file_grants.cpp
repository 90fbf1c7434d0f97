/*
 * Reads the short and long forms of a grant into one FileGrant, so that users need not tell them
 * apart again. read_file_grants checks the list and passes each entry to read_file_grant; one bad
 * entry throws and no list is returned.
 */
#include "model/file_grants.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

// `mode` may be set and this still be empty, when the value doesn't count as true.
std::string FileGrant::mode_text() const {
  return mode && is_true(*mode) ? text_form(*mode) : std::string();
}

FileGrant read_file_grant(const std::string& service, const Value& entry, std::string_view key) {
  FileGrant grant;
  if (entry.is_str()) {
    grant.source = entry.as_str();
    grant.shown = entry.as_str();
    return grant;
  }
  if (!entry.is_map())
    throw ValueError(
        fmt::format("service \"{}\": {} entry must be a string or a mapping", service, key));
  const Map& m = entry.as_map();
  grant.long_form = true;
  grant.shown = text_form(entry);
  grant.source = true_text(m, "source");
  grant.target = true_text(m, "target");
  grant.uid = true_text(m, "uid");
  grant.gid = true_text(m, "gid");
  grant.type = true_text(m, "type");
  // Kept as a Value, not text, so its original kind is still there for users of the grant.
  if (const Value* mode = m.find("mode"); mode && !mode->is_null()) grant.mode = *mode;
  return grant;
}

std::vector<FileGrant> read_file_grants(const std::string& service, const Map& svc,
                                        std::string_view key) {
  std::vector<FileGrant> out;
  const Value* list = svc.find(key);
  if (!list || list->is_null()) return out;
  if (!list->is_list())
    throw ValueError(fmt::format("service \"{}\": {} must be a list", service, key));
  out.reserve(list->as_list().size());
  for (const Value& entry : list->as_list()) out.push_back(read_file_grant(service, entry, key));
  return out;
}

}  // namespace zc
