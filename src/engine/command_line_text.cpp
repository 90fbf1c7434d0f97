/*
 * Turns argument lists into text for logs and error messages. bracketed_form passes each element
 * through quoted_literal, so element borders stay visible; blank_joined copies elements raw, so
 * one holding a blank looks like two.
 */
#include "engine/command_line_text.h"

#include "base/text.h"

#include <fmt/format.h>

namespace zc {

std::string quoted_literal(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // A text with both kinds of quote gets single quotes and has its own single ones escaped: a'b"c
  // becomes 'a\'b"c'.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (size_t size = control_char_size(text, i)) {
      // Moves to the character's last byte, and the loop's ++i then leaves it. With size 2, bytes
      // C2 85 print as \x85 alone.
      i += size - 1;
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

std::string bracketed_form(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ", ";
    out += quoted_literal(argv[i]);
  }
  out += ']';
  return out;
}

std::string blank_joined(const std::vector<std::string>& argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    out += argv[i];
  }
  return out;
}

}  // namespace zc
