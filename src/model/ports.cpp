/*
 * Splits port texts from the right end, so the colons of an IPv6 host address stay together in the
 * host part.
 */
#include "model/ports.h"

#include <string_view>
#include <utility>

#include "model/shapes.h"

namespace zc {

PortMapping split_port(std::string text) {
  PortMapping port;
  std::string_view rest = text;
  if (size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
    port.protocol = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  size_t colon = rest.rfind(':');
  port.target = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
  if (colon != std::string_view::npos) {
    std::string_view front = rest.substr(0, colon);
    size_t host_colon = front.rfind(':');
    port.published = host_colon == std::string_view::npos ? front : front.substr(host_colon + 1);
    if (host_colon != std::string_view::npos)
      port.host_ip = std::string(front.substr(0, host_colon));
  }
  // The parts are copied out of views into this text, so it may be moved only after the last one
  // is taken.
  port.text = std::move(text);
  return port;
}

std::vector<PortMapping> read_ports(const Map& svc) {
  std::vector<PortMapping> out;
  const Value* ports = svc.find("ports");
  if (!ports) return out;
  std::vector<std::string> texts = norm_ports(*ports);
  out.reserve(texts.size());
  for (std::string& text : texts) out.push_back(split_port(std::move(text)));
  return out;
}

}  // namespace zc
