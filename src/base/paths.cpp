/*
 * Turns path texts into other path texts, with strings as the only thing passed between the steps.
 * Home expansion asks the environment or the user database, joining and normalizing look at
 * characters alone, and real_path resolves links. real_path also ends in normalize_path on each of
 * its ways out, so a library error yields a lexical answer instead of an exception.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zc {

namespace {

std::string home_of(std::string_view user) {
  if (user.empty()) {
    // A HOME that is set but empty is returned as such, without asking the user database;
    // expand_user then leaves the path unchanged.
    if (const char* home = std::getenv("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return {};
  }
  if (const passwd* pw = getpwnam(std::string(user).c_str())) return pw->pw_dir;
  return {};
}

}  // namespace

std::string expand_user(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  size_t slash = path.find('/');
  // In "~bob/x" the slash is at 4, so three characters from 1 give "bob"; "~/x" gives an empty
  // name, the current user.
  std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  std::string home = home_of(user);
  if (home.empty()) return std::string(path);
  std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
  // A trailing "/" of the home (or a home of "/") must not double the separator.
  while (!home.empty() && home.back() == '/') home.pop_back();
  std::string out = home + std::string(rest);
  // "~" with a home of "/" has been stripped to nothing by now, and must still name the root.
  return out.empty() ? "/" : out;
}

std::string join_path(std::string_view base, std::string_view tail) {
  if (!tail.empty() && tail[0] == '/') return std::string(tail);
  if (base.empty()) return std::string(tail);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += tail;
  return out;
}

std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(i, end - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // A ".." cancels a real segment but not another kept "..": "a/../../b" becomes "../b", while
      // "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(seg);
    } else {
      parts.push_back(seg);
    }
    i = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string real_path(std::string_view path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return normalize_path(path);
  std::filesystem::path canon = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return normalize_path(abs.string());
  // weakly_canonical keeps a trailing "/" of a missing tail; a path text has none.
  return normalize_path(canon.string());
}

}  // namespace zc
