/*
 * Answers which host port leads to a container port by reading each entry's two texts as plain
 * decimal numbers and comparing the target. An entry that fails to read is skipped, and the search
 * goes on.
 */
#include "commands/published_port.h"

#include <charconv>

namespace zc {

namespace {

std::optional<int64_t> whole_number(std::string_view s) {
  // The digit test refuses what from_chars would take, such as "-80"; "8000-8010" and an empty
  // text give nothing too.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A run of digits too large for int64_t ends here.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<PublishedTarget> _published_target(const PortMapping& port) {
  auto p = whole_number(port.published);
  auto t = whole_number(port.target);
  if (!p || !t) return std::nullopt;
  return PublishedTarget{*p, *t};
}

std::optional<int64_t> find_published_port(const std::vector<PortMapping>& ports,
                                           int64_t private_port, bool udp) {
  for (const PortMapping& port : ports) {
    const bool is_udp = port.protocol == "udp";
    if (is_udp != udp || (!is_udp && port.protocol && *port.protocol != "tcp")) continue;
    auto both = _published_target(port);
    if (both && both->target == private_port) return both->published;
  }
  return std::nullopt;
}

}  // namespace zc
