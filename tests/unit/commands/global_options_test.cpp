/*
 * Checks how the parsed command line, a record of loosely typed values, becomes a GlobalOptions
 * and how the extra engine words are drawn from it. from_options converts and checks the values
 * and fills in defaults for absent ones. engine_words then puts together the words for one engine
 * subcommand, splitting them by shell-like quoting. Bad in-pod values fail in the first step, bad
 * quoting in the second.
 */
#include "commands/global_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(GlobalOptions, TypedFromTheParsedRecord) {
  const Options args{{"command", "up"},
                     {"in_pod", "False"},
                     {"pod_args", "--share=net"},
                     {"env_file", ""},
                     {"file", List{"a.yml", "b.yml"}},
                     {"profile", List{"debug"}},
                     {"project_name", "shop"},
                     {"zorvan_path", "/opt/zorvan"},
                     {"zorvan_args", List{"--root /r"}},
                     {"zorvan_run_args", List{"--rm"}},
                     {"zorvan_pull_args", List{}},
                     {"no_ansi", true},
                     {"dry_run", true},
                     {"parallel", 3}};
  const GlobalOptions g = GlobalOptions::from_options(args);
  EXPECT_EQ("up", g.command);
  EXPECT_EQ(std::optional<bool>(false), g.in_pod);
  EXPECT_EQ("--share=net", g.pod_args);
  // An empty env_file that was given stays empty; the default .env applies when the key is absent.
  EXPECT_EQ("", g.env_file);
  EXPECT_EQ((std::vector<std::string>{"a.yml", "b.yml"}), g.files);
  EXPECT_EQ(std::vector<std::string>{"debug"}, g.profiles);
  EXPECT_EQ(std::optional<std::string>("shop"), g.project_name);
  EXPECT_EQ("/opt/zorvan", g.zorvan_path);
  // "--root /r" is still one entry here, since splitting is left to engine_words.
  EXPECT_EQ(1u, g.zorvan_cmd_args.size());
  EXPECT_TRUE(g.no_ansi);
  EXPECT_TRUE(g.dry_run);
  // Flags missing from the record read as false.
  EXPECT_FALSE(g.verbose);
  EXPECT_FALSE(g.no_cleanup);
  EXPECT_EQ(3, g.parallel);
}

TEST(GlobalOptions, AnEmptyRecordGivesTheDefaultsOfTheCommandLine) {
  // No command is given, just the version flag, and the command becomes "version" from it.
  const GlobalOptions g = GlobalOptions::from_options(Options{{"version", true}});
  EXPECT_EQ("version", g.command);
  EXPECT_EQ(std::nullopt, g.in_pod);
  EXPECT_EQ("--infra=false --share=", g.pod_args);
  EXPECT_EQ(".env", g.env_file);
  EXPECT_EQ("zorvan", g.zorvan_path);
  // The largest value stands for no limit on parallel work.
  EXPECT_EQ(std::numeric_limits<int64_t>::max(), g.parallel);
}

TEST(GlobalOptions, InPodTakesFiveValuesInAnyCase) {
  // An empty value leaves in_pod unset, which differs from false. The mixed-case rows show that
  // letter case does not matter.
  const struct {
    const char* given;
    std::optional<bool> in_pod;
  } cases[] = {{"", std::nullopt}, {"TRUE", true},   {"1", true},
               {"true", true},     {"False", false}, {"0", false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.in_pod, GlobalOptions::from_options(Options{{"in_pod", c.given}}).in_pod)
        << c.given;
  // The message quotes the rejected value and lists the accepted ones, so its wording is checked
  // in full.
  EXPECT_THAT(
      [] {
        GlobalOptions::from_options(Options{{"in_pod", "yes"}});
      },
      ThrowsMessage<ValueError>(StrEq("Invalid --in-pod value: 'yes'. It must be set to "
                                      "either of: empty value, true, 1, false, 0")));
}

TEST(GlobalOptions, EngineWordsAreTheGlobalOnesThenThoseOfTheSubcommand) {
  // One list entry may hold several words, and quotes keep a space inside a word: "--root '/a b'"
  // becomes --root and /a b.
  const GlobalOptions g = GlobalOptions::from_options(
      Options{{"zorvan_args", List{"--log-level debug", "--root '/a b'"}},
              {"zorvan_run_args", List{"--rm"}},
              {"zorvan_volume_args", List{"-q", "--x \"y z\""}},
              {"zorvan_stop_args", List{}},
              // not an engine subcommand with an option of its own
              {"zorvan_exec_args", List{"--nope"}}});
  // Each expected list starts with the four global words; what follows depends on the subcommand.
  // The words set for exec must not appear, though the record holds them.
  const struct {
    const char* cmd;
    std::vector<std::string> words;
  } cases[] = {
      {"run", {"--log-level", "debug", "--root", "/a b", "--rm"}},
      // containers are created with the words meant for "run"
      {"create", {"--log-level", "debug", "--root", "/a b", "--rm"}},
      {"volume", {"--log-level", "debug", "--root", "/a b", "-q", "--x", "y z"}},
      {"stop", {"--log-level", "debug", "--root", "/a b"}},
      // subcommands without an option of their own get only the global words
      {"pod", {"--log-level", "debug", "--root", "/a b"}},
      {"exec", {"--log-level", "debug", "--root", "/a b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, g.engine_words(c.cmd)) << c.cmd;
}

TEST(GlobalOptions, NoEngineWordsByDefaultAndBadQuotingFails) {
  // A default-built object has no extra words, so it needs no call of from_options.
  EXPECT_EQ(std::vector<std::string>{}, GlobalOptions().engine_words("run"));
  // The quotation is left open, yet building the object succeeds, as the words are not split at
  // this point.
  const GlobalOptions g =
      GlobalOptions::from_options(Options{{"zorvan_pull_args", List{"--creds 'x"}}});
  // Asking for push does not touch the words of pull, so their bad quoting goes unnoticed until
  // pull itself is asked for.
  EXPECT_EQ(std::vector<std::string>{}, g.engine_words("push"));
  EXPECT_THAT([&] { g.engine_words("pull"); },
              ThrowsMessage<ValueError>(StrEq("No closing quotation")));
}

}  // namespace
}  // namespace zc
