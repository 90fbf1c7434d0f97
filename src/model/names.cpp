/*
 * Judges names one ASCII character at a time and turns the first bad one into a ValueError that
 * quotes the rule. The predicates decide and the two check functions word the error, so the rule
 * texts in the header have to change together with the predicates.
 */
#include "model/names.h"

#include <fmt/format.h>

#include "base/errors.h"

namespace zc {

namespace {

// Explicit ranges do not depend on the locale, and the bytes of a non-ASCII letter fall outside
// them.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

bool is_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

// is_key_name goes first because it refuses an empty name, on which front() would be undefined.
bool is_project_name(std::string_view name) {
  // A first character that is a letter or digit already rules out "." and "..".
  return is_key_name(name) && name.front() != '.' && name.front() != '_' && name.front() != '-';
}

void check_document_names(const Map& doc, const std::string& file) {
  for (const char* section : {"services", "configs", "secrets", "networks", "volumes"}) {
    const Value* keys = doc.find(section);
    if (!keys || !keys->is_map()) continue;
    for (const auto& [key, body] : keys->as_map()) {
      // A key that is not a text, such as a number, is judged by its text form.
      const std::string name = key.is_str() ? key.as_str() : text_form(key);
      if (!is_key_name(name))
        throw ValueError(fmt::format("{}: {} key \"{}\" is not a valid name: it must match {}",
                                     file, section, name, k_key_name_rule));
    }
  }
  const Value* name = doc.find("name");
  if (name && name->is_str() && !is_project_name(name->as_str()))
    throw ValueError(fmt::format("{}: name \"{}\" is not a valid project name: it must match {}",
                                 file, name->as_str(), k_project_name_rule));
}

void check_project_name(std::string_view name, std::string_view source) {
  if (!is_project_name(name))
    throw ValueError(fmt::format("project name \"{}\" from {} is not valid: it must match {}", name,
                                 source, k_project_name_rule));
}

}  // namespace zc
