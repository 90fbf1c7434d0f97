/*
 * Decides whether a path relative to a base folder is left out by an ordered list of glob
 * patterns. A pattern is trimmed and cut into segments once, when it is added; a query cuts its
 * path the same way and compares segment by segment. Rules are tried in the order they were added
 * and the last match decides, so that order is part of their meaning. A second, more cautious
 * query tells a tree walk whether it may skip a whole folder.
 */
#include "fswatch/ignore_rules.h"

#include <fnmatch.h>

#include "base/lines.h"

namespace zc {

namespace {

std::vector<std::string> split_segments(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(start, slash - start);
    if (!seg.empty() && seg != ".") {
      // "a/../b" becomes {b}, but a ".." with nothing before it to cancel is kept, so "../x" stays
      // {.., x}.
      if (seg == ".." && !out.empty() && out.back() != "..")
        out.pop_back();
      else
        out.emplace_back(seg);
    }
    start = slash + 1;
  }
  return out;
}

// With no flags set, `*` also matches names that start with a dot.
bool segment_matches(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Whether `pattern[pi..]` matches all of `path[si..]`.
bool match_from(const std::vector<std::string>& pattern, size_t pi,
                const std::vector<std::string>& path, size_t si) {
  while (pi < pattern.size()) {
    if (pattern[pi] == "**") {
      for (size_t skip = si; skip <= path.size(); ++skip)
        if (match_from(pattern, pi + 1, path, skip)) return true;
      return false;
    }
    if (si == path.size() || !segment_matches(pattern[pi], path[si])) return false;
    ++pi;
    ++si;
  }
  return si == path.size();
}

// Whether `pattern` could match something below the folder `path`: every
// segment of the folder is met by the pattern's, or a `**` comes first.
bool may_match_below(const std::vector<std::string>& pattern, size_t pi,
                     const std::vector<std::string>& path, size_t si) {
  // The folder is used up, so something of the pattern must be left for the names below: for
  // folder "a", "a/b" qualifies and "a" does not.
  if (si == path.size()) return pi < pattern.size();
  if (pi == pattern.size()) return false;
  if (pattern[pi] == "**") return true;
  return segment_matches(pattern[pi], path[si]) && may_match_below(pattern, pi + 1, path, si + 1);
}

}  // namespace

IgnoreRules::IgnoreRules(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) add(p);
}

IgnoreRules IgnoreRules::from_text(std::string_view text) {
  IgnoreRules rules;
  for (const auto& line : split_lines(text)) rules.add(line);
  return rules;
}

void IgnoreRules::add(std::string_view pattern) {
  while (!pattern.empty() &&
         (pattern.back() == ' ' || pattern.back() == '\t' || pattern.back() == '\r'))
    pattern.remove_suffix(1);
  while (!pattern.empty() && (pattern.front() == ' ' || pattern.front() == '\t'))
    pattern.remove_prefix(1);
  if (pattern.empty() || pattern.front() == '#') return;
  Rule rule;
  if (pattern.front() == '!') {
    rule.exception = true;
    pattern.remove_prefix(1);
  }
  // Read before the split, which drops the empty segment after the last slash.
  rule.dirs_only = pattern.ends_with("/");
  rule.segments = split_segments(pattern);
  if (rule.segments.empty()) return;
  m_rules.push_back(std::move(rule));
}

bool IgnoreRules::ignores(std::string_view rel, bool is_dir) const {
  const std::vector<std::string> path = split_segments(rel);
  bool ignored = false;
  std::vector<std::string> prefix;
  prefix.reserve(path.size());
  for (const Rule& rule : m_rules) {
    // The rule matches the path itself or a folder above it, which carries
    // everything below along.
    bool matched = false;
    prefix.clear();
    // For "a/b/c" this tries "a", "a/b" and "a/b/c". All but the last are folders, so the rule
    // "a/" also covers the file "a/b".
    for (size_t n = 0; n < path.size() && !matched; ++n) {
      prefix.push_back(path[n]);
      const bool folder = n + 1 < path.size() || is_dir;
      if (rule.dirs_only && !folder) continue;
      matched = match_from(rule.segments, 0, prefix, 0);
    }
    if (matched) ignored = !rule.exception;
  }
  return ignored;
}

bool IgnoreRules::prunes(std::string_view rel) const {
  if (!ignores(rel, true)) return false;
  const std::vector<std::string> path = split_segments(rel);
  // The order of the rules is not weighed here: an exception that a later rule cancels still keeps
  // the folder open, which costs only a needless walk.
  for (const Rule& rule : m_rules)
    if (rule.exception && may_match_below(rule.segments, 0, path, 0)) return false;
  return true;
}

const IgnoreRules& editor_noise() {
  static const IgnoreRules rules({"**/.git/", "**/*~", "**/.*.swp", "**/.*.swx", "**/4913"});
  return rules;
}

}  // namespace zc
