/*
 * Checks how the volume entries of a service turn into mount descriptions, and how those
 * descriptions get the name of an engine volume. Short text goes through parse_short_mount, while
 * get_mnt_dict takes text or mapping entries, resolves bind sources against the project directory
 * and puts the named declaration under _vol. fix_mount_dict and get_volume_names are held to the
 * same naming rules, the latter over a whole container record. The tests use /srv/p as project
 * directory, and project p where a name is built, so a volume db becomes p_db unless its
 * declaration says otherwise.
 */
#include "model/mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The digest covers the target path alone, so project and service must come from the prefix:
// /cache in service web gives "p_web_" plus this text.
constexpr const char* k_cache_digest =
    "4f7cfe6fcd4203100d7e7c34b9355ddd31efcffc1d874babf3a55372c970f069";  // sha256("/cache")

// Pins HOME for the duration of a test, because sources that start with a tilde are expanded from
// it: ~/conf has to give /home/tester/conf on whatever machine runs the tests.
class MountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home) m_saved_home = home;
    setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    // An empty m_saved_home stands for both an unset and an empty HOME, so after the test an empty
    // HOME ends up unset.
    if (m_saved_home.empty())
      unsetenv("HOME");
    else
      setenv("HOME", m_saved_home.c_str(), 1);
  }
  std::string m_saved_home;
};

// Short syntax yields a bind map even when no propagation word was given, so the expected text is
// then empty rather than the key being absent.
Map bind_props(const char* words) { return Map{{"propagation", words}}; }

// A source that starts with a dot, a slash or a tilde makes a bind, and another name makes a
// volume. Paths are resolved by text: ../up//x/./y/.. from /srv/p becomes /srv/up/x. Of ro and rw
// the later one wins, so cached,ro,rw ends with read_only false. Empty options are skipped, and
// z,,rshared,nosuid, joins to z,rshared,nosuid.
TEST_F(MountsTest, ParsesShortSyntax) {
  const struct {
    const char* text;
    Map desc;
  } cases[] = {
      {"./data:/data",
       {{"type", "bind"},
        {"source", "/srv/p/data"},
        {"target", "/data"},
        {"bind", bind_props("")}}},
      {"~/conf:/etc/app:ro",
       {{"type", "bind"},
        {"source", "/home/tester/conf"},
        {"target", "/etc/app"},
        {"read_only", true},
        {"bind", bind_props("")}}},
      {"../up//x/./y/..:/t",
       {{"type", "bind"}, {"source", "/srv/up/x"}, {"target", "/t"}, {"bind", bind_props("")}}},
      {"/abs/../b:/t:cached,ro,rw",
       {{"type", "bind"},
        {"source", "/b"},
        {"target", "/t"},
        {"read_only", false},
        {"consistency", "cached"},
        {"bind", bind_props("")}}},
      {"db:/var/lib/db",
       {{"type", "volume"}, {"source", "db"}, {"target", "/var/lib/db"}, {"bind", bind_props("")}}},
      {"/cache",
       {{"type", "volume"}, {"source", nullptr}, {"target", "/cache"}, {"bind", bind_props("")}}},
      {"/cache:ro",
       {{"type", "volume"},
        {"source", nullptr},
        {"target", "/cache"},
        {"read_only", true},
        {"bind", bind_props("")}}},
      {"db:/x:rw,z",
       {{"type", "volume"},
        {"source", "db"},
        {"target", "/x"},
        {"read_only", false},
        {"bind", bind_props("z")}}},
      {"./d:/x:z,,rshared,nosuid,",
       {{"type", "bind"},
        {"source", "/srv/p/d"},
        {"target", "/x"},
        {"bind", bind_props("z,rshared,nosuid")}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Value(c.desc), Value(parse_short_mount(c.text, "/srv/p"))) << c.text;
}

// Option words are case-sensitive: in ro,Ro the first is accepted and the second is the one
// reported.
TEST_F(MountsTest, RejectsBadShortSyntax) {
  EXPECT_THAT([] { parse_short_mount("a:b:c:d", "/srv/p"); },
              ThrowsMessage<ValueError>(StrEq("could not parse mount a:b:c:d")));
  EXPECT_THAT([] { parse_short_mount("./d:/x:nocopy", "/srv/p"); },
              ThrowsMessage<ValueError>(StrEq("unknown mount option nocopy")));
  EXPECT_THAT([] { parse_short_mount("./d:/x:ro,Ro", "/srv/p"); },
              ThrowsMessage<ValueError>(StrEq("unknown mount option Ro")));
}

// Builds the few record keys that naming needs. For web the name is p_web_1, while _service holds
// the bare service name that goes into anonymous volume names and error messages.
Map record(const char* service, List volumes = {}) {
  return Map{{"name", std::string("p_") + service + "_1"},
             {"_service", service},
             {"volumes", std::move(volumes)}};
}

std::string engine_name(const Map& desc) {
  const Value* vol = desc.find("_vol");
  return vol ? vol->as_map().find("name")->as_str() : "<none>";
}

// The order of precedence is an explicit name, then the name inside an external map, then the
// source itself for other external volumes, and last the project prefix. So name n beats external
// name e, an external map without a name gives db, and external false falls through to p_db.
TEST_F(MountsTest, NamesEngineVolumes) {
  const struct {
    const char* row;
    Value declaration;
    Value entry;
    std::string name;
  } cases[] = {
      {"undeclared-empty declaration", nullptr, "db:/var/lib/db", "p_db"},
      {"own name has no prefix", Map{{"name", "data-store"}}, "db:/x", "data-store"},
      {"external true is the source", Map{{"external", true}}, "db:/x", "db"},
      {"external map name", Map{{"external", Map{{"name", "shared"}}}}, "db:/x", "shared"},
      {"external map without name", Map{{"external", Map{}}}, "db:/x", "db"},
      {"name wins over external", Map{{"name", "n"}, {"external", Map{{"name", "e"}}}}, "db:/x",
       "n"},
      {"external false gets the prefix", Map{{"external", false}, {"driver", "local"}}, "db:/x",
       "p_db"},
      {"anonymous", nullptr, "/cache", std::string("p_web_") + k_cache_digest},
      {"anonymous long syntax", nullptr, Map{{"type", "volume"}, {"target", "/cache"}},
       std::string("p_web_") + k_cache_digest},
      {"long syntax named", nullptr, Map{{"type", "volume"}, {"source", "db"}, {"target", "/x"}},
       "p_db"},
      {"bind has no volume", nullptr, "./d:/x", "<none>"},
      {"tmpfs has no volume", nullptr, Map{{"type", "tmpfs"}, {"target", "/t"}}, "<none>"},
  };
  for (const auto& c : cases) {
    // The map is built anew for each row because get_mnt_dict may write the computed name into the
    // declaration, which would otherwise leak into the next row.
    Map vols{{"db", c.declaration}};
    Map desc = get_mnt_dict(vols, "p", "/srv/p", record("web"), c.entry);
    EXPECT_EQ(c.name, engine_name(desc)) << c.row;
  }
}

TEST_F(MountsTest, ResolvesLongSyntaxBindSourcesAgainstTheProjectDirectory) {
  const struct {
    const char* source;
    const char* resolved;
  } cases[] = {
      {"./proxy/nginx.conf", "/srv/p/proxy/nginx.conf"},
      {"proxy/nginx.conf", "/srv/p/proxy/nginx.conf"},
      {"../shared//x/./y/..", "/srv/shared/x"},
      {".", "/srv/p"},
      {"~/conf", "/home/tester/conf"},
      {"/abs/../b", "/b"},
  };
  for (const auto& c : cases) {
    Map entry{{"type", "bind"}, {"source", c.source}, {"target", "/t"}, {"read_only", true}};
    Map desc = get_mnt_dict(Map(), "p", "/srv/p", record("web"), Value(entry));
    // Changing just the source of the input gives the expected result, so the comparison also
    // proves that the other keys survive and that a bind gains no extra key such as _vol.
    entry.set("source", c.resolved);
    EXPECT_EQ(entry, desc) << c.source;
  }
  // A volume's source is a name, never a path.
  Map named{{"type", "volume"}, {"source", "db"}, {"target", "/x"}};
  EXPECT_EQ(
      "db",
      get_mnt_dict(Map(), "p", "/srv/p", record("web"), Value(named)).find("source")->as_str());
}

// The computed name is written to both places, and the declaration's other keys, here external and
// labels, stay beside it.
TEST_F(MountsTest, KeepsTheDeclarationInTheDescriptionAndTheNameInTheProject) {
  Map vols{{"db", Map{{"external", Map{{"name", "shared"}}}, {"labels", List{"a=1"}}}}};
  Map desc = get_mnt_dict(vols, "p", "/srv/p", record("web"), "db:/x");
  const Value expected_decl =
      Map{{"external", Map{{"name", "shared"}}}, {"labels", List{"a=1"}}, {"name", "shared"}};
  EXPECT_EQ(expected_decl, *desc.find("_vol"));
  EXPECT_EQ(expected_decl, *vols.find("db"));

  // An empty declaration stays empty: each mount computes the same name afresh.
  Map empty_vols{{"db", nullptr}};
  get_mnt_dict(empty_vols, "p", "/srv/p", record("web"), "db:/x");
  EXPECT_EQ(Value(nullptr), *empty_vols.find("db"));
}

// A description that already has _vol is left as it is; recomputing would have turned kept into
// p_db.
TEST_F(MountsTest, LeavesANamedDescriptionAlone) {
  Map vols{{"db", nullptr}};
  Map desc{{"type", "volume"}, {"source", "db"}, {"target", "/x"}, {"_vol", Map{{"name", "kept"}}}};
  fix_mount_dict(vols, desc, "p", "web");
  EXPECT_EQ("kept", engine_name(desc));
}

// Names come back in the order of the volumes list. The bind ./b and the tmpfs entry contribute
// nothing, so five entries give three names.
TEST_F(MountsTest, ListsTheVolumeNamesOfARecord) {
  Map vols{{"db", nullptr}, {"ext", Map{{"external", true}}}};
  List volumes{"db:/a", "./b:/b", "/cache", Map{{"type", "tmpfs"}, {"target", "/t"}}, "ext:/e"};
  EXPECT_EQ((std::vector<std::string>{"p_db", std::string("p_web_") + k_cache_digest, "ext"}),
            get_volume_names(vols, "p", "/srv/p", record("web", volumes)));
  // The same anonymous target in two services gives two volumes.
  EXPECT_EQ((std::vector<std::string>{std::string("p_api_") + k_cache_digest}),
            get_volume_names(vols, "p", "/srv/p", record("api", {"/cache"})));
  // A record without a volumes key gives an empty result instead of an error.
  EXPECT_TRUE(get_volume_names(vols, "p", "/srv/p", Map{{"_service", "web"}}).empty());
}

// The messages name the service but not the container, and are compared in full. The last row
// fails on the declaration of db, not on the entry: a declaration may be a mapping or empty, and
// the text local is neither.
TEST_F(MountsTest, RejectsShapesItCannotName) {
  const struct {
    const char* row;
    Value declaration;
    Value entry;
    const char* message;
  } cases[] = {
      {"no type", nullptr, Map{{"source", "db"}, {"target", "/x"}},
       "service \"web\": volumes entry has no type"},
      {"type not text", nullptr, Map{{"type", 1}, {"target", "/x"}},
       "service \"web\": volumes entry type must be a string"},
      {"no target", nullptr, Map{{"type", "volume"}, {"source", "db"}},
       "service \"web\": volumes entry has no target"},
      {"target not text", nullptr, Map{{"type", "volume"}, {"target", List{"/x"}}},
       "service \"web\": volumes entry target must be a string"},
      {"source not text", nullptr, Map{{"type", "volume"}, {"source", 5}, {"target", "/x"}},
       "service \"web\": volumes entry source must be a string"},
      {"entry neither text nor map", nullptr, 5,
       "service \"web\": volumes entry must be a string or a mapping"},
      {"declaration not a map", "local", "db:/x",
       "service \"web\": top-level volume \"db\" must be a mapping or empty"},
  };
  for (const auto& c : cases) {
    Map vols{{"db", c.declaration}};
    EXPECT_THAT([&] { get_mnt_dict(vols, "p", "/srv/p", record("web"), c.entry); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.row;
  }
  Map vols;
  // Here volumes itself is a text. It has to be refused as a whole rather than read as a single
  // short mount.
  Map cnt{{"_service", "web"}, {"volumes", "db:/x"}};
  EXPECT_THAT([&] { get_volume_names(vols, "p", "/srv/p", cnt); },
              ThrowsMessage<ValueError>(StrEq("service \"web\": volumes must be a list")));
}

}  // namespace
}  // namespace zc
