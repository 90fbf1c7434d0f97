// Provisioning against the engine simulator: the probe, create and probe
// sequence of volumes and networks, bind directories, and what translation
// asks for of each.
#include "commands/provision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "commands/sim_engine.h"
#include "model/mounts.h"
#include "model/project.h"
#include "translate/networks.h"
#include "translate/volumes.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;
using Calls = std::vector<Args>;

// The service name in the error text of a bad mount comes from _service, as the record's name is
// p_web_1.
Map web(List volumes = {}) {
  return Map{{"name", "p_web_1"}, {"_service", "web"}, {"volumes", std::move(volumes)}};
}

// Volume tests share a project "p" whose directory lies inside the simulator's, so relative bind
// sources resolve to paths below it.
class VolumeProvisioning : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = m_sim.runner();
    m_compose.project_name = "p";
    m_compose.dirname = m_sim.dir() + "/proj";
    std::filesystem::create_directories(m_compose.dirname);
  }
  // Takes one volume entry through both stages and returns its engine arguments. get_mount_args
  // only notes in needs what must exist, and provision then does the engine calls, so an entry
  // that cannot be translated throws before the engine is reached.
  Args mount(const Value& entry) {
    const Map cnt = web(List{entry});
    std::vector<Requirement> needs;
    Args args = get_mount_args(m_compose, cnt, entry, needs);
    testing::run_on_loop([&]() -> async::Task<void> {
      co_await provision(*m_engine, m_compose.project_name, needs);
    });
    return args;
  }
  testing::SimEngine m_sim;
  // Declared after m_sim, so the runner is destroyed before the simulator that supplied it.
  std::unique_ptr<Zorvan> m_engine;
  Project m_compose;
};

TEST_F(VolumeProvisioning, CreatesAMissingVolumeOnceWithTheProjectLabels) {
  m_compose.vols = Map{{"db", nullptr}};
  EXPECT_EQ((Args{"-v", "p_db:/var/lib/db"}), mount("db:/var/lib/db"));
  EXPECT_EQ((Args{"-v", "p_db:/other"}), mount("db:/other"));
  // The first mount probes, creates and probes again. The second finds the volume and stops after
  // one probe, which makes four calls; the earlier success is not remembered between mounts.
  EXPECT_EQ((Calls{{"volume", "inspect", "p_db"},
                   {"volume", "create", "--label", "io.zorvan.compose.project=p", "--label",
                    "com.docker.compose.project=p", "p_db"},
                   {"volume", "inspect", "p_db"},
                   {"volume", "inspect", "p_db"}}),
            m_sim.calls());
}

TEST_F(VolumeProvisioning, CreatesWithTheDeclarationsLabelsDriverAndOptions) {
  // A label with a null value is passed as a bare name, so keep has no "=". An option value may
  // itself hold "=": o and size=1m become o=size=1m.
  m_compose.vols = Map{{"db", Map{{"labels", Map{{"tier", "data"}, {"keep", nullptr}}},
                                  {"driver", "local"},
                                  {"driver_opts", Map{{"type", "tmpfs"}, {"o", "size=1m"}}}}}};
  mount("db:/x");
  // Call 0 is the failed probe, so the create call is at index 1. The project's two labels come
  // before the declared ones.
  EXPECT_EQ((Args{"volume", "create", "--label", "io.zorvan.compose.project=p", "--label",
                  "com.docker.compose.project=p", "--label", "tier=data", "--label", "keep",
                  "--driver", "local", "--opt", "type=tmpfs", "--opt", "o=size=1m", "p_db"}),
            m_sim.calls().at(1));
}

TEST_F(VolumeProvisioning, AMissingExternalVolumeFailsAndNothingIsCreated) {
  // With external set to true the declared key is the engine's name, without the project prefix:
  // ext, not p_ext.
  m_compose.vols = Map{{"ext", Map{{"external", true}}}};
  try {
    mount("ext:/x");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ("External volume [ext] does not exists", e.what());
    // rethrow_if_nested throws only when an exception is attached, so this fails unless the
    // engine's own error is kept as the cause.
    EXPECT_THROW(std::rethrow_if_nested(e), EngineProcessError);
  }
  // A single probe shows that an external volume is never created in place of the missing one.
  EXPECT_EQ((Calls{{"volume", "inspect", "ext"}}), m_sim.calls());
}

TEST_F(VolumeProvisioning, AnExistingExternalVolumeIsOnlyInspected) {
  // The name given under external replaces the key, so ext is mounted as shared.
  m_compose.vols = Map{{"ext", Map{{"external", Map{{"name", "shared"}}}}}};
  const Args create{"create", "shared"};
  testing::run_on_loop(
      [&]() -> async::Task<void> { co_await m_engine->output({}, "volume", create); });
  // Drops the setup's create call from the record but leaves the volume in the simulator, which
  // lets the probe below succeed.
  m_sim.forget_calls();
  EXPECT_EQ((Args{"-v", "shared:/x"}), mount("ext:/x"));
  EXPECT_EQ((Calls{{"volume", "inspect", "shared"}}), m_sim.calls());
}

TEST_F(VolumeProvisioning, CreatesAMissingBindDirectoryWithoutTheEngine) {
  // Both data and data/sub are missing, so the parent directory has to be created as well.
  const std::string host = m_compose.dirname + "/data/sub";
  EXPECT_EQ((Args{"-v", host + ":/data"}), mount("./data/sub:/data"));
  EXPECT_TRUE(std::filesystem::is_directory(host));
  EXPECT_TRUE(m_sim.calls().empty());
}

TEST_F(VolumeProvisioning, BadAndTmpfsMountsCallNoEngine) {
  // Declaring db asks for nothing by itself; only an entry that mounts it would lead to a probe.
  m_compose.vols = Map{{"db", nullptr}};
  EXPECT_THAT(
      [&] {
        mount(Map{{"type", "bind"}, {"target", "/x"}});
      },
      ThrowsMessage<ValueError>(StrEq("missing mount source for bind on web")));
  // A tmpfs has no source to provide, so it turns into an option and leaves provision with no
  // engine work.
  EXPECT_EQ((Args{"--tmpfs", "/t:size=1m"}),
            mount(Map{{"type", "tmpfs"}, {"target", "/t"}, {"tmpfs", Map{{"size", "1m"}}}}));
  EXPECT_TRUE(m_sim.calls().empty());
}

class NetProvisioning : public ::testing::Test {
 protected:
  void SetUp() override {
    m_compose.project_name = "p";
    // A null declaration still counts as a network to create: it becomes p_default with just the
    // project's labels.
    m_compose.networks = Map{{"default", nullptr}};
    m_compose.default_net = "default";
    m_compose.container_names_by_service = Map{{"db", List{"x", "y"}}, {"idle", List{}}};
    m_engine = m_sim.runner();
  }
  // Hides the volume tests' function of the same name. Keys in extra are set last, so they add to
  // the base record or replace its values.
  static Map web(Map extra = {}) {
    Map cnt{{"name", "p_web_1"}, {"service_name", "web"}, {"_service", "web"}};
    for (auto& [k, v] : extra) cnt.set(k, v);
    return cnt;
  }
  // The networks a container needs are worked out from the project and the record first, and
  // provision then probes and creates them in that order.
  void assert_nets(const Map& cnt) {
    testing::run_on_loop([&]() -> async::Task<void> {
      co_await provision(*m_engine, m_compose.project_name, network_requirements(m_compose, cnt));
    });
  }
  testing::SimEngine m_sim;
  std::unique_ptr<Zorvan> m_engine;
  Project m_compose;
};

TEST_F(NetProvisioning, CreatesMissingNetworksWithTheirLabelsAndOptions) {
  m_compose.networks.set("back", Map{{"labels", Map{{"tier", "db"}}}, {"internal", true}});
  assert_nets(web({{"networks", List{"default", "back"}}}));
  // This record names no networks and falls back to default_net. Both networks exist by now, so it
  // adds only the last probe of p_default.
  assert_nets(web());
  EXPECT_EQ((Calls{{"network", "exists", "p_default"},
                   {"network", "create", "--label", "io.zorvan.compose.project=p", "--label",
                    "com.docker.compose.project=p", "p_default"},
                   {"network", "exists", "p_default"},
                   {"network", "exists", "p_back"},
                   {"network", "create", "--label", "io.zorvan.compose.project=p", "--label",
                    "com.docker.compose.project=p", "--label", "tier=db", "--internal", "p_back"},
                   {"network", "exists", "p_back"},
                   {"network", "exists", "p_default"}}),
            m_sim.calls());
}

TEST_F(NetProvisioning, ProbesNothingOutsideBridgeMode) {
  // Host mode asks for no network, even though the project has a default one at this point.
  assert_nets(web({{"network_mode", "host"}}));
  m_compose.networks = Map{{"front", nullptr}, {"back", nullptr}};
  // With two networks and no default, a record that names none has nothing to fall back to, so no
  // probe is made in this case either.
  m_compose.default_net = nullptr;
  assert_nets(web());
  EXPECT_TRUE(m_sim.calls().empty());
}

TEST_F(NetProvisioning, AMissingExternalNetworkFailsAndNothingIsCreated) {
  // The probe uses the external name as it stands, neither front nor p_front. The record reaches
  // this network through default_net.
  m_compose.networks = Map{{"front", Map{{"external", Map{{"name", "shared-net"}}}}}};
  m_compose.default_net = "front";
  try {
    assert_nets(web());
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ("External network [shared-net] does not exists", e.what());
    EXPECT_THROW(std::rethrow_if_nested(e), EngineProcessError);
  }
  EXPECT_EQ((Calls{{"network", "exists", "shared-net"}}), m_sim.calls());
}

}  // namespace
}  // namespace zc
