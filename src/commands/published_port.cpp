#include "commands/published_port.h"

#include <charconv>

namespace zc {

namespace {

std::optional<int64_t> whole_number(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<PublishedTarget> _published_target(std::string_view port_text) {
  size_t last = port_text.rfind(':');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view before = port_text.substr(0, last);
  size_t prev = before.rfind(':');
  std::string_view published = prev == std::string_view::npos ? before : before.substr(prev + 1);
  auto p = whole_number(published);
  auto t = whole_number(port_text.substr(last + 1));
  if (!p || !t) return std::nullopt;
  return PublishedTarget{*p, *t};
}

std::optional<int64_t> find_published_port(const std::vector<std::string>& port_texts,
                                           int64_t private_port, bool udp) {
  for (std::string_view text : port_texts) {
    const bool is_udp = text.ends_with("/udp");
    if (is_udp != udp) continue;
    if (is_udp || text.ends_with("/tcp")) text.remove_suffix(4);
    auto ports = _published_target(text);
    if (ports && ports->target == private_port) return ports->published;
  }
  return std::nullopt;
}

}  // namespace zc
