/*
 * Checks the text written for mounts in two stages: get_mnt_dict turns a short or long volume
 * entry into a mount description, and the mount_desc_to_* functions turn that into an option
 * value. The table of volume texts runs both stages in a row, while the rejection and tmpfs tests
 * pass hand-written descriptions straight to the second.
 */
#include "translate/volumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/mounts.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;

Map web(List volumes = {}) {
  return Map{{"name", "p_web_1"}, {"_service", "web"}, {"volumes", std::move(volumes)}};
}

// The project name "p" shows up as the prefix in p_db, and "/srv/p" is the base for relative bind
// sources. The vols map is taken by reference because get_mnt_dict is given the caller's own map.
Map described(Map& vols, const Value& entry) {
  return get_mnt_dict(vols, "p", "/srv/p", web(), entry);
}

// Read-only state has three outcomes: true writes ro, false writes rw, and an absent key writes
// nothing. Short entries are reordered, so "rw,z" becomes "z,rw". In the last row the words of
// both sections are joined, with the empty one and the second z dropped: "nocopy,,z" and
// "z,rslave" give nocopy,z,rslave.
TEST(VolumeText, WritesSourceTargetAndOptions) {
  Map vols{{"db", nullptr}};
  const struct {
    const char* row;
    Value entry;
    const char* text;
  } cases[] = {
      {"bind from the project directory", "./data:/data", "/srv/p/data:/data"},
      {"option words first, then rw", "db:/x:rw,z", "p_db:/x:z,rw"},
      {"read-only anonymous", "/cache:ro",
       "p_web_4f7cfe6fcd4203100d7e7c34b9355ddd31efcffc1d874babf3a55372c970f069:/cache:ro"},
      {"long volume with read_only false",
       Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"}, {"read_only", false}},
       "p_db:/x:rw"},
      {"long volume without read_only", Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"}},
       "p_db:/x"},
      {"long bind from the project directory, selinux last",
       Map{{"type", "bind"},
           {"source", "./h"},
           {"target", "/t"},
           {"read_only", true},
           {"bind", Map{{"propagation", "rshared"}, {"selinux", "z"}}}},
       "/srv/p/h:/t:rshared,ro,z"},
      {"volume takes distinct words of volume and bind",
       Map{{"type", "volume"},
           {"source", "db"},
           {"target", "/x"},
           {"volume", Map{{"propagation", "nocopy,,z"}}},
           {"bind", Map{{"propagation", "z,rslave"}}}},
       "p_db:/x:nocopy,z,rslave"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, mount_desc_to_volume_args(described(vols, c.entry), "web")) << c.row;
}

// An empty source counts as missing for a bind. The unknown type is reported by its name alone,
// without the service.
TEST(VolumeText, RejectsUnknownTypesAndMissingSources) {
  EXPECT_THAT(
      [] {
        mount_desc_to_volume_args(Map{{"type", "npipe"}, {"target", "/x"}}, "web");
      },
      ThrowsMessage<ValueError>(StrEq("unknown mount type:npipe")));
  EXPECT_THAT(
      [] {
        mount_desc_to_volume_args(Map{{"type", "bind"}, {"source", ""}, {"target", "/x"}}, "web");
      },
      ThrowsMessage<ValueError>(StrEq("missing mount source for bind on web")));
}

// A size of 0 and a null mode are left out, and with no options the colon goes too. The mode 1777
// is a decimal literal whose digits are written unchanged, unlike the octal modes in the secrets
// tests.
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

}  // namespace
}  // namespace zc
