// Patterns of the .dockerignore syntax, matched against paths relative to
// the folder they were written for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// Each pattern is a path of glob segments (`*`, `?`, `[...]`, `\` escapes;
// `**` stands for any number of folders). A path is ignored when the last
// pattern that matches it, or one of the folders above it, is not an
// exception (`!`); a pattern ending in `/` matches folders only. Blank lines
// and lines starting with `#` are nothing.
class IgnoreRules {
 public:
  IgnoreRules() = default;
  explicit IgnoreRules(const std::vector<std::string>& patterns);

  // The lines of a .dockerignore file's text.
  static IgnoreRules from_text(std::string_view text);

  void add(std::string_view pattern);
  // `rel` is relative, with `/` between its names and none at the ends.
  bool ignores(std::string_view rel, bool is_dir) const;
  // Whether nothing below the folder `rel` can be taken back in by an
  // exception: the walk need not enter it.
  bool prunes(std::string_view rel) const;
  bool empty() const { return m_rules.empty(); }

 private:
  struct Rule {
    std::vector<std::string> segments;
    bool exception = false;
    bool dirs_only = false;
  };
  std::vector<Rule> m_rules;
};

// The editor and version-control files no change of which is worth a sync:
// `.git/`, backups (`*~`), vim's swap files and its write probe `4913`.
const IgnoreRules& editor_noise();

}  // namespace zc
