/*
 * Follows a Compose model from its list of files to the finished result. Settings are split and
 * the environment is built, merge_compose_files reads the queue of files with their includes, and
 * finish_model filters services and settles paths. Merge tests take their texts from memory
 * through a reader callback, which also records the order of reads. The environment file tests
 * work on a temporary directory tree instead, because lookups there depend on the current
 * directory.
 */
#include "model/loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/errors.h"
#include "model/json.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::ElementsAre;

// The separator counts as one whole text, so `||` cuts once. Empty pieces are kept, even at the
// end: `a.yml:` gives two entries.
TEST(SplitComposeFile, CutsAtEverySeparator) {
  const struct {
    const char* text;
    const char* separator;
    std::vector<std::string> files;
  } cases[] = {
      {"a.yml:missing.yml", ":", {"a.yml", "missing.yml"}},
      {"a.yml;b.yml", ";", {"a.yml", "b.yml"}},
      {"a.yml;b.yml", ":", {"a.yml;b.yml"}},
      {"a.yml::b.yml", ":", {"a.yml", "", "b.yml"}},
      {"a.yml||b.yml", "||", {"a.yml", "b.yml"}},
      {"a.yml:", ":", {"a.yml", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_compose_file(c.text, c.separator), c.files) << c.text << " " << c.separator;
}

// Blanks around a name are trimmed before empty pieces are dropped, so a trailing comma adds no
// profile.
TEST(SplitProfiles, CommaSeparatedNamesWithoutBlanksOrEmptyPieces) {
  const struct {
    const char* text;
    std::vector<std::string> profiles;
  } cases[] = {
      {"debug", {"debug"}},
      {"debug,tools", {"debug", "tools"}},
      {" debug , tools ,", {"debug", "tools"}},
      {",,", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_profiles(c.text), c.profiles) << c.text;
}

TEST(MissingFilesMessage, QuotesEachEntryInABracketedList) {
  EXPECT_EQ(missing_files_message({"a.yml", "b.yml"}), "missing files: ['a.yml', 'b.yml']");
  EXPECT_EQ(missing_files_message({"x"}), "missing files: ['x']");
}

// Compose files served from memory; the real path of each is its key unless given.
struct FakeFiles {
  std::map<std::string, std::string> texts;
  // Maps a path to the identity the merge compares, so that two spellings can stand for one file.
  std::map<std::string, std::string> real;
  // Paths in the order they were asked for, repeats included; a path is noted before it is looked
  // up.
  std::vector<std::string> reads;

  // The callback holds a pointer to this object, so the object must outlive it and stay where it
  // is.
  ComposeReader reader() {
    return [this](const std::string& path) {
      reads.push_back(path);
      auto it = texts.find(path);
      if (it == texts.end()) throw RuntimeError("cannot open " + path);
      auto r = real.find(path);
      return ComposeDocument{read_yaml(it->second, path), r == real.end() ? path : r->second};
    };
  }
};

// Returns the message of the ValueError, or an empty text when the merge succeeds, so one table
// can hold both outcomes.
std::string merge_error(FakeFiles& files, const std::vector<std::string>& queue) {
  try {
    merge_compose_files(queue, Map(), files.reader());
  } catch (const ValueError& e) {
    return e.what();
  }
  return "";
}

// The queue is worked front to back and includes are appended to its end. Here x goes from a to c
// to b, and the ports are joined in the same order, 1, 3, 2.
TEST(MergeComposeFiles, IncludedFilesComeAfterTheGivenOnesAndOverrideThem) {
  FakeFiles files;
  files.texts["a.yml"] = "include: [b.yml]\nx: a\nservices: {web: {image: a, ports: ['1']}}\n";
  files.texts["c.yml"] = "x: c\nz: c\nservices: {web: {ports: ['3']}}\n";
  files.texts["b.yml"] = "x: b\nservices: {web: {ports: ['2']}}\n";
  MergedFiles merged = merge_compose_files({"a.yml", "c.yml"}, Map(), files.reader());
  EXPECT_THAT(files.reads, ElementsAre("a.yml", "c.yml", "b.yml"));
  EXPECT_EQ(merged.files_read, 3u);
  // The `include` key is used up by the merge and does not reach the model.
  EXPECT_EQ(merged.model.find("include"), nullptr);
  EXPECT_EQ(*merged.model.find("x"), Value("b"));
  // The fallback turns a missing z into a failed comparison instead of a null dereference.
  EXPECT_EQ(merged.model.find("z") ? *merged.model.find("z") : Value(), Value("c"));
  EXPECT_EQ(*merged.model.find("services")->get("web")->get("ports"), Value(List{"1", "3", "2"}));
}

// The command is split into words first and substituted afterwards, so `two words` stays a single
// argument; the other order would give three. Likewise the environment list is already a map when
// references are replaced, which makes `${K}` a key, and keys are left as they are.
TEST(MergeComposeFiles, NormalizesBeforeInterpolating) {
  FakeFiles files;
  files.texts["a.yml"] =
      "services:\n  web:\n    command: echo $MSG\n    environment: ['${K}=$V']\n";
  Map environ{{"MSG", "two words"}, {"K", "key"}, {"V", "v"}, {"UNSET", Value()}};
  MergedFiles merged = merge_compose_files({"a.yml"}, environ, files.reader());
  const Value& web = *merged.model.find("services")->get("web");
  EXPECT_EQ(*web.get("command"), Value(List{"echo", "two words"}));
  EXPECT_EQ(*web.get("environment"), Value(Map{{"${K}", "v"}}));
}

// Files are recognised by their real path but printed as they were written. The chain starts at
// the first visit of the repeated file, so in the third case /w/a.yml is not part of the message.
TEST(MergeComposeFiles, IncludeCycleEndsWithTheChainOfFiles) {
  const struct {
    std::map<std::string, std::string> texts;
    const char* error;
  } cases[] = {
      {{{"/w/a.yml", "include: [a.yml]"}, {"a.yml", "include: [a.yml]"}},
       "include cycle: /w/a.yml -> a.yml"},
      {{{"/w/a.yml", "include: [b.yml]"},
        {"b.yml", "include: [./a.yml]"},
        {"./a.yml", "include: [b.yml]"}},
       "include cycle: /w/a.yml -> b.yml -> ./a.yml"},
      {{{"/w/a.yml", "include: [b.yml]"},
        {"b.yml", "include: [c.yml]"},
        {"c.yml", "include: [b.yml]"}},
       "include cycle: b.yml -> c.yml -> b.yml"},
      // The same file included from two places is no cycle.
      {{{"/w/a.yml", "include: [b.yml, c.yml]"},
        {"b.yml", "include: [d.yml]"},
        {"c.yml", "include: [d.yml]"},
        {"d.yml", "x: 1"}},
       ""},
      // Twice in one list doubles the work at each level for nothing.
      {{{"/w/a.yml", "include: [b.yml, c.yml, ./b.yml]"},
        {"b.yml", "x: 1"},
        {"./b.yml", "x: 1"},
        {"c.yml", "x: 2"}},
       "/w/a.yml: include names the same file twice: b.yml and ./b.yml"},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    files.texts = c.texts;
    // Gives relative spellings the same identity as the file they mean; without it `a.yml` and
    // `/w/a.yml` would count as two files.
    files.real = {{"a.yml", "/w/a.yml"}, {"./a.yml", "/w/a.yml"}, {"./b.yml", "b.yml"}};
    // The queue starts with the absolute path, so a cycle back to the first file is met under
    // another spelling.
    EXPECT_EQ(merge_error(files, {"/w/a.yml"}), c.error) << c.error;
  }
}

TEST(MergeComposeFiles, AFileIncludedFromManyPlacesIsMergedOnce) {
  // A diamond at each level: without merging d<k> once, 20 levels read it
  // a million times.
  FakeFiles files;
  const int levels = 20;
  for (int k = 0; k < levels; ++k) {
    const std::string d = "d" + std::to_string(k) + ".yml";
    const std::string next = "d" + std::to_string(k + 1) + ".yml";
    files.texts[d] = "include: [l" + std::to_string(k) + ".yml, r" + std::to_string(k) + ".yml]\n";
    // Both branches of a level include the same next file, and each leaves the name of its level
    // under its own key.
    files.texts["l" + std::to_string(k) + ".yml"] = "include: [" + next + "]\nl: " + d + "\n";
    files.texts["r" + std::to_string(k) + ".yml"] = "include: [" + next + "]\nr: " + d + "\n";
  }
  files.texts["d" + std::to_string(levels) + ".yml"] = "services: {web: {image: a}}\n";
  MergedFiles merged = merge_compose_files({"d0.yml"}, Map(), files.reader());
  // Merged once each: d, l and r on 20 levels plus the last d, 3 * 20 + 1 = 61.
  EXPECT_EQ(merged.files_read, 3u * levels + 1);
  // Reads are more than merges, as a path is read again before its identity is known: d0 once, 40
  // branch files once, and d1 to d20 twice, 1 + 40 + 40 = 81.
  EXPECT_EQ(files.reads.size(), 4u * levels + 1);
  // The deepest level is merged last, so its value of `l` wins.
  EXPECT_EQ(*merged.model.find("l"), Value("d19.yml"));
  EXPECT_EQ(*merged.model.find("services"), Value(Map{{"web", Map{{"image", "a"}}}}));
}

// Each shape is refused with a message that names the file and, for a wrong kind, the kind found.
// An empty document is no map either, and `services:` without a value is null, not an empty map.
TEST(MergeComposeFiles, RefusesDocumentShapesItCannotMerge) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"- a\n- b\n", "Compose file does not contain a top level object: x.yml"},
      {"", "Compose file does not contain a top level object: x.yml"},
      {"just text", "Compose file does not contain a top level object: x.yml"},
      {"services: [web]", "x.yml: services must be a map, not list"},
      {"services:", "x.yml: services must be a map, not NoneType"},
      {"services: {web: null}", "x.yml: service web must be a map, not NoneType"},
      {"services: {web: [a]}", "x.yml: service web must be a map, not list"},
      {"services: {12: {image: a}}", "x.yml: service name 12 must be a text, not int"},
      {"name: 5", "x.yml: name must be a text, not int"},
      {"include: b.yml", "x.yml: include must be a list of file paths, not str"},
      {"include: [5]", "x.yml: include entries must be file paths or maps, not int"},
      {"include: ['']", "x.yml: include entries must be file paths or maps, not an empty text"},
      {"include: [{project_directory: x}]", "x.yml: include entry without a path"},
      {"include: [{path: []}]", "x.yml: include entry without a path"},
      {"include: [{path: [a.yml, {}]}]",
       "x.yml: include path must be a file path or a list of them, not dict"},
      {"include: [{path: a.yml, env_file: ''}]",
       "x.yml: include env_file must be a file path or a list of them, not an empty text"},
      {"include: [{path: a.yml, project_directory: [a, b]}]",
       "x.yml: include project_directory must be a file path, not list"},
  };
  for (const auto& c : cases) {
    FakeFiles files;
    files.texts["x.yml"] = c.text;
    EXPECT_EQ(merge_error(files, {"x.yml"}), c.error) << c.text;
  }
}

// An include with its own project directory has its relative paths made absolute from there:
// `./conf` becomes /common/conf, and `../x.env` seen from /p/db becomes /p/x.env. The plain entry
// short.yaml shares the including project's directory, so its `t.env` stays as written.
TEST(MergeComposeFiles, LongFormIncludeRebasesPathsAndReadsItsOwnEnvironment) {
  FakeFiles files;
  files.texts["/p/compose.yaml"] =
      "include:\n"
      "  - path: [../common/compose.yaml, ../common/override.yaml]\n"
      "  - path: db/compose.yaml\n"
      "    project_directory: db\n"
      "    env_file: db/db.env\n"
      "  - short.yaml\n"
      "services: {web: {image: web, env_file: [web.env]}}\n";
  files.texts["../common/compose.yaml"] =
      "services:\n"
      "  cache: {image: 'redis:${REDIS_TAG:-7}', volumes: ['./conf:/etc/redis:ro'], build: ./ctx}\n"
      "include: [nested/compose.yaml]\n";
  files.texts["../common/override.yaml"] = "services: {cache: {env_file: cache.env}}\n";
  files.texts["/common/nested/compose.yaml"] = "secrets: {key: {file: key.pem}}\n";
  files.texts["db/compose.yaml"] =
      "services: {db: {image: 'postgres:${PG}', env_file: [../x.env]}}\n";
  files.texts["short.yaml"] = "services: {tool: {image: 'tool:${PG:-none}', env_file: [t.env]}}\n";
  std::vector<std::string> env_reads;
  // Only db/db.env supplies PG. The tool service therefore shows whether that value leaks out of
  // its include: it must fall back to `none` while the db service gets 16.
  IncludeSettings settings{"/p", nullptr, [&](const std::string& path) {
                             env_reads.push_back(path);
                             return path == "db/db.env" ? Map{{"PG", "16"}} : Map{};
                           }};
  MergedFiles merged = merge_compose_files({"/p/compose.yaml"}, Map(), files.reader(), settings);
  // A short-form include inside an included project shares its directory.
  EXPECT_THAT(files.reads,
              ElementsAre("/p/compose.yaml", "../common/compose.yaml", "../common/override.yaml",
                          "db/compose.yaml", "short.yaml", "/common/nested/compose.yaml"));
  // Without an env_file, the first include reads .env from its own project directory; the second
  // reads the file it names. The short forms cause no read of their own.
  EXPECT_THAT(env_reads, ElementsAre("/common/.env", "db/db.env"));
  // The override file listed beside compose.yaml belongs to the same included project, so its
  // `cache.env` is placed under /common too.
  Value want = read_yaml(
      "services:\n"
      "  web: {image: web, env_file: [web.env]}\n"
      "  cache:\n"
      "    image: 'redis:7'\n"
      "    volumes: ['/common/conf:/etc/redis:ro']\n"
      "    build: {context: /common/ctx}\n"
      "    env_file: [/common/cache.env]\n"
      "  db: {image: 'postgres:16', env_file: [/p/x.env]}\n"
      "  tool: {image: 'tool:none', env_file: [t.env]}\n"
      "secrets: {key: {file: /common/key.pem}}\n",
      "want.yaml");
  EXPECT_EQ(want, Value(merged.model));
}

// A reset removes what earlier files gave and adds nothing itself, even when the tag carries a
// value such as `[x]`. An override replaces the earlier value, where ports would otherwise be
// joined.
TEST(MergeComposeFiles, ResetAndOverrideTagsChangeHowLaterFilesMerge) {
  FakeFiles files;
  files.texts["a.yml"] =
      "services:\n"
      "  web:\n"
      "    image: web\n"
      "    ports: ['80:80']\n"
      "    environment: {A: '1', B: '2'}\n"
      "    healthcheck: {test: [CMD, true]}\n"
      "    labels: {x: y}\n";
  files.texts["b.yml"] =
      "services:\n"
      "  web:\n"
      "    ports: !override ['8080:80']\n"
      "    environment: !reset {}\n"
      "    healthcheck: !reset null\n"
      "    labels: {z: !reset null}\n"
      "    volumes: !reset []\n"
      "  new: {image: n, ports: !override ['1:1'], dns: !reset [x]}\n";
  FakeFiles* f = &files;
  // FakeFiles::reader passes no notes, so this reader collects the tags while parsing and hands
  // them over with the document. They have to travel separately because the merge learns of the
  // tags from the notes.
  ComposeReader tagged = [f](const std::string& path) {
    YamlNotes notes;
    Value doc = read_yaml(f->texts.at(path), path, &notes);
    return ComposeDocument{std::move(doc), path, std::move(notes)};
  };
  MergedFiles merged = merge_compose_files({"a.yml", "b.yml"}, Map(), tagged);
  // Of the labels only z is reset, so x survives. The reset volumes and dns had no earlier value
  // and leave no empty entry behind.
  Value want = read_yaml(
      "services:\n"
      "  web: {image: web, ports: ['8080:80'], labels: {x: y}}\n"
      "  new: {image: n, ports: ['1:1']}\n",
      "want.yaml");
  EXPECT_EQ(want, Value(merged.model));
  using P = std::vector<std::string>;
  // The paths start at the service name, without `services`, and the tags are listed in the order
  // of the document. A tag is reported even where it had nothing to remove.
  const std::vector<MergeTag> service_tags = {
      {P{"web", "ports"}, MergeTagKind::override_whole},
      {P{"web", "environment"}, MergeTagKind::reset},
      {P{"web", "healthcheck"}, MergeTagKind::reset},
      {P{"web", "labels", "z"}, MergeTagKind::reset},
      {P{"web", "volumes"}, MergeTagKind::reset},
      {P{"new", "ports"}, MergeTagKind::override_whole},
      {P{"new", "dns"}, MergeTagKind::reset},
  };
  EXPECT_EQ(service_tags, merged.service_tags);
}

// The error carries the path of the included file that failed, not that of the file including it.
TEST(MergeComposeFiles, NotAMapNamesTheQueueEntry) {
  FakeFiles files;
  files.texts["a.yml"] = "include: [sub/b.yml]";
  files.texts["sub/b.yml"] = "[1]";
  try {
    merge_compose_files({"a.yml"}, Map(), files.reader());
    FAIL() << "no error";
  } catch (const NotAMapError& e) {
    EXPECT_EQ(e.path, "sub/b.yml");
  }
}

// A service without profiles is kept in each case, and one with several needs a single match:
// `both` stays for `other` alone. Without normalizing, the build context keeps its relative form.
TEST(FinishModel, FiltersProfilesNormalizesAndHashesWithoutDirname) {
  const char* text =
      "services:\n"
      "  web: {build: {context: ./app}}\n"
      "  debug: {image: d, profiles: [debug]}\n"
      "  both: {image: b, profiles: [debug, other]}\n"
      "name: x\n";
  const struct {
    std::vector<std::string> profiles;
    bool normalize;
    std::vector<std::string> services;
    const char* context;
  } cases[] = {
      {{}, true, {"web"}, "/p/app"},
      {{"other"}, true, {"web", "both"}, "/p/app"},
      {{"debug"}, false, {"web", "debug", "both"}, "./app"},
  };
  for (const auto& c : cases) {
    // finish_model changes the model in place, so each case parses the text anew.
    Value doc = read_yaml(text, "t.yml");
    Map model = std::move(doc.as_map());
    FinishedModel finished = finish_model(model, c.profiles, c.normalize, "/p");
    std::vector<std::string> names;
    for (const auto& [k, v] : model.find("services")->as_map()) names.push_back(k.as_str());
    EXPECT_EQ(names, c.services) << c.context;
    EXPECT_EQ(*model.find("services")->get("web")->get("build")->get("context"), Value(c.context));
    // Comparing addresses checks the position as well: `_dirname` must be the last entry.
    EXPECT_EQ(model.find("_dirname"), &(model.end() - 1)->second);
    EXPECT_EQ(*model.find("_dirname"), Value("/p"));
    // The returned `merged` value has no `_dirname`, so the key is taken out before the two are
    // compared.
    model.erase("_dirname");
    EXPECT_EQ(finished.merged, Value(model));
  }
}

// A model without services gains an empty map, so later code can look the key up without a check.
TEST(FinishModel, ServicesKeyIsAlwaysPresent) {
  Map model{{"x-a", 1}};
  finish_model(model, {}, true, "/p");
  EXPECT_EQ(model, (Map{{"x-a", 1}, {"services", Map()}, {"_dirname", "/p"}}));
}

// Empty options and empty environment values fall through to the next source. The environment
// value only loses characters that are not allowed, so `MyApp` becomes `ypp`, while a directory
// name is put in lower case first: `My.App` becomes `myapp`. A leading underscore is refused from
// the environment but accepted from the directory.
TEST(SettleProjectName, OptionThenNameThenEnvironmentThenDirectory) {
  const struct {
    std::optional<std::string> option;
    Value name;  // the model's `name`; null when absent
    Value env;   // COMPOSE_PROJECT_NAME; null when unset
    const char* dirname;
    const char* result;
    const char* error;
  } cases[] = {
      {"Any.Thing_1-x", "n", "e", "/w/d", "Any.Thing_1-x", ""},
      {"", "My.App", "e", "/w/d", "My.App", ""},
      // -p is taken unchanged, so it must be a name already.
      {"Any Thing!", "n", "e", "/w/d", "",
       "project name \"Any Thing!\" from -p is not valid: it must match "
       "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")"},
      {"..", Value(), Value(), "/w/d", "",
       "project name \"..\" from -p is not valid: it must match "
       "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")"},
      {"a/b", Value(), Value(), "/w/d", "",
       "project name \"a/b\" from -p is not valid: it must match "
       "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")"},
      {std::nullopt, Value(), "_App", "/w/d", "",
       "project name \"_pp\" from COMPOSE_PROJECT_NAME is not valid: it must match "
       "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")"},
      {std::nullopt, Value(), "../x", "/w/d", "x", ""},
      {std::nullopt, Value(), Value(), "/w/_d", "_d", ""},
      {std::nullopt, Value(), "MyApp", "/w/d", "ypp", ""},
      {std::nullopt, Value(), "", "/w/My.App", "myapp", ""},
      {std::nullopt, Value(), Value(), "/w/web_1-x", "web_1-x", ""},
      {std::nullopt, Value(), Value(), "/w/\xE2\x84\xAAil\xC4\xB0", "kili", ""},
      {std::nullopt, Value(), Value(), "/w/+++", "", "Project name [+++] normalized to empty"},
      {std::nullopt, Value(), "ÄÖ", "/w/d", "", "Project name [ÄÖ] normalized to empty"},
      {std::nullopt, Value(), Value(), "/", "", "Project name [] normalized to empty"},
  };
  for (const auto& c : cases) {
    Map model;
    // A null in the table means the key is absent, so it is not set at all.
    if (!c.name.is_null()) model.set("name", c.name);
    Map environ;
    if (!c.env.is_null()) environ.set("COMPOSE_PROJECT_NAME", c.env);
    // Both start empty, so comparing both also shows that a failing case gave no result and a
    // passing one no error.
    std::string result, error;
    try {
      result = settle_project_name(c.option, model, environ, c.dirname);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(result, c.result) << c.dirname;
    EXPECT_EQ(error, c.error) << c.dirname;
  }
}

// The process environment beats the file, so X ends as 3, and the arguments beat both:
// COMPOSE_FILE loses its `f`. Null entries from the file are carried along.
TEST(BuildProjectEnviron, LaterSourcesReplaceEarlierOnes) {
  Map file{{"X", "2"}, {"ZORVAN_FOO", "1"}, {"COMPOSE_FILE", "f"}, {"N", Value()}};
  Map process{{"X", "3"}, {"HOME", "/h"}};
  Map environ = build_project_environ(file, process, "/p", "a.yml;b.yml", ";");
  EXPECT_EQ(environ, (Map{{"X", "3"},
                          {"ZORVAN_FOO", "1"},
                          {"COMPOSE_FILE", "a.yml;b.yml"},
                          {"N", Value()},
                          {"HOME", "/h"},
                          {"COMPOSE_PROJECT_DIR", "/p"},
                          {"COMPOSE_PATH_SEPARATOR", ";"}}));
}

class ProjectEnvFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/zc-envfiles-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    ASSERT_EQ(::mkdir((m_dir + "/proj").c_str(), 0755), 0);
    write(m_dir + "/proj/.env", "A=proj\nB=proj\n");
    write(m_dir + "/.env", "B=start\n");
    write(m_dir + "/other.env", "C=other\n");
    char buf[4096];
    // The old directory is saved before the change, since the tests look files up from the start
    // directory and TearDown has to return.
    m_cwd = ::getcwd(buf, sizeof buf);
    ASSERT_EQ(::chdir(m_dir.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the temporary tree before it is deleted, so the process is not left in a directory
    // that no longer exists.
    EXPECT_EQ(::chdir(m_cwd.c_str()), 0);
    std::system(("rm -rf " + m_dir).c_str());
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::string m_dir, m_cwd;
};

// Both files named .env are read, the project's first. B is in both and ends as `start`; A comes
// from the project alone.
TEST_F(ProjectEnvFiles, DefaultReadsProjectThenStartDirectory) {
  EXPECT_EQ(read_project_env_files(".env", m_dir + "/proj"), (Map{{"A", "proj"}, {"B", "start"}}));
}

// An empty name or a file that does not exist gives an empty map and no error.
TEST_F(ProjectEnvFiles, OtherFileIsTakenFromTheStartDirectoryAlone) {
  EXPECT_EQ(read_project_env_files("other.env", m_dir + "/proj"), (Map{{"C", "other"}}));
  EXPECT_EQ(read_project_env_files("", m_dir + "/proj"), Map());
  EXPECT_EQ(read_project_env_files("nowhere.env", m_dir + "/proj"), Map());
}

}  // namespace
}  // namespace zc
