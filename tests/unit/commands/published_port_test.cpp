/*
 * Tests the lookup of a published host port from compose port texts. split_port parses each text,
 * _published_target reduces a mapping to a pair of numbers or to nothing, and find_published_port
 * searches a list of mappings by container port and protocol.
 */
#include "commands/published_port.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(PublishedTarget, ReadsTheLastTwoParts) {
  // A host address and a protocol suffix are ignored, but both ports must be single plain numbers.
  // Ranges, an empty host port, a sign and a number beyond int64_t give no pair.
  const struct {
    const char* text;
    std::optional<std::pair<int64_t, int64_t>> ports;
  } cases[] = {
      {"880:80", std::pair<int64_t, int64_t>{880, 80}},
      {"127.0.0.1:881:80", std::pair<int64_t, int64_t>{881, 80}},
      {"[::1]:8443:443", std::pair<int64_t, int64_t>{8443, 443}},
      {"80", std::nullopt},
      {"8000-8001:80-81", std::nullopt},
      {"127.0.0.1::80", std::nullopt},
      {"8080:80/tcp", std::pair<int64_t, int64_t>{8080, 80}},
      {"+1:80", std::nullopt},
      {"99999999999999999999:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = _published_target(split_port(c.text));
    ASSERT_EQ(c.ports.has_value(), got.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(c.ports->first, got->published) << c.text;
      EXPECT_EQ(c.ports->second, got->target) << c.text;
    }
  }
}

TEST(FindPublishedPort, SelectsByProtocolAndTakesTheFirstMatch) {
  std::vector<PortMapping> ports;
  for (const char* text : {"80", "535:53/udp", "8000-8001:80-81", "7000:53/sctp", "880:80",
                           "881:80", "9090:90/tcp", "536:53/udp", "5353:53/UDP"})
    ports.push_back(split_port(text));
  // Port 80 skips the bare "80" and the range, then takes 880 before 881. Port 53 over udp takes
  // 535, the first of three; over tcp it finds nothing, as the sctp entry does not count.
  const struct {
    int64_t private_port;
    bool udp;
    std::optional<int64_t> published;
  } cases[] = {
      {80, false, 880},  {53, true, 535},          {53, false, std::nullopt},
      {90, false, 9090}, {90, true, std::nullopt}, {81, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.published, find_published_port(ports, c.private_port, c.udp))
        << c.private_port << (c.udp ? "/udp" : "/tcp");
}

}  // namespace
}  // namespace zc
