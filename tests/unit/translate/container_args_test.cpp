/*
 * Pins down how container_to_args turns one container record into the engine's argument list: the
 * name first, then the options in a fixed order, then the image and the command words. The fixture
 * supplies a small project whose directory belongs to a simulated engine, and options_of cuts away
 * name and image so that a table row states just what its keys add. Thrown errors are compared by
 * type and whole message. A reference to a service without containers ends in an ExitRequest
 * instead.
 */
#include "translate/container_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "commands/sim_engine.h"
#include "model/project.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;

// Holds the project that records are translated against, with helpers that go from a record, or
// from a few keys, to the resulting arguments.
class ContainerArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_compose.project_name = "p";
    // Relative env_file paths are resolved against this directory, which is also where write()
    // puts its files.
    m_compose.dirname = m_sim.dir();
    // The two containers of db let tests tell the first one from all of them. idle is known but
    // has none, which differs from a service such as gone that is absent from the map.
    m_compose.container_names_by_service = Map{{"db", List{"p_db_1", "p_db_2"}}, {"idle", List{}}};
  }
  Args args_of(const Map& cnt, bool detached = true) {
    return container_to_args(m_compose, cnt, detached).args;
  }
  // The options of one key: everything between the name and the image of a
  // record without network.
  Args options_of(const Map& keys) {
    // Network mode none adds no argument, so whatever remains between name and image comes from
    // the keys under test.
    Map cnt{{"name", "c"}, {"_service", "web"}, {"network_mode", "none"}};
    for (const auto& [k, v] : keys) cnt.set(k, v);
    cnt.set("image", "img");
    Args args = args_of(cnt, false);
    EXPECT_EQ("--name=c", args.front());
    EXPECT_EQ("img", args.back());
    // Dropping exactly one argument at each end works only while the image is last. A command
    // would add words after it and fail the check above, so commands are tested through args_of.
    return Args(args.begin() + 1, args.end() - 1);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(m_sim.dir() + "/" + name) << text;
  }
  testing::SimEngine m_sim;
  Project m_compose;
};

TEST_F(ContainerArgs, ServiceInThePodOnTheDefaultNetwork) {
  // The empty _deps set must not produce a --requires option, and the service name comes back as a
  // network alias.
  Map cnt{{"name", "p_web_1"}, {"service_name", "web"},
          {"_service", "web"}, {"labels", List{"a=1", "io.zorvan.compose.project=p"}},
          {"pod", "pod_p"},    {"_deps", NameSet{}},
          {"image", "nginx"}};
  EXPECT_EQ(
      (Args{"--name=p_web_1", "-d", "--pod=pod_p", "--label", "a=1", "--label",
            "io.zorvan.compose.project=p", "--network=p_default", "--network-alias=web", "nginx"}),
      args_of(cnt));
  // Not being detached removes -d and changes nothing else.
  EXPECT_EQ(
      (Args{"--name=p_web_1", "--pod=pod_p", "--label", "a=1", "--label",
            "io.zorvan.compose.project=p", "--network=p_default", "--network-alias=web", "nginx"}),
      args_of(cnt, false));
}

TEST_F(ContainerArgs, TranslatesEachKey) {
  // Rows cover single keys and small groups. Output order comes from the translation and not from
  // the record: cpus is set before ulimits, yet --ulimit comes first. Some values add nothing,
  // such as http_proxy true, which leaves out the option, or pull_policy build.
  const struct {
    const char* row;
    // References to services go through the project's container names. For --requires all
    // containers of db are joined with commas, while idle and gone add nothing. volumes_from, pid
    // and ipc take the first container only, so db:ro becomes p_db_1:ro; container:backup:rw names
    // a container directly and just loses its prefix.
    Map keys;
    Args args;
  } cases[] = {
      {"requires", {{"_deps", NameSet{"db", "idle", "gone"}}}, {"--requires=p_db_1,p_db_2"}},
      {"no requires without names", {{"_deps", NameSet{"idle"}}}, {}},
      {"security_opt as list",
       {{"security_opt", "label=disable"}},
       {"--security-opt", "label=disable"}},
      {"annotations map",
       {{"annotations", Map{{"a", 1}, {"b", nullptr}}}},
       {"--annotation", "a=1", "--annotation", "b"}},
      {"read_only", {{"read_only", true}}, {"--read-only"}},
      {"http_proxy false only", {{"http_proxy", false}}, {"--http-proxy=false"}},
      {"http_proxy true", {{"http_proxy", true}}, {}},
      {"caps, groups, devices",
       {{"cap_add", List{"NET_ADMIN"}},
        {"cap_drop", List{"ALL"}},
        {"group_add", List{"wheel", 10}},
        {"devices", List{"/dev/fuse"}}},
       {"--cap-add", "NET_ADMIN", "--cap-drop", "ALL", "--group-add", "wheel", "--group-add", "10",
        "--device", "/dev/fuse"}},
      {"dns as lists",
       {{"dns", "1.1.1.1"}, {"dns_opt", List{"ndots:1"}}, {"dns_search", "example.org"}},
       {"--dns", "1.1.1.1", "--dns-opt", "ndots:1", "--dns-search", "example.org"}},
      {"environment",
       {{"environment", Map{{"A", 1}, {"B", nullptr}, {"C", true}}}},
       {"-e", "A=1", "-e", "B", "-e", "C=True"}},
      {"tmpfs text", {{"tmpfs", "/run"}}, {"--tmpfs", "/run"}},
      {"tmpfs list",
       {{"tmpfs", List{"/run", "/tmp:size=1m"}}},
       {"--tmpfs", "/run", "--tmpfs", "/tmp:size=1m"}},
      {"logging default driver",
       {{"logging", Map{{"options", Map{{"max-size", "1m"}, {"max-file", 3}}}}}},
       {"--log-driver=k8s-file", "--log-opt=max-size=1m", "--log-opt=max-file=3"}},
      {"logging driver",
       {{"logging", Map{{"driver", "journald"}, {"options", nullptr}}}},
       {"--log-driver=journald"}},
      {"hosts, expose, publishall",
       {{"extra_hosts", List{"h:1.2.3.4"}}, {"expose", List{80}}, {"publishall", true}},
       {"--add-host", "h:1.2.3.4", "--expose", "80", "-P"}},
      {"ports",
       {{"ports", List{"80", Map{{"target", 53}, {"published", 53}, {"protocol", "udp"}}}}},
       {"-p", "80", "-p", "53:53/udp"}},
      {"port text", {{"ports", "8080:80"}}, {"-p", "8080:80"}},
      {"user namespace, user, workdir",
       {{"userns_mode", "keep-id"}, {"user", 1000}, {"working_dir", "/w"}},
       {"--userns", "keep-id", "-u", "1000", "-w", "/w"}},
      {"hostname, shm, stdin, stop signal",
       {{"hostname", "h"}, {"shm_size", "64m"}, {"stdin_open", true}, {"stop_signal", "SIGINT"}},
       {"--hostname", "h", "--shm-size", "64m", "-i", "--stop-signal", "SIGINT"}},
      {"sysctls map",
       {{"sysctls", Map{{"net.core.somaxconn", 1024}}}},
       {"--sysctl", "net.core.somaxconn=1024"}},
      {"sysctls list", {{"sysctls", List{"a=1"}}}, {"--sysctl", "a=1"}},
      {"tty, privileged, pid",
       {{"tty", true}, {"privileged", true}, {"pid", "host"}},
       {"--tty", "--privileged", "--pid", "host"}},
      {"pull build", {{"pull_policy", "build"}}, {}},
      {"pull always, restart",
       {{"pull_policy", "always"}, {"restart", "no"}},
       {"--pull", "always", "--restart", "no"}},
      {"ulimits then resources",
       {{"cpus", 1}, {"ulimits", "nofile=5"}},
       {"--ulimit", "nofile=5", "--cpus", "1.0"}},
      {"init",
       {{"init", true}, {"init-path", "/bin/init"}},
       {"--init", "--init-path", "/bin/init"}},
      {"entrypoint text",
       {{"entrypoint", "sh -c 'echo hi'"}},
       {"--entrypoint", "[\"sh\", \"-c\", \"echo hi\"]"}},
      {"entrypoint empty", {{"entrypoint", ""}}, {"--entrypoint", "[]"}},
      {"entrypoint escapes",
       {{"entrypoint", List{"caf\xc3\xa9 \"q\"", "\xf0\x9f\x98\x80", 1, true, nullptr}}},
       {"--entrypoint", "[\"caf\\u00e9 \\\"q\\\"\", \"\\ud83d\\ude00\", 1, true, null]"}},
      {"platform, runtime",
       {{"platform", "linux/arm64"}, {"runtime", "crun"}},
       {"--platform", "linux/arm64", "--runtime", "crun"}},
      {"uid and gid maps",
       {{"x-zorvan.uidmaps", List{"0:1:1"}}, {"x-zorvan.gidmaps", List{"0:2:1"}}},
       {"--uidmap", "0:1:1", "--gidmap", "0:2:1"}},
      {"volumes_from a service's first container or a named one",
       {{"volumes_from", List{"db", "db:ro", "container:backup:rw"}}},
       {"--volumes-from", "p_db_1", "--volumes-from", "p_db_1:ro", "--volumes-from", "backup:rw"}},
      {"volumes_from text", {{"volumes_from", "db"}}, {"--volumes-from", "p_db_1"}},
      {"pid and ipc of a service",
       {{"pid", "service:db"}, {"ipc", "service: db"}},
       {"--pid", "container:p_db_1", "--ipc", "container:p_db_1"}},
      {"ipc as written", {{"ipc", "shareable"}}, {"--ipc", "shareable"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.args, options_of(c.keys)) << c.row;
}

TEST_F(ContainerArgs, KeepsTheOrderOfTheRows) {
  // The keys are set in nearly the reverse of the expected order, so a translation that simply
  // walked the record would fail.
  Map keys{{"command", List{"sleep", 10}},
           {"healthcheck", Map{{"test", "true"}}},
           {"entrypoint", List{"e"}},
           {"restart", "always"},
           {"user", "u"},
           {"secrets", List{"s"}},
           {"environment", Map{{"A", "1"}}},
           {"labels", List{"l=1"}},
           {"cap_add", List{"X"}},
           {"pod", "pod_p"}};
  // Declared as external, the secret comes out as the plain pair --secret s.
  m_compose.declared_secrets = Map{{"s", Map{{"external", true}}}};
  Map cnt{{"name", "c"}, {"_service", "web"}, {"network_mode", "host"}};
  for (const auto& [k, v] : keys) cnt.set(k, v);
  cnt.set("image", "img");
  // Network options fall between the environment and the secrets, although network_mode was set
  // before both.
  EXPECT_EQ((Args{"--name=c",
                  "-d",
                  "--pod=pod_p",
                  "--label",
                  "l=1",
                  "--cap-add",
                  "X",
                  "-e",
                  "A=1",
                  "--network=host",
                  "--secret",
                  "s",
                  "-u",
                  "u",
                  "--restart",
                  "always",
                  "--entrypoint",
                  "[\"e\"]",
                  "--healthcheck-command",
                  "/bin/sh -c true",
                  "img",
                  "sleep",
                  "10"}),
            args_of(cnt));
}

TEST_F(ContainerArgs, AKeyOfSeveralEnvironmentFilesIsPassedOnceWithTheLaterValue) {
  // C without an equals sign is a bare name with no value, and that form can also replace or be
  // replaced by a value.
  write("base.env", "A=1\nB=base\nC\n");
  write("local.env", "B=local\nC=set\nD=4\nB=again\n");
  // A key keeps the place where it was first seen and takes the value seen last. B holds second
  // place from base.env, goes from base to local and then to again, and is passed once.
  EXPECT_EQ((Args{"-e", "A=1", "-e", "B=again", "-e", "C=set", "-e", "D=4"}),
            options_of({{"env_file", List{"base.env", "local.env"}}}));
  // With the files swapped, B, C and D take the first places and A is appended. The bare C of
  // base.env comes later and so replaces C=set.
  EXPECT_EQ((Args{"-e", "B=base", "-e", "C", "-e", "D=4", "-e", "A=1"}),
            options_of({{"env_file", List{"local.env", "base.env"}}}));
}

TEST_F(ContainerArgs, CommandWordsFollowTheImage) {
  Map cnt{{"name", "c"}, {"_service", "web"}, {"network_mode", "none"}, {"image", "img"}};
  // Text is split by shell quoting rules, so the quoted part stays one word: echo and a b.
  cnt.set("command", "echo 'a b'");
  EXPECT_EQ((Args{"--name=c", "img", "echo", "a b"}), args_of(cnt, false));
  // A list is taken item by item without splitting, and the number 10 is passed as text.
  cnt.set("command", List{"sleep", 10});
  EXPECT_EQ((Args{"--name=c", "img", "sleep", "10"}), args_of(cnt, false));
}

TEST_F(ContainerArgs, ReadsEnvironmentFilesInOrder) {
  write("one.env", "A=1\nB\n");
  write("two.env", "C=3\n");
  // The files come before the environment key even though environment is set first in the record.
  // A missing file marked as not required is skipped, and an absolute path is used as it stands.
  EXPECT_EQ(
      (Args{"-e", "A=1", "-e", "B", "-e", "C=3", "-e", "D=4"}),
      options_of({{"environment", Map{{"D", 4}}},
                  {"env_file", List{"one.env", Map{{"path", "missing.env"}, {"required", false}},
                                    Map{{"path", m_sim.dir() + "/two.env"}}}}}));
  EXPECT_EQ((Args{"-e", "C=3"}), options_of({{"env_file", "two.env"}}));
  // The message carries the resolved path, so the expectation must resolve links too in case the
  // temporary directory is reached through one.
  const std::string missing = std::filesystem::canonical(m_sim.dir()).string() + "/missing.env";
  // Plain text has no required field and is treated like a map with required set to true.
  for (const Value& entry :
       {Value("missing.env"), Value(Map{{"path", "missing.env"}, {"required", true}})})
    EXPECT_THAT(
        [&] {
          options_of({{"env_file", entry}});
        },
        ThrowsMessage<ValueError>(StrEq("Env file at " + missing + " does not exist")));
  // required set to false excuses a missing file but not an entry without a path.
  EXPECT_THAT(
      [&] {
        options_of({{"env_file", Map{{"required", false}}}});
      },
      ThrowsMessage<ValueError>(StrEq("service \"web\": env_file entry has no path")));
}

TEST_F(ContainerArgs, HealthChecks) {
  // In the CMD row the quotes surround the spaces, so a first shell reads pg_isready' '-U' 'app as
  // one argument of -c and the inner shell splits it into three words. CMD-SHELL and plain text
  // are quoted whole, which leaves || to the inner shell. disable wins over a test that is
  // present, yet the interval, timeout, start period and retries are still passed.
  const struct {
    const char* row;
    Value healthcheck;
    Args args;
  } cases[] = {
      {"absent", nullptr, {}},
      {"text",
       Map{{"test", "curl -f http://x || exit 1"}},
       {"--healthcheck-command", "/bin/sh -c 'curl -f http://x || exit 1'"}},
      {"NONE", Map{{"test", List{"NONE"}}}, {"--no-healthcheck"}},
      {"CMD",
       Map{{"test", List{"CMD", "pg_isready", "-U", "app"}}},
       {"--healthcheck-command", "/bin/sh -c pg_isready' '-U' 'app"}},
      {"CMD-SHELL",
       Map{{"test", List{"CMD-SHELL", "pg_isready -U app || exit 1"}}},
       {"--healthcheck-command", "/bin/sh -c 'pg_isready -U app || exit 1'"}},
      {"disabled keeps the timing keys",
       Map{{"test", "true"},
           {"disable", true},
           {"interval", "10s"},
           {"timeout", "2s"},
           {"start_period", "5s"},
           {"retries", 3}},
       {"--no-healthcheck", "--healthcheck-interval", "10s", "--healthcheck-timeout", "2s",
        "--healthcheck-start-period", "5s", "--healthcheck-retries", "3"}},
  };
  // A null row leaves the healthcheck key out of the record altogether instead of setting it to
  // null.
  for (const auto& c : cases)
    EXPECT_EQ(c.args,
              options_of(c.healthcheck.is_null() ? Map{} : Map{{"healthcheck", c.healthcheck}}))
        << c.row;
}

TEST_F(ContainerArgs, RejectsWhatItCannotTranslate) {
  const struct {
    const char* row;
    Map keys;
    // Matched character for character, including the run of spaces in the unknown test type text
    // and the underscore in CMD_SHELL. Tidying the wording in the translation breaks these rows.
    const char* message;
  } cases[] = {
      {"healthcheck not a map",
       {{"healthcheck", "curl"}},
       "'healthcheck' must be a key-value mapping"},
      {"CMD-SHELL words",
       {{"healthcheck", Map{{"test", List{"CMD-SHELL", "a", "b"}}}}},
       "'CMD_SHELL' takes a single string after it"},
      {"unknown test type",
       {{"healthcheck", Map{{"test", List{"RUN", "a"}}}}},
       "unknown healthcheck test type [RUN],                     expecting NONE, CMD or "
       "CMD-SHELL."},
      {"test of another kind",
       {{"healthcheck", Map{{"test", 5}}}},
       "'healthcheck.test' either a string or a list"},
      {"migrated extension",
       {{"x-zorvan", Map{{"uidmaps", List{}}}}},
       "Configuration under x-zorvan has been migrated to x-zorvan.uidmap and x-zorvan.gidmap "
       "fields"},
      {"cap_add not a list", {{"cap_add", "NET_ADMIN"}}, "service \"web\": cap_add must be a list"},
      {"logging not a map",
       {{"logging", "journald"}},
       "service \"web\": logging must be a mapping"},
      {"command of another kind",
       {{"command", 5}},
       "service \"web\": command must be a string or a list"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { options_of(c.keys); }, ThrowsMessage<ValueError>(StrEq(c.message))) << c.row;

  // Ports of the wrong kind raise TypeError, unlike the ValueError rows above, so callers that
  // catch by type see a difference. Text and maps are accepted as entries; a fraction is neither.
  EXPECT_THAT(
      [&] {
        options_of({{"ports", List{80.5}}});
      },
      ThrowsMessage<TypeError>(StrEq("port should be either string or dict")));
  // A single text is enough for keys such as security_opt or dns, but sysctls insists on a map or
  // a list.
  EXPECT_THAT(
      [&] {
        options_of({{"sysctls", "a=1"}});
      },
      ThrowsMessage<TypeError>(StrEq("sysctls should be either dict or list")));
}

TEST_F(ContainerArgs, SharingWithAServiceWithoutContainersEndsTheRun) {
  // These rows mix a service that is known but has no containers with one that is not known at
  // all; both must end the same way.
  const Map cases[] = {
      {{"volumes_from", List{"idle"}}}, {{"ipc", "service:gone"}}, {{"pid", "service:idle"}}};
  for (const Map& keys : cases) {
    ::testing::internal::CaptureStderr();
    // The exception is caught inside the loop so that the capture gets closed below. GoogleTest
    // allows one stderr capture at a time, and the next round starts another.
    try {
      options_of(keys);
      // Reached only if the translation returns, which means the missing service went unnoticed.
      ADD_FAILURE() << "no exit for " << text_form(Value(keys));
    } catch (const ExitRequest& e) {
      EXPECT_EQ(1, e.status);
    }
    // Only the start is compared, because the service named in the brackets differs from row to
    // row.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("WARNING:zorvan-compose:missing services ["));
  }
}

TEST_F(ContainerArgs, RootfsReplacesTheImage) {
  // No image is set at first: a root file system is enough without one and must not cause a
  // warning.
  Map cnt{{"name", "c"},
          {"_service", "web"},
          {"network_mode", "none"},
          {"x-zorvan.rootfs", "/srv/root"},
          {"command", List{"sh"}}};
  ::testing::internal::CaptureStderr();
  // --rootfs and its path stand where the image would be, so the command words still come directly
  // after them.
  EXPECT_EQ((Args{"--name=c", "--rootfs", "/srv/root", "sh"}), args_of(cnt, false));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // Adding an image changes no argument. It is ignored, and the warning is the only visible
  // effect.
  cnt.set("image", "img");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ((Args{"--name=c", "--rootfs", "/srv/root", "sh"}), args_of(cnt, false));
  EXPECT_EQ(
      "WARNING:zorvan-compose:WARNING: x-zorvan.rootfs and image both specified, image field "
      "ignored\n",
      ::testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace zc
