// Kubernetes names from compose names. Object names must be DNS labels:
// lower-case letters, digits and "-", at most 63 characters, starting and
// ending with a letter or digit. Label values allow upper case, "_" and "."
// as well. Pure text work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zc {

inline constexpr size_t k_max_dns_label = 63;

// The DNS label of a compose name: lower case, "_" and "." as "-". Nothing
// when the result is not a DNS label (empty, too long, other characters, a
// "-" at either end).
std::optional<std::string> to_dns_label(std::string_view name);

// The DNS label, or ValueError `<what>: "<name>" cannot be a Kubernetes name
// (...)`; `what` names the compose item ("service \"web\"").
std::string dns_label_of(std::string_view name, std::string_view what);

bool is_dns_label(std::string_view text);

// A DNS subdomain: DNS labels joined by ".", at most 253 characters.
bool is_dns_subdomain(std::string_view text);

// A label value: empty, or at most 63 letters, digits, "-", "_" and ".",
// starting and ending with a letter or digit.
bool is_label_value(std::string_view text);

}  // namespace zc
