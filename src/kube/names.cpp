/*
 * Tests and converts names for Kubernetes objects. The subdomain test runs the label test on each
 * dot-separated part, and the conversion from a compose name ends with that same test, so a name
 * it returns has passed it. One form of the conversion returns nothing on failure, the other
 * throws.
 */
#include "kube/names.h"

#include <fmt/format.h>

#include "base/errors.h"

namespace zc {

namespace {

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_dns_label(std::string_view text) {
  if (text.empty() || text.size() > k_max_dns_label) return false;
  if (!is_lower_alnum(text.front()) || !is_lower_alnum(text.back())) return false;
  for (char c : text)
    if (!is_lower_alnum(c) && c != '-') return false;
  return true;
}

bool is_dns_subdomain(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  for (size_t start = 0;;) {
    // After a trailing dot the next part is empty and fails the label test: "a.b" passes, "a."
    // does not.
    size_t dot = text.find('.', start);
    if (!is_dns_label(text.substr(start, dot == std::string_view::npos ? dot : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_label_value(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > k_max_dns_label || !is_alnum(text.front()) || !is_alnum(text.back()))
    return false;
  for (char c : text)
    if (!is_alnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

std::optional<std::string> to_dns_label(std::string_view name) {
  std::string out(name);
  // The length stays the same and different names can meet here: "My_App" and "my.app" both become
  // "my-app".
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '_' || c == '.')
      c = '-';
  }
  if (!is_dns_label(out)) return std::nullopt;
  return out;
}

std::string dns_label_of(std::string_view name, std::string_view what) {
  if (auto label = to_dns_label(name)) return *label;
  throw ValueError(fmt::format(
      "{}: \"{}\" cannot be a Kubernetes name (at most 63 letters, digits, \"-\", \"_\" or \".\", "
      "starting and ending with a letter or digit)",
      what, name));
}

}  // namespace zc
