// Forwards the output of one pipe to a descriptor line by line behind a prefix.
//
// Every line is written as "<prefix> <line>" with one write, so lines of other
// pipes and processes interleave only between lines. Bytes pass through
// unchanged (invalid UTF-8 included). A line longer than 64 KiB is written in
// 64 KiB pieces as it arrives, the prefix before the first piece only, so the
// bytes written stay exactly the prefixed line and memory stays bounded.
#pragma once

#include <string>
#include <string_view>

namespace zc {

class LineForwarder {
 public:
  static constexpr size_t k_max_piece = 64 * 1024;

  LineForwarder(std::string prefix, int fd) : m_prefix(std::move(prefix)), m_fd(fd) {}

  // Takes the next bytes of the stream; writes every line they complete.
  void feed(std::string_view bytes);
  // The stream ended: writes a last line that has no line feed, without one.
  void finish();

 private:
  void emit(std::string_view piece);

  std::string m_prefix;
  int m_fd;
  std::string m_pending;        // start of a line not yet complete
  bool m_in_long_line = false;  // pieces of the current line were written already
  std::string m_out;
};

}  // namespace zc
