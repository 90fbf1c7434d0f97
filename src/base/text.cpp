/*
 * Byte-level text helpers that do not consult the locale. Trimming returns a view into the
 * caller's text, while lower and visible build new strings; visible relies on control_char_size to
 * find what it must escape.
 */
#include "base/text.h"

#include <fmt/format.h>

namespace zc {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped: "é" (C3 A9) counts once, for
  // C3.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

size_t control_char_size(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7f) return 1;
  // A C2 that ends the text has no second byte to test and counts as ordinary.
  if (c == 0xc2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (size_t size = control_char_size(text, i)) {
      // Moves to the character's last byte, which is the one printed: C2 9B gives \x9b.
      i += size - 1;
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zc
