// Reading port texts for `port`: which host port publishes a container port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zc {

struct PublishedTarget {
  int64_t published;
  int64_t target;
};

// The published and the target port of a port text without protocol suffix
// ("8080:80", "127.0.0.1:8080:80"): its last two ":"-separated parts. Nothing
// when the text does not end in two whole numbers (a bare container port, a
// range).
std::optional<PublishedTarget> _published_target(std::string_view port_text);

// The published port of the first port text, in order, of the selected
// protocol whose target is `private_port`. A text ending in "/udp" is UDP, one
// ending in "/tcp" or in no suffix is TCP; texts of other protocols and texts
// that do not hold both ports are passed over.
std::optional<int64_t> find_published_port(const std::vector<std::string>& port_texts,
                                           int64_t private_port, bool udp);

}  // namespace zc
