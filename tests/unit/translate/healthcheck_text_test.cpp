#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/shell_words.h"
#include "translate/container_args.h"

namespace zc {
namespace {

// What the container receives: the engine runs the text with /bin/sh -c,
// and the text runs /bin/sh -c again; printf shows the final words one a line.
std::string words_after_two_shells(const std::string& text) {
  std::string pipeline = "/bin/sh -c " + shell_quote(text);
  FILE* p = popen(pipeline.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(CmdHealthcheck, SafeWordsKeepTheirPlainForm) {
  EXPECT_EQ("/bin/sh -c pg_isready' '-U' 'app", cmd_healthcheck_text({"pg_isready", "-U", "app"}));
}

TEST(CmdHealthcheck, EveryWordArrivesAsOneLiteralArgument) {
  const std::string text =
      cmd_healthcheck_text({"printf", "<%s>", "a b", "$(echo x)", "it's", ";", "", "\"q\"", "*"});
  EXPECT_EQ("<a b><$(echo x)><it's><;><><\"q\"><*>", words_after_two_shells(text)) << text;
}

}  // namespace
}  // namespace zc
