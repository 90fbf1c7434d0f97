/*
 * Checks how a service's networks key becomes a list of networks. The key may be a name, a list of
 * names or a map with settings per network, and the given default stands in when it names none.
 * Names, order and settings are compared, and wrong types must throw a ValueError with the exact
 * message.
 */
#include "model/service_networks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The result is a copy, independent of the parsed tree.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// Keeps order and repeats, so the comparison notices when either is lost.
std::vector<std::string> names(const std::vector<ServiceNetwork>& nets) {
  std::vector<std::string> out;
  for (const ServiceNetwork& net : nets) out.push_back(net.name);
  return out;
}

// An empty list falls back to the default just as a missing key does. Repeats are kept: [back,
// front, back] gives three entries.
TEST(ReadNetworks, NamesInTheOrderWrittenElseTheDefault) {
  const struct {
    const char* yaml;
    // A null Value means there is no default, so a service without the key then gets no networks
    // at all.
    Value default_net;
    std::vector<std::string> names;
  } cases[] = {
      {"image: x", Value("default"), {"default"}},
      {"image: x", Value(), {}},
      {"networks: []", Value("default"), {"default"}},
      {"networks: null", Value("default"), {"default"}},
      {"networks: back", Value("default"), {"back"}},
      {"networks: [back, front, back]", Value("default"), {"back", "front", "back"}},
      {"networks: {front: null, back: {}}", Value("default"), {"front", "back"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.names, names(read_networks("web", service(c.yaml), c.default_net))) << c.yaml;
}

TEST(ReadNetworks, SettingsOfTheMapForm) {
  const std::vector<ServiceNetwork> nets = read_networks(
      "web",
      service("networks:\n"
              "  front: {aliases: [a, b], ipv4_address: 10.0.0.2, ipv6_address: 'fe80::2',\n"
              "          x-zorvan.mac_address: '02:00:00:00:00:01'}\n"
              "  back: {aliases: c, ipv4_address: '', x-zorvan.mac_address: false}\n"
              "  side: null\n"),
      Value());
  // Fatal, because the checks below index up to nets[2].
  ASSERT_EQ(3u, nets.size());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), nets[0].aliases);
  EXPECT_EQ("10.0.0.2", nets[0].ipv4_address);
  EXPECT_EQ("fe80::2", nets[0].ipv6_address);
  EXPECT_EQ("02:00:00:00:00:01", nets[0].mac_address);
  EXPECT_EQ(std::optional<std::string>("02:00:00:00:00:01"), nets[0].mac_address_written);
  // A single text is taken as a list of one alias.
  EXPECT_EQ(std::vector<std::string>{"c"}, nets[1].aliases);
  EXPECT_EQ("", nets[1].ipv4_address) << "an empty address is unset";
  EXPECT_EQ("", nets[1].mac_address);
  EXPECT_EQ(std::optional<std::string>("False"), nets[1].mac_address_written)
      << "a false address is still one given";
  EXPECT_TRUE(nets[2].aliases.empty());
  // A network without settings leaves the written address unset, unlike the false one above, whose
  // written form is "False".
  EXPECT_FALSE(nets[2].mac_address_written);
}

// A number is not turned into a name, whether it is a list element or a map key. As settings, null
// is fine but a number or a list is not.
TEST(ReadNetworks, Errors) {
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"networks: 5", "service web: networks must be a map, a list or a name, not int"},
      {"networks: [front, 5]", "service web: networks: network name 5 must be a text, not int"},
      {"networks: {1: null}", "service web: networks: network name 1 must be a text, not int"},
      {"networks: {front: 5}", "service \"web\": networks.front must be a mapping"},
      {"networks: {front: [a]}", "service \"web\": networks.front must be a mapping"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_networks("web", service(c.yaml), Value("default")); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
