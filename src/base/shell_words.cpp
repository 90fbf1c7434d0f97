/*
 * Splits a command text into words and quotes words for a shell, without expanding anything. The
 * splitter is one forward scan in which quoted and unquoted pieces are appended to the same
 * pending word until a blank or the end of the text completes it. The quoting functions work the
 * other way: shell_quote_line handles words with control characters itself and leaves the others
 * to shell_quote, which copies a word unchanged when its characters are all on the plain list.
 */
#include "base/shell_words.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/errors.h"

namespace zc {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '@' || c == '%' || c == '+' || c == '=' || c == ':' || c == ',' || c == '.' ||
         c == '/' || c == '-';
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has started (an empty quoted word counts)
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (is_blank(c)) {
      // Runs of blanks add no words, since the flag is down after the first; the flag, not the
      // word's length, decides, so '' still yields an empty word.
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) throw ValueError("No escaped character");
      word += text[i + 1];
      in_word = true;
      i += 2;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) throw ValueError("No closing quotation");
      // Appended rather than pushed, because a quote need not end the word: a'b c'd is the single
      // word "ab cd".
      word.append(text.substr(i + 1, end - i - 1));
      in_word = true;
      i = end + 1;
    } else if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = text[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Before any other character the backslash is kept as text, so "\n" in double quotes stays
        // two characters.
        if (d == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          word += text[i + 1];
          i += 2;
          continue;
        }
        word += d;
        ++i;
      }
      if (!closed) throw ValueError("No closing quotation");
      in_word = true;
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string shell_quote(std::string_view word) {
  if (word.empty()) return "''";
  bool safe = true;
  for (char c : word)
    if (!is_safe(c)) {
      safe = false;
      break;
    }
  if (safe) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // The quote is closed, a double-quoted ' is added and the quote reopened: it's becomes
    // 'it'"'"'s'.
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string shell_quote_line(std::string_view word) {
  const bool has_control = std::any_of(word.begin(), word.end(), [](char c) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and pass for control
    // characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!has_control) return shell_quote(word);
  std::string out = "$'";
  for (char c : word) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace zc
