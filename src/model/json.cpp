/*
 * Walks a value tree depth first and appends its JSON text to one string buffer, which the helpers
 * for strings, floats and keys share. JsonWriter owns that buffer and, when given a sink, hands it
 * over and empties it between items once it has grown large. What finish returns is then just the
 * tail, which its caller must still pass on.
 */
#include "model/json.h"

#include <cmath>

namespace zc {
namespace {

constexpr char k_hex[] = "0123456789abcdef";

// Writes four hex digits, highest first, so cp must fit in 16 bits; append_string splits larger
// code points beforehand.
void append_u_escape(std::string& out, unsigned cp) {
  out += "\\u";
  for (int d = 3; d >= 0; --d) out += k_hex[(cp >> (4 * d)) & 0xF];
}

void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (b < 0x20 || b == 0x7F)
            append_u_escape(out, b);
          else
            out += static_cast<char>(b);
      }
      continue;
    }
    // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so 3 bytes. A stray
    // continuation byte such as 0x80 gets 0.
    int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    unsigned cp = len ? b & (0x7Fu >> len) : 0;
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    bool valid = len != 0 && i + len <= s.size();
    for (int k = 1; valid && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Smallest code point by length, which rejects overlong forms: C0 AF decodes to 0x2F, below
    // 0x80.
    static constexpr unsigned k_min[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= k_min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      append_u_escape(out, 0xDC00 + b);
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      append_u_escape(out, 0xD800 + (cp >> 10));
      append_u_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out += '"';
}

void append_float(std::string& out, double d) {
  if (std::isnan(d))
    out += "NaN";
  else if (std::isinf(d))
    out += d < 0 ? "-Infinity" : "Infinity";
  else
    out += float_text(d);
}

void append_key(std::string& out, const Value& k) {
  switch (k.kind()) {
    case Kind::Str:
      return append_string(out, k.as_str());
    case Kind::Null:
      out += "\"null\"";
      return;
    case Kind::Bool:
      out += k.as_bool() ? "\"true\"" : "\"false\"";
      return;
    case Kind::Int:
      out += '"', out += std::to_string(k.as_int()), out += '"';
      return;
    case Kind::Float:
      return append_string(out, float_text(k.as_float()));
    default:
      return append_string(out, text_form(k));
  }
}

// indent < 0 writes the compact form.
class JsonWriter {
 public:
  explicit JsonWriter(int indent, const JsonSink* sink = nullptr)
      : m_indent(indent), m_sink(sink) {}

  // Moves the buffer out, so a writer serves one value.
  std::string finish(const Value& v) {
    write(v, 0);
    return std::move(m_out);
  }

 private:
  void open_item(bool first, int level) {
    // The size is tested only between items, so a piece can exceed k_chunk by a long text. The
    // comma depends on `first`, not on the buffer, which may just have been emptied.
    if (m_sink && m_out.size() >= k_chunk) {
      (*m_sink)(m_out);
      m_out.clear();
    }
    if (!first) m_out += ',';
    if (m_indent >= 0) {
      m_out += '\n';
      m_out.append(static_cast<size_t>(m_indent * level), ' ');
    }
  }

  // `empty` receives the caller's `first`, still true when no item was written; "[]" then stays on
  // one line. `level` is the container's own, one less than its items'.
  void close(char bracket, bool empty, int level) {
    if (!empty && m_indent >= 0) {
      m_out += '\n';
      m_out.append(static_cast<size_t>(m_indent * level), ' ');
    }
    m_out += bracket;
  }

  void write(const Value& v, int level) {
    switch (v.kind()) {
      case Kind::Null:
        m_out += "null";
        return;
      case Kind::Bool:
        m_out += v.as_bool() ? "true" : "false";
        return;
      case Kind::Int:
        m_out += std::to_string(v.as_int());
        return;
      case Kind::Float:
        append_float(m_out, v.as_float());
        return;
      case Kind::Str:
        append_string(m_out, v.as_str());
        return;
      case Kind::List: {
        m_out += '[';
        bool first = true;
        for (const auto& e : v.as_list()) {
          open_item(first, level + 1);
          first = false;
          write(e, level + 1);
        }
        close(']', first, level);
        return;
      }
      case Kind::Set: {
        m_out += '[';
        bool first = true;
        for (const auto& n : v.as_set()) {
          open_item(first, level + 1);
          first = false;
          append_string(m_out, n);
        }
        close(']', first, level);
        return;
      }
      case Kind::Map: {
        m_out += '{';
        bool first = true;
        for (const auto& [k, e] : v.as_map()) {
          open_item(first, level + 1);
          first = false;
          append_key(m_out, k);
          m_out += m_indent >= 0 ? ": " : ":";
          write(e, level + 1);
        }
        close('}', first, level);
        return;
      }
    }
  }

  static constexpr size_t k_chunk = 64 * 1024;
  int m_indent;
  // Borrowed, so the sink must outlive the writer; null keeps the whole text in m_out.
  const JsonSink* m_sink;
  std::string m_out;
};

}  // namespace

std::string to_json(const Value& v) { return JsonWriter(-1).finish(v); }

void to_json(const Value& v, const JsonSink& sink) {
  std::string rest = JsonWriter(-1, &sink).finish(v);
  if (!rest.empty()) sink(rest);
}

std::string to_json_indented(const Value& v, int indent) {
  // A negative indent would select the compact form, so it is raised to 0: still one item a line,
  // without leading spaces.
  return JsonWriter(indent < 0 ? 0 : indent).finish(v);
}

}  // namespace zc
