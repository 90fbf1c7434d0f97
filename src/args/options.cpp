/*
 * Reads typed values out of the parsed options by key, with false, nullopt or an empty vector
 * standing for an entry that is not there.
 */
#include "args/options.h"

namespace zc {

bool opt_bool(const Options& o, std::string_view key) {
  const Value* v = o.find(key);
  return v && is_true(*v);
}

std::optional<std::string> opt_str(const Options& o, std::string_view key) {
  const Value* v = o.find(key);
  if (!v || v->is_null()) return std::nullopt;
  return v->is_str() ? v->as_str() : text_form(*v);
}

std::optional<int64_t> opt_int(const Options& o, std::string_view key) {
  const Value* v = o.find(key);
  // Nothing is converted here: an entry of another type, a text such as "5" included, reads as
  // absent.
  if (!v || !v->is_int()) return std::nullopt;
  return v->as_int();
}

std::vector<std::string> opt_list(const Options& o, std::string_view key) {
  const Value* v = o.find(key);
  std::vector<std::string> out;
  if (!v || v->is_null()) return out;
  if (!v->is_list()) {
    out.push_back(text_form(*v));
    return out;
  }
  out.reserve(v->as_list().size());
  for (const auto& item : v->as_list()) out.push_back(text_form(item));
  return out;
}

}  // namespace zc
