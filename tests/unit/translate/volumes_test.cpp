#include "translate/volumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "cli/compose.h"
#include "model/mounts.h"
#include "sim_engine.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;
using Calls = std::vector<Args>;

Map web(List volumes = {}) { return Map{{"name", "p_web_1"}, {"_service", "web"}, {"volumes", std::move(volumes)}}; }

Map described(Map& vols, const Value& entry) { return get_mnt_dict(vols, "p", "/srv/p", web(), entry); }

TEST(VolumeText, WritesSourceTargetAndOptions) {
  Map vols{{"db", nullptr}};
  const struct {
    const char* row;
    Value entry;
    const char* text;
  } cases[] = {
      {"bind from the project directory", "./data:/data", "/srv/p/data:/data"},
      {"option words first, then rw", "db:/x:rw,z", "p_db:/x:z,rw"},
      {"read-only anonymous", "/cache:ro", "p_web_4f7cfe6fcd4203100d7e7c34b9355ddd31efcffc1d874babf3a55372c970f069:/cache:ro"},
      {"long volume with read_only false", Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"}, {"read_only", false}},
       "p_db:/x:rw"},
      {"long volume without read_only", Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"}}, "p_db:/x"},
      {"long bind passes its source as written, selinux last",
       Map{{"type", "bind"}, {"source", "./h"}, {"target", "/t"}, {"read_only", true},
           {"bind", Map{{"propagation", "rshared"}, {"selinux", "z"}}}},
       "./h:/t:rshared,ro,z"},
      {"volume takes distinct words of volume and bind",
       Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"},
           {"volume", Map{{"propagation", "nocopy,,z"}}}, {"bind", Map{{"propagation", "z,rslave"}}}},
       "p_db:/x:nocopy,z,rslave"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, mount_desc_to_volume_args(described(vols, c.entry), "web")) << c.row;
}

TEST(VolumeText, RejectsUnknownTypesAndMissingSources) {
  EXPECT_THAT([] { mount_desc_to_volume_args(Map{{"type", "npipe"}, {"target", "/x"}}, "web"); },
              ThrowsMessage<ValueError>(StrEq("unknown mount type:npipe")));
  EXPECT_THAT([] { mount_desc_to_volume_args(Map{{"type", "bind"}, {"source", ""}, {"target", "/x"}}, "web"); },
              ThrowsMessage<ValueError>(StrEq("missing mount source for bind on web")));
}

TEST(TmpfsText, AddsSizeAndModeWhenGiven) {
  const struct {
    Map tmpfs;
    const char* text;
  } cases[] = {
      {{{"size", "64m"}}, "/run/cache:size=64m"},
      {{{"size", "64m"}, {"mode", 1777}}, "/run/cache:size=64m,mode=1777"},
      {{{"size", 0}, {"mode", nullptr}}, "/run/cache"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, mount_desc_to_tmpfs_args(
                          Map{{"type", "tmpfs"}, {"target", "/run/cache"}, {"tmpfs", c.tmpfs}}))
        << c.text;
}

class VolumeProvisioning : public ::testing::Test {
 protected:
  void SetUp() override {
    m_compose.zorvan = m_sim.runner();
    m_compose.project_name = "p";
    m_compose.dirname = m_sim.dir() + "/proj";
    std::filesystem::create_directories(m_compose.dirname);
  }
  Args mount(const Value& entry) {
    Args args;
    const Map cnt = web(List{entry});
    testing::run_on_loop([&]() -> async::Task<void> {
      args = co_await get_mount_args(m_compose, cnt, entry);
    });
    return args;
  }
  testing::SimEngine m_sim;
  ZorvanCompose m_compose;
};

TEST_F(VolumeProvisioning, CreatesAMissingVolumeOnceWithTheProjectLabels) {
  m_compose.vols = Map{{"db", nullptr}};
  EXPECT_EQ((Args{"-v", "p_db:/var/lib/db"}), mount("db:/var/lib/db"));
  EXPECT_EQ((Args{"-v", "p_db:/other"}), mount("db:/other"));
  EXPECT_EQ((Calls{{"volume", "inspect", "p_db"},
                   {"volume", "create", "--label", "io.zorvan.compose.project=p", "--label",
                    "com.docker.compose.project=p", "p_db"},
                   {"volume", "inspect", "p_db"},
                   {"volume", "inspect", "p_db"}}),
            m_sim.calls());
}

TEST_F(VolumeProvisioning, CreatesWithTheDeclarationsLabelsDriverAndOptions) {
  m_compose.vols = Map{{"db", Map{{"labels", Map{{"tier", "data"}, {"keep", nullptr}}},
                                  {"driver", "local"},
                                  {"driver_opts", Map{{"type", "tmpfs"}, {"o", "size=1m"}}}}}};
  mount("db:/x");
  EXPECT_EQ((Args{"volume", "create", "--label", "io.zorvan.compose.project=p", "--label",
                  "com.docker.compose.project=p", "--label", "tier=data", "--label", "keep",
                  "--driver", "local", "--opt", "type=tmpfs", "--opt", "o=size=1m", "p_db"}),
            m_sim.calls().at(1));
}

TEST_F(VolumeProvisioning, AMissingExternalVolumeFailsAndNothingIsCreated) {
  m_compose.vols = Map{{"ext", Map{{"external", true}}}};
  try {
    mount("ext:/x");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ("External volume [ext] does not exists", e.what());
    EXPECT_THROW(std::rethrow_if_nested(e), EngineProcessError);
  }
  EXPECT_EQ((Calls{{"volume", "inspect", "ext"}}), m_sim.calls());
}

TEST_F(VolumeProvisioning, AnExistingExternalVolumeIsOnlyInspected) {
  m_compose.vols = Map{{"ext", Map{{"external", Map{{"name", "shared"}}}}}};
  const Args create{"create", "shared"};
  testing::run_on_loop([&]() -> async::Task<void> {
    co_await m_compose.zorvan->output({}, "volume", create);
  });
  m_sim.forget_calls();
  EXPECT_EQ((Args{"-v", "shared:/x"}), mount("ext:/x"));
  EXPECT_EQ((Calls{{"volume", "inspect", "shared"}}), m_sim.calls());
}

TEST_F(VolumeProvisioning, CreatesAMissingBindDirectoryWithoutTheEngine) {
  const std::string host = m_compose.dirname + "/data/sub";
  EXPECT_EQ((Args{"-v", host + ":/data"}), mount("./data/sub:/data"));
  EXPECT_TRUE(std::filesystem::is_directory(host));
  EXPECT_TRUE(m_sim.calls().empty());
}

TEST_F(VolumeProvisioning, BadAndTmpfsMountsCallNoEngine) {
  m_compose.vols = Map{{"db", nullptr}};
  EXPECT_THAT([&] { mount(Map{{"type", "bind"}, {"target", "/x"}}); },
              ThrowsMessage<ValueError>(StrEq("missing mount source for bind on web")));
  EXPECT_EQ((Args{"--tmpfs", "/t:size=1m"}),
            mount(Map{{"type", "tmpfs"}, {"target", "/t"}, {"tmpfs", Map{{"size", "1m"}}}}));
  EXPECT_TRUE(m_sim.calls().empty());
}

}  // namespace
}  // namespace zc
