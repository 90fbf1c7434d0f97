/*
 * Checks how one secrets entry of a service becomes command line arguments, for running and for
 * building. The fixture declares a secret of each kind, and its helper passes the project, a
 * service map and the entry to get_secret_args. The declaration decides the path: one with a file
 * is mounted or handed to the build, an external or named one is passed by reference, and others
 * are rejected. Warnings go to standard error, so the tests that expect arguments also capture
 * that stream and compare it in full.
 */
#include "translate/secrets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/project.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;

class Secrets : public ::testing::Test {
 protected:
  // The dirname is what "./conf/app.json" is resolved against, giving /srv/p/conf/app.json. The
  // declarations differ in one point each: "named" has a name equal to its key and is accepted,
  // "renamed" has a different one and is refused, "odd" has none of file, external or name, and
  // "empty" has no mapping at all.
  void SetUp() override {
    m_compose.dirname = "/srv/p";
    m_compose.declared_secrets = Map{{"app_conf", Map{{"file", "./conf/app.json"}}},
                                     {"token_ref", Map{{"external", true}}},
                                     {"named", Map{{"name", "named"}}},
                                     {"renamed", Map{{"name", "other"}}},
                                     {"odd", Map{{"driver", "x"}}},
                                     {"empty", nullptr}};
  }
  // Runs with the fixture's project and service, so a row needs to give only the entry. The
  // default is the run form, not the build form.
  Args secret(const Value& entry, bool building = false) {
    return get_secret_args(m_compose, m_cnt, entry, building);
  }
  Project m_compose;
  const Map m_cnt{{"_service", "web"}};
};

// For a run, the target defaults to the secret's name, a relative target is placed under
// /run/secrets, and an absolute one is kept. For a build, the id is the target if given, otherwise
// the source name, and the file is passed as src instead of being mounted.
TEST_F(Secrets, FileSecretsMountOrBuildTheFile) {
  const struct {
    const char* row;
    Value entry;
    bool building;
    Args args;
  } cases[] = {
      {"run, text entry",
       "app_conf",
       false,
       {"--volume", "/srv/p/conf/app.json:/run/secrets/app_conf:ro,rprivate,rbind"}},
      {"run, relative target",
       Map{{"source", "app_conf"}, {"target", "app.json"}},
       false,
       {"--volume", "/srv/p/conf/app.json:/run/secrets/app.json:ro,rprivate,rbind"}},
      {"run, absolute target",
       Map{{"source", "app_conf"}, {"target", "/etc/app.json"}},
       false,
       {"--volume", "/srv/p/conf/app.json:/etc/app.json:ro,rprivate,rbind"}},
      {"build, no target", "app_conf", true, {"--secret", "id=app_conf,src=/srv/p/conf/app.json"}},
      {"build, target",
       Map{{"source", "app_conf"}, {"target", "app.json"}},
       true,
       {"--secret", "id=app.json,src=/srv/p/conf/app.json"}},
      {"type is not used for files",
       Map{{"source", "app_conf"}, {"type", "env"}},
       false,
       {"--volume", "/srv/p/conf/app.json:/run/secrets/app_conf:ro,rprivate,rbind"}},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.args, secret(c.entry, c.building)) << c.row;
    // Each row must be silent, even the one whose type is ignored. Reading the text also ends the
    // capture, which has to happen before the next row starts one, as only one can be active at a
    // time.
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << c.row;
  }
}

// Mode and uid are both set, yet a single warning covers them, and the mount is the same as
// without them. The warning names the secret by its target, x, and not by its source.
TEST_F(Secrets, WarnsOnceAboutUidGidAndModeOfFileSecrets) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ((Args{"--volume", "/srv/p/conf/app.json:/run/secrets/x:ro,rprivate,rbind"}),
            secret(Map{{"source", "app_conf"}, {"target", "x"}, {"mode", 0400}, {"uid", "1"}}));
  EXPECT_EQ(
      "WARNING:zorvan-compose:WARNING: Service web uses secret x with uid, gid, or mode. These "
      "fields are not supported by this implementation of the Compose file\n",
      ::testing::internal::GetCapturedStderr());
}

// The suffixes come out as uid, gid, mode whatever the order in the entry, and the mode is written
// in decimal: octal 0400 becomes 256. A target is passed on when the type is env; without a type,
// a target equal to the name is dropped with a warning.
TEST_F(Secrets, EngineHeldSecretsAreReferenced) {
  const struct {
    const char* row;
    Value entry;
    Args args;
    const char* log;
  } cases[] = {
      {"bare external", "token_ref", {"--secret", "token_ref"}, ""},
      {"env target",
       Map{{"source", "token_ref"}, {"type", "env"}, {"target", "TOKEN"}},
       {"--secret", "token_ref,type=env,target=TOKEN"},
       ""},
      {"suffix order",
       Map{{"source", "named"}, {"mode", 0400}, {"gid", 2}, {"uid", 1}},
       {"--secret", "named,uid=1,gid=2,mode=256"},
       ""},
      {"target equal to the name is a no-op",
       Map{{"source", "token_ref"}, {"target", "token_ref"}},
       {"--secret", "token_ref"},
       "WARNING:zorvan-compose:WARNING: Service \"web\" uses target: \"token_ref\" for secret: "
       "\"token_ref\". That is un-supported and a no-op and is ignored.\n"},
  };
  for (const auto& c : cases) {
    // Building makes no difference for these secrets, and the warning is expected in both passes,
    // so it must not be limited to once per process.
    for (bool building : {false, true}) {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(c.args, secret(c.entry, building)) << c.row;
      EXPECT_EQ(c.log, ::testing::internal::GetCapturedStderr()) << c.row;
    }
  }
}

// An undeclared entry is quoted as written, with a map shown in single-quoted form, since it may
// have no source to name. A target that differs from the engine's name is refused here because no
// type is given, while the table above accepts one with type env.
TEST_F(Secrets, RejectsWhatItCannotProvide) {
  const struct {
    const char* row;
    Value entry;
    // True only for the target with a directory, as that restriction is reported for build
    // secrets.
    bool building;
    const char* message;
  } cases[] = {
      {"undeclared text", "pw", false, "ERROR: undeclared secret: \"pw\", service: web"},
      {"undeclared map", Map{{"source", "pw"}}, false,
       "ERROR: undeclared secret: \"{'source': 'pw'}\", service: web"},
      {"no source", Map{{"target", "x"}}, false,
       "ERROR: undeclared secret: \"{'target': 'x'}\", service: web"},
      {"build target with directory", Map{{"source", "app_conf"}, {"target", "conf/app.json"}},
       true,
       "ERROR: Build secret \"app_conf\" has invalid target \"conf/app.json\". (Expected plain "
       "filename without directory as target.)"},
      {"declared under another name", "renamed", false,
       "ERROR: Custom name/target reference \"renamed\" for mounted external secret \"other\" is "
       "not supported"},
      {"custom target", Map{{"source", "token_ref"}, {"target", "tok"}}, false,
       "ERROR: Custom name/target reference \"tok\" for mounted external secret \"token_ref\" is "
       "not supported"},
      {"unparsable", "odd", false, "ERROR: unparsable secret: \"odd\", service: \"web\""},
      {"null declaration", "empty", false,
       "ERROR: secret \"empty\" used by service \"web\" must be declared as a mapping"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { secret(c.entry, c.building); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.row;
}

}  // namespace
}  // namespace zc
