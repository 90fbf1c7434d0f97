/*
 * Reads fixed keys of a container record, giving an empty result instead of an error when a key is
 * missing.
 */
#include "model/container_record.h"

namespace zc {

namespace {

const std::string& text_at(const Map& cnt, std::string_view key) {
  // Static because it is returned by reference and must outlive the call.
  static const std::string k_none;
  const Value* v = cnt.find(key);
  return v && v->is_str() ? v->as_str() : k_none;
}

}  // namespace

const std::string& record_name(const Map& cnt) { return text_at(cnt, "name"); }

const std::string& record_service(const Map& cnt) { return text_at(cnt, "_service"); }

const NameSet& record_deps(const Map& cnt) {
  static const NameSet k_none;
  const Value* v = cnt.find("_deps");
  return v && v->is_set() ? v->as_set() : k_none;
}

// Unlike the name readers, this converts a value that is not text.
std::optional<std::string> record_image(const Map& cnt) {
  const Value* v = cnt.find("image");
  if (!v || v->is_null()) return std::nullopt;
  return text_form(*v);
}

}  // namespace zc
