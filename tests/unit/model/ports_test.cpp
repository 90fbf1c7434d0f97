/*
 * Table-driven checks that turn a service's YAML into port mappings. Each accepted row holds one
 * port, whose full text and separate parts are compared. Rows without ports must give an empty
 * result, and malformed ones must throw with the exact message.
 */
#include "model/ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Returns the map by value, so it outlives the parsed tree it is taken from.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// An unset part differs from an empty one. In ":9000-9001:90-91/" the leading colon gives host_ip
// "" and the trailing slash gives protocol "", while "80" leaves both unset. A missing host port
// is "" in either case.
TEST(ReadPorts, TextsAndTheirParts) {
  const struct {
    const char* yaml;
    const char* text;
    std::optional<std::string> host_ip;
    const char* published;
    const char* target;
    std::optional<std::string> protocol;
  } cases[] = {
      {"ports: ['80']", "80", std::nullopt, "", "80", std::nullopt},
      {"ports: [80]", "80", std::nullopt, "", "80", std::nullopt},
      {"ports: '8080:80'", "8080:80", std::nullopt, "8080", "80", std::nullopt},
      {"ports: ['127.0.0.1:8080:80/udp']", "127.0.0.1:8080:80/udp", "127.0.0.1", "8080", "80",
       "udp"},
      {"ports: ['127.0.0.1::80']", "127.0.0.1::80", "127.0.0.1", "", "80", std::nullopt},
      {"ports: ['[::1]:8443:443']", "[::1]:8443:443", "[::1]", "8443", "443", std::nullopt},
      {"ports: [':9000-9001:90-91/']", ":9000-9001:90-91/", "", "9000-9001", "90-91", ""},
      {"ports: [{target: 80, published: 8080, host_ip: 10.0.0.1, protocol: udp}]",
       "10.0.0.1:8080:80/udp", "10.0.0.1", "8080", "80", "udp"},
      // The long form leaves out the protocol the engine takes by default.
      {"ports: [{target: 80, protocol: tcp}]", "80", std::nullopt, "", "80", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<PortMapping> ports = read_ports(service(c.yaml));
    // Must be fatal, since ports[0] below would be read from an empty vector.
    ASSERT_EQ(1u, ports.size()) << c.yaml;
    EXPECT_EQ(c.text, ports[0].text) << c.yaml;
    EXPECT_EQ(c.host_ip, ports[0].host_ip) << c.yaml;
    EXPECT_EQ(c.published, ports[0].published) << c.yaml;
    EXPECT_EQ(c.target, ports[0].target) << c.yaml;
    EXPECT_EQ(c.protocol, ports[0].protocol) << c.yaml;
  }
}

// An empty text counts as no ports, not as one port with an empty text.
TEST(ReadPorts, NoneWhenAbsentOrEmpty) {
  for (const char* yaml : {"image: x", "ports: null", "ports: []", "ports: ''"})
    EXPECT_TRUE(read_ports(service(yaml)).empty()) << yaml;
}

// A map is accepted only as a list element: {a: 1} standing alone gets the same message as the
// fraction 80.5.
TEST(ReadPorts, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"ports: [80.5]", "port should be either string or dict"},
      {"ports: {a: 1}", "port should be either string or dict"},
      {"ports: [[80]]", "port should be either string or dict"},
      {"ports: [{published: 8080}]", "target container port must be specified"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_ports(service(c.yaml)); },
                ThrowsMessage<std::runtime_error>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
