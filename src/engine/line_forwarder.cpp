/*
 * Cuts a byte stream into prefixed lines: feed holds an unfinished line in m_pending across calls,
 * emit writes, and finish flushes the rest.
 */
#include "engine/line_forwarder.h"

#include "base/output.h"

namespace zc {

void LineForwarder::emit(std::string_view piece) {
  m_out.clear();
  if (!m_in_long_line) {
    m_out += m_prefix;
    m_out += ' ';
  }
  m_out += piece;
  write_all(m_fd, m_out);
}

void LineForwarder::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    if (nl != std::string_view::npos) {
      std::string_view tail = bytes.substr(0, nl + 1);
      bytes.remove_prefix(nl + 1);
      // A line that lies whole within this chunk skips the copy into m_pending.
      if (m_pending.empty()) {
        emit(tail);
      } else {
        m_pending += tail;
        emit(m_pending);
        m_pending.clear();
      }
      m_in_long_line = false;
      continue;
    }
    m_pending += bytes;
    bytes = {};
    // With 150 KiB pending and no line feed, two pieces go out and 22 KiB wait.
    while (m_pending.size() >= k_max_piece) {
      emit(std::string_view(m_pending).substr(0, k_max_piece));
      m_in_long_line = true;
      m_pending.erase(0, k_max_piece);
    }
  }
}

void LineForwarder::finish() {
  if (!m_pending.empty()) emit(m_pending);
  m_pending.clear();
  m_in_long_line = false;
}

}  // namespace zc
