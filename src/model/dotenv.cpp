#include "model/dotenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/files.h"

namespace zc {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only blanks, optionally followed by a comment, may trail a quoted value.
bool is_trailer(std::string_view rest) {
  std::string_view t = trim(rest);
  return t.empty() || (t[0] == '#' && t.size() < rest.size());
}

std::string unquoted(std::string_view v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] == '#' && is_blank(v[i - 1])) {
      v = v.substr(0, i);
      break;
    }
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return std::string(v);
}

std::string read_value(std::string_view v) {
  if (v.size() >= 2 && v[0] == '\'') {
    size_t close = v.find('\'', 1);
    if (close != std::string_view::npos && is_trailer(v.substr(close + 1))) return std::string(v.substr(1, close - 1));
  } else if (v.size() >= 2 && v[0] == '"') {
    std::string out;
    for (size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == '"') {
        if (is_trailer(v.substr(i + 1))) return out;
        break;
      }
      if (c == '\\' && i + 1 < v.size()) {
        char n = v[i + 1];
        const char* esc = n == 'n' ? "\n" : n == 't' ? "\t" : n == '\\' ? "\\" : n == '"' ? "\"" : nullptr;
        if (esc) {
          out += esc;
          ++i;
          continue;
        }
      }
      out += c;
    }
  }
  return unquoted(v);
}

}  // namespace

Map parse_dotenv(std::string_view text) {
  Map out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view body = line;
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    if (body.empty() || body[0] == '#') continue;
    if (body.size() > 7 && body.substr(0, 6) == "export" && is_blank(body[6])) body = trim(body.substr(7));
    size_t eq = body.find('=');
    std::string_view name = trim(body.substr(0, eq));
    if (name.empty()) continue;
    if (eq == std::string_view::npos)
      out.set(Value(name), Value());
    else
      out.set(Value(name), Value(read_value(body.substr(eq + 1))));
  }
  return out;
}

Map dotenv_to_dict(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Map{};
  return parse_dotenv(read_file(path));
}

}  // namespace zc
