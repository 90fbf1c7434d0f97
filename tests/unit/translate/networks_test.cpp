/*
 * Checks two translations that have to agree on network names: a declaration into the arguments
 * that create the network, and a container record into the options that attach it. The creation
 * tests compare against a fixed head of project labels. The NetArgs tests set up a small project,
 * build records with web() and pass both to get_net_args. Modes that cannot be resolved log a line
 * and end the run through ExitRequest, while contradictory settings raise an error.
 */
#include "translate/networks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/project.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;

// Both project labels are expected on a created network, ahead of any label from its own
// declaration.
const Args k_project_labels{"create", "--label", "io.zorvan.compose.project=p", "--label",
                            "com.docker.compose.project=p"};

Args created(Args rest) {
  // Works on a copy, so the shared head stays the same for the next row.
  Args args = k_project_labels;
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

TEST(NetworkCreateArgs, FollowTheDeclaration) {
  // The engine name p_n closes each list, after the options. Their order is fixed: enable_ipv6
  // comes first in its row, yet --ipv6 follows --ipam-driver. An ipam driver of default adds no
  // option, and config may be a single map or a list of maps whose subnets are passed in turn.
  const struct {
    const char* row;
    Map decl;
    Args args;
  } cases[] = {
      {"empty", {}, created({"p_n"})},
      {"labels, internal, driver, options",
       {{"labels", List{"a=1"}},
        {"internal", true},
        {"driver", "bridge"},
        {"driver_opts", Map{{"mtu", 1400}}}},
       created({"--label", "a=1", "--internal", "--driver", "bridge", "--opt", "mtu=1400", "p_n"})},
      {"ipam driver, ipv6, configs in order",
       {{"enable_ipv6", true},
        {"ipam", Map{{"driver", "dhcp"},
                     {"config", List{Map{{"subnet", "10.0.0.0/24"},
                                         {"ip_range", "10.0.0.0/25"},
                                         {"gateway", "10.0.0.1"}},
                                     Map{{"subnet", "fd00::/64"}}}}}}},
       created({"--ipam-driver", "dhcp", "--ipv6", "--subnet", "10.0.0.0/24", "--ip-range",
                "10.0.0.0/25", "--gateway", "10.0.0.1", "--subnet", "fd00::/64", "p_n"})},
      {"default ipam driver, one config map",
       {{"ipam", Map{{"driver", "default"}, {"config", Map{{"subnet", "10.1.0.0/16"}}}}}},
       created({"--subnet", "10.1.0.0/16", "p_n"})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.args, get_network_create_args(c.decl, "p", "p_n")) << c.row;

  // A bare subnet text is not taken as short for a map with a subnet key. The error names the
  // network by its engine name, p_n.
  EXPECT_THAT(
      [] {
        get_network_create_args(Map{{"ipam", Map{{"config", List{"10.0.0.0/8"}}}}}, "p", "p_n");
      },
      ThrowsMessage<ValueError>(StrEq("network \"p_n\": ipam.config entry must be a mapping")));
}

class NetArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_compose.project_name = "p";
    // A null declaration still declares the network; it only means that it has no settings of its
    // own.
    m_compose.networks = Map{{"default", nullptr}};
    m_compose.default_net = "default";
    // db has two containers so that a row can show the first being chosen, and idle is known
    // without having any.
    m_compose.container_names_by_service = Map{{"db", List{"x", "y"}}, {"idle", List{}}};
  }
  static Map web(Map extra = {}) {
    Map cnt{{"name", "p_web_1"}, {"service_name", "web"}, {"_service", "web"}};
    // Extra keys are applied over the base record, so a row may add a key or replace one.
    for (auto& [k, v] : extra) cnt.set(k, v);
    return cnt;
  }
  Project m_compose;
};

TEST_F(NetArgs, TranslatesModesNetworksAndAliases) {
  const struct {
    const char* row;
    Map cnt;
    Args args;
  } cases[] = {
      {"default network", web(), {"--network=p_default", "--network-alias=web"}},
      {"none", web({{"network_mode", "none"}}), {}},
      {"host", web({{"network_mode", "host"}}), {"--network=host"}},
      {"slirp4netns",
       web({{"network_mode", "slirp4netns:port_handler=slirp4netns"}}),
       {"--network=slirp4netns:port_handler=slirp4netns"}},
      {"private", web({{"network_mode", "private"}}), {"--network=private"}},
      {"pasta", web({{"network_mode", "pasta:-T,80"}}), {"--network=pasta:-T,80"}},
      {"ns", web({{"network_mode", "ns:/run/netns/a"}}), {"--network=ns:/run/netns/a"}},
      {"service", web({{"network_mode", "service: db "}}), {"--network=container:x"}},
      {"container", web({{"network_mode", "container: abc"}}), {"--network=container:abc"}},
      {"bridge with options is bridge mode",
       web({{"network_mode", "bridge:ip=10.0.0.2"}}),
       {"--network=p_default", "--network-alias=web"}},
      {"link aliases then network aliases",
       web({{"_aliases", NameSet{"database"}},
            {"networks",
             Map{{"default", Map{{"aliases", List{"w1", "w2"}}, {"ipv4_address", "10.0.0.5"}}}}}}),
       {"--network=p_default", "--ip=10.0.0.5", "--network-alias=web", "--network-alias=database",
        "--network-alias=w1", "--network-alias=w2"}},
      {"single network options whatever the mode",
       web({{"network_mode", "host"},
            {"mac_address", "02:00:00:00:00:01"},
            {"networks", Map{{"default", Map{{"ipv6_address", "fd00::5"}}}}}}),
       {"--network=host", "--ip6=fd00::5", "--mac-address=02:00:00:00:00:01"}},
      {"several networks, container mac on the first",
       web({{"mac_address", "02:00:00:00:00:01"}, {"networks", List{"default", "back"}}}),
       {"--network=p_default:mac=02:00:00:00:00:01", "--network=p_back", "--network-alias=web"}},
      {"several networks with their own options",
       web({{"networks", Map{{"back", Map{{"ipv4_address", "10.0.0.5"},
                                          {"ipv6_address", "fd00::5"},
                                          {"x-zorvan.mac_address", "02:00:00:00:00:02"},
                                          {"priority", 5}}},
                             {"default", nullptr}}}}),
       {"--network=p_back:ip=10.0.0.5,ip=fd00::5,mac=02:00:00:00:00:02", "--network=p_default",
        "--network-alias=web"}},
  };
  // Declared for the rows with several networks. The others are unaffected, as a service without a
  // networks key joins just the default one.
  m_compose.networks.set("back", nullptr);
  for (const auto& c : cases) EXPECT_EQ(c.args, get_net_args(m_compose, c.cnt)) << c.row;
}

TEST_F(NetArgs, ResolvesEngineNames) {
  // The four ways to a name: external with a name gives shared-net, a plain name gives custom
  // without a project prefix, external true uses the key ext itself, and no settings at all gives
  // the prefixed p_plain.
  m_compose.networks = Map{{"front", Map{{"external", Map{{"name", "shared-net"}}}}},
                           {"back", Map{{"name", "custom"}}},
                           {"ext", Map{{"external", true}}},
                           {"plain", nullptr}};
  // Without a default network, the services that list their own are still attached normally; the
  // last check covers one that lists none.
  m_compose.default_net = nullptr;
  EXPECT_EQ((Args{"--network=shared-net", "--network=custom", "--network=ext", "--network=p_plain",
                  "--network-alias=web"}),
            get_net_args(m_compose, web({{"networks", List{"front", "back", "ext", "plain"}}})));
  // With neither networks nor a default to fall back on, the service goes to the engine's bridge
  // and keeps its alias.
  EXPECT_EQ((Args{"--network=bridge", "--network-alias=web"}), get_net_args(m_compose, web()));
}

TEST_F(NetArgs, FailsOnConflictingMacs) {
  // The container's mac would land on default, the first network, while back carries its own. The
  // two are refused together even though they concern different networks.
  Map cnt = web({{"mac_address", "02:00:00:00:00:01"},
                 {"networks", Map{{"default", nullptr},
                                  {"back", Map{{"x-zorvan.mac_address", "02:00:00:00:00:02"}}}}}});
  EXPECT_THAT([&] { get_net_args(m_compose, cnt); },
              ThrowsMessage<RuntimeError>(StrEq(
                  "conflicting mac addresses 02:00:00:00:00:01 and 02:00:00:00:00:02:specifying "
                  "mac_address on both container and network level is not supported")));
}

TEST_F(NetArgs, EndsTheRunOnAnUnknownModeOrAServiceWithoutContainers) {
  // An unknown mode is logged as critical. A service with an empty container list and one missing
  // from the map give the same warning, so the log does not tell the two apart.
  const struct {
    const char* mode;
    const char* log;
  } cases[] = {
      {"foo", "CRITICAL:zorvan-compose:unknown network_mode [foo]\n"},
      {"service:idle", "WARNING:zorvan-compose:missing services [idle]\n"},
      {"service:nope", "WARNING:zorvan-compose:missing services [nope]\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    try {
      get_net_args(m_compose, web({{"network_mode", c.mode}}));
      // Reached only when get_net_args returns instead of ending the run.
      ADD_FAILURE() << c.mode;
    } catch (const ExitRequest& e) {
      EXPECT_EQ(1, e.status) << c.mode;
    }
    // The capture has to be read in each round before the next one starts. Comparing the whole
    // text also rules out any further log line.
    EXPECT_EQ(c.log, ::testing::internal::GetCapturedStderr()) << c.mode;
  }
}

}  // namespace
}  // namespace zc
