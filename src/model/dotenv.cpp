#include "model/dotenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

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

// A double-quoted value from `v` (the text after "=", blanks skipped, up to the
// end of the file): the escaped text up to the closing quote, which may stand
// on a later line. Sets `used` to the length consumed through the end of the
// closing quote's line. Absent when the quote is not closed or something other
// than blanks and a comment follows it.
std::optional<std::string> double_quoted(std::string_view v, size_t& used) {
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      size_t eol = v.find('\n', i + 1);
      std::string_view rest = v.substr(i + 1, eol == std::string_view::npos ? v.npos : eol - i - 1);
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      if (!is_trailer(rest)) return std::nullopt;
      used = eol == std::string_view::npos ? v.size() : eol + 1;
      return out;
    }
    if (c == '\\' && i + 1 < v.size()) {
      char n = v[i + 1];
      const char* esc = n == 'n'    ? "\n"
                        : n == 't'  ? "\t"
                        : n == '\\' ? "\\"
                        : n == '"'  ? "\""
                                    : nullptr;
      if (esc) {
        out += esc;
        ++i;
        continue;
      }
    }
    // A line feed inside the quotes is part of the value; the carriage return
    // of a CRLF file is not.
    if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;
    out += c;
  }
  return std::nullopt;
}

std::string single_line_value(std::string_view v) {
  if (v.size() >= 2 && v[0] == '\'') {
    size_t close = v.find('\'', 1);
    if (close != std::string_view::npos && is_trailer(v.substr(close + 1)))
      return std::string(v.substr(1, close - 1));
  }
  return unquoted(v);
}

}  // namespace

Map parse_dotenv(std::string_view text) {
  Map out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view body = line;
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    if (body.empty() || body[0] == '#') continue;
    if (body.size() > 7 && body.substr(0, 6) == "export" && is_blank(body[6]))
      body = trim(body.substr(7));
    size_t eq = body.find('=');
    std::string_view name = trim(body.substr(0, eq));
    if (name.empty()) continue;
    if (eq == std::string_view::npos) {
      out.set(Value(name), Value());
      continue;
    }
    std::string_view value = body.substr(eq + 1);
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    if (!value.empty() && value[0] == '"') {
      // The quoted value may run on over the following lines.
      const size_t value_start = static_cast<size_t>(value.data() - text.data());
      size_t used = 0;
      if (auto quoted = double_quoted(text.substr(value_start), used)) {
        out.set(Value(name), Value(std::move(*quoted)));
        start = value_start + used;
        continue;
      }
    }
    out.set(Value(name), Value(single_line_value(value)));
  }
  return out;
}

Map dotenv_to_dict(const std::string& path) {
  // A missing file is an empty one; anything else that is not a regular file
  // (a directory, a FIFO, a device) is read_file's error.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Map{};
  return parse_dotenv(read_file(path));
}

}  // namespace zc
