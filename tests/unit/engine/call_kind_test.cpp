/*
 * Pins how an engine command line is sorted into queries and changes, and how the object that a
 * call creates or asks about is named from its words. The two naming functions yield the same
 * "kind name" text, so a creation can be matched with a later query about the same object.
 */
#include "engine/call_kind.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// Unknown words count as changes even when an argument looks like a read: "some-new-word inspect"
// is a Change, "volume inspect" a Query.
TEST(CallKind, OnlyKnownReadsAreQueries) {
  const struct {
    std::string cmd;
    std::vector<std::string> args;
    CallKind kind;
  } cases[] = {
      {"", {}, CallKind::Query},
      {"ps", {"-a"}, CallKind::Query},
      {"inspect", {"-t", "image", "x"}, CallKind::Query},
      {"volume", {"inspect", "data"}, CallKind::Query},
      {"volume", {"ls", "--noheading"}, CallKind::Query},
      {"network", {"exists", "proj_default"}, CallKind::Query},
      {"volume", {"create", "data"}, CallKind::Change},
      {"volume", {"rm", "data"}, CallKind::Change},
      {"network", {"create", "n"}, CallKind::Change},
      {"pod", {"create", "--name=pod_p"}, CallKind::Change},
      {"pod", {}, CallKind::Change},
      {"run", {"--name=x", "img"}, CallKind::Change},
      {"start", {"x"}, CallKind::Change},
      {"build", {"-t", "x", "."}, CallKind::Change},
      {"some-new-word", {"inspect"}, CallKind::Change},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, call_kind(c.cmd, c.args))
        << c.cmd << " " << (c.args.empty() ? "" : c.args[0]);
}

TEST(CallKind, CreationsAndQueriesNameTheSameObject) {
  EXPECT_EQ("volume data", created_object("volume", {"create", "--label", "a=b", "data"}));
  EXPECT_EQ("network n", created_object("network", {"create", "--internal", "n"}));
  // A pod is named by its --name= option, not by the last word, which is "--share=" here.
  EXPECT_EQ("pod pod_p", created_object("pod", {"create", "--name=pod_p", "--share="}));
  EXPECT_EQ(std::nullopt, created_object("volume", {"rm", "data"}));
  // "create" counts only behind a kind of object, so "run create x" names nothing.
  EXPECT_EQ(std::nullopt, created_object("run", {"create", "x"}));
  EXPECT_EQ("volume data", queried_object("volume", {"inspect", "data"}));
  EXPECT_EQ("network n", queried_object("network", {"exists", "n"}));
  EXPECT_EQ(std::nullopt, queried_object("volume", {"ls", "x"}));
  EXPECT_EQ(std::nullopt, queried_object("inspect", {"-t", "image"}));
}

}  // namespace
}  // namespace zc
