#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model/yaml.h"
#include "model/yaml_scalar.h"

namespace zc {
namespace {

// libyaml refuses implicit keys longer than 1024 characters; longer keys are
// written in the explicit "? key" form.
constexpr size_t k_max_implicit_key = 1000;

// Decodes one UTF-8 sequence at s[i]; returns -1 for an invalid one (which
// then stands for the single byte s[i]).
long decode_utf8(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return ++i, -1;
  long cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return ++i, -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr long k_min[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < k_min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, -1;
  i += len;
  return cp;
}

// Characters that may appear unescaped in any YAML scalar on one line. Line
// breaks (including NEL, LS and PS), tabs and the byte-order mark are left out:
// they change meaning or vanish when written raw.
bool is_plain_printable(long cp) {
  return (cp >= 0x20 && cp <= 0x7E) ||
         (cp >= 0xA0 && cp <= 0xD7FF && cp != 0x2028 && cp != 0x2029) ||
         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

enum class Style { Plain, Single, Double, Literal };

bool is_indicator(char c) {
  switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return true;
    default:
      return false;
  }
}

bool plain_is_safe(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  // "-x" is plain YAML, but "- x" is a list item and "---" a document marker.
  if (is_indicator(s[0]) && !(s[0] == '-' && s.size() > 1 && s[1] != ' ' && s[1] != '-'))
    return false;
  if (s.substr(0, 3) == "...") return false;
  // ": " and " #" in one pass: the texts are short.
  for (size_t i = 1; i < s.size(); ++i)
    if ((s[i] == ' ' && s[i - 1] == ':') || (s[i] == '#' && s[i - 1] == ' ')) return false;
  return plain_reads_as_text(s);
}

// A literal block keeps a multi-line text readable and reads back exactly when
// it has no characters that need escapes, its first non-empty line does not
// start with a blank (the block's indentation is taken from it, past any
// leading empty lines), it has no all-blank lines and it ends with at most one
// line break.
bool literal_is_safe(std::string_view s, bool printable) {
  if (!printable) return false;
  size_t first = s.find_first_not_of('\n');
  if (first == std::string_view::npos || s[first] == ' ' || s[first] == '\t') return false;
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\n\n") return false;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    std::string_view line = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// Texts of letters, digits and "_./-" that start with a letter no YAML 1.1
// type claims, "_" or "/": nearly every key and name of a compose file. They
// are plain whatever the context, and checking them is one pass.
struct SimpleTextTable {
  bool word[256] = {};
  bool start[256] = {};
  constexpr SimpleTextTable() {
    for (int c = 0; c < 256; ++c) {
      word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '.' || c == '/' || c == '-';
      start[c] = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '/') &&
                 !may_start_typed_scalar(static_cast<char>(c));
    }
  }
};
constexpr SimpleTextTable k_simple_text;

bool is_simple_text(std::string_view s) {
  if (s.empty() || !k_simple_text.start[static_cast<unsigned char>(s[0])]) return false;
  for (char c : s)
    if (!k_simple_text.word[static_cast<unsigned char>(c)]) return false;
  return true;
}

Style choose_style(std::string_view s, bool is_key) {
  if (is_simple_text(s)) return Style::Plain;
  // Printable ASCII, nearly every text of a compose file, needs no decoding.
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) - 0x20u < 0x5Fu) ++ascii;
  if (ascii == s.size()) return plain_is_safe(s) ? Style::Plain : Style::Single;
  bool printable = true;  // apart from line feeds and tabs
  bool has_line_feed = false;
  bool has_tab = false;
  for (size_t i = ascii; i < s.size();) {
    long cp = decode_utf8(s, i);
    if (cp == '\n')
      has_line_feed = true;
    else if (cp == '\t')
      has_tab = true;
    else if (!is_plain_printable(cp))
      printable = false;
  }
  if (has_line_feed)
    return !is_key && literal_is_safe(s, printable) ? Style::Literal : Style::Double;
  if (!printable || has_tab) return Style::Double;
  return plain_is_safe(s) ? Style::Plain : Style::Single;
}

void append_hex(std::string& out, char kind, long cp, int digits) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  out += '\\';
  out += kind;
  for (int d = digits - 1; d >= 0; --d) out += k_hex[(cp >> (4 * d)) & 0xF];
}

void append_double_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    long cp = decode_utf8(s, i);
    switch (cp) {
      case -1:
        append_hex(out, 'x', static_cast<unsigned char>(s[start]), 2);
        continue;
      case 0:
        out += "\\0";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0x85:
        out += "\\N";
        continue;
      case 0x2028:
        out += "\\L";
        continue;
      case 0x2029:
        out += "\\P";
        continue;
      default:
        break;
    }
    if (is_plain_printable(cp))
      out.append(s.substr(start, i - start));
    else if (cp <= 0xFF)
      append_hex(out, 'x', cp, 2);
    else
      append_hex(out, 'u', cp, 4);
  }
  out += '"';
}

void append_single_quoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// Floats in YAML 1.1 form: the dot is mandatory, also before an exponent.
std::string yaml_float_text(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  std::string t = float_text(d);
  if (t.find('.') == std::string::npos) {
    size_t e = t.find('e');
    t.insert(e == std::string::npos ? t.size() : e, ".0");
  }
  return t;
}

class YamlWriter {
 public:
  explicit YamlWriter(const YamlSink* sink = nullptr) : m_sink(sink) {}

  std::string finish(const Value& v) {
    if (is_nonempty_collection(v))
      write_block(v, 0);
    else
      write_inline(v, 2), m_out += '\n';
    return std::move(m_out);
  }

 private:
  static constexpr size_t k_chunk = 64 * 1024;

  // Hands the text so far to the sink; called only between complete lines.
  void maybe_flush() {
    if (m_sink && m_out.size() >= k_chunk) {
      (*m_sink)(m_out);
      m_out.clear();
    }
  }

  static bool is_nonempty_collection(const Value& v) {
    return (v.is_map() && !v.as_map().empty()) || (v.is_list() && !v.as_list().empty()) ||
           (v.is_set() && !v.as_set().empty());
  }

  void indent(int n) { m_out.append(static_cast<size_t>(n), ' '); }

  void write_text(std::string_view s, bool is_key, int block_indent) {
    switch (choose_style(s, is_key)) {
      case Style::Plain:
        m_out += s;
        return;
      case Style::Single:
        append_single_quoted(m_out, s);
        return;
      case Style::Double:
        append_double_quoted(m_out, s);
        return;
      case Style::Literal:
        write_literal(s, block_indent);
        return;
    }
  }

  // The caller ends the line after the scalar, so the last content line is
  // written without its line break.
  void write_literal(std::string_view s, int block_indent) {
    bool clip = s.back() == '\n';
    if (clip) s.remove_suffix(1);
    m_out += clip ? "|" : "|-";
    size_t start = 0;
    for (;;) {
      size_t end = s.find('\n', start);
      std::string_view line = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
      m_out += '\n';
      if (!line.empty()) indent(block_indent), m_out += line;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // A scalar or empty collection on the current line; literal blocks continue
  // on the following lines at block_indent.
  void write_inline(const Value& v, int block_indent) {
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
        m_out += yaml_float_text(v.as_float());
        return;
      case Kind::Str:
        write_text(v.as_str(), false, block_indent);
        return;
      case Kind::List:
      case Kind::Set:
        m_out += "[]";
        return;
      case Kind::Map:
        m_out += "{}";
        return;
    }
  }

  void write_key(const Value& k) {
    if (k.is_str())
      write_text(k.as_str(), true, 0);
    else if (k.is_scalar())
      write_inline(k, 0);
    else
      write_text(text_form(k), true, 0);
  }

  // Writes a non-empty collection whose first line starts at the cursor,
  // which stands at column `col`; later lines are indented to `col`.
  void write_block(const Value& v, int col) {
    if (v.is_map())
      write_map(v.as_map(), col);
    else if (v.is_list())
      write_items(v.as_list(), col, [](const Value& e) -> const Value& { return e; });
    else
      write_items(v.as_set(), col, [](const std::string& n) { return Value(n); });
  }

  template <class Items, class Get>
  void write_items(const Items& items, int col, Get get) {
    bool first = true;
    for (const auto& item : items) {
      if (!first) maybe_flush(), indent(col);
      first = false;
      m_out += "- ";
      const Value& e = get(item);
      if (is_nonempty_collection(e)) {
        write_block(e, col + 2);
      } else {
        write_inline(e, col + 2);
        m_out += '\n';
      }
    }
  }

  // The key as it sorts: a text key by its own bytes, any other by the text
  // it is written as (quotes aside, so that texts are in code-point order).
  struct Entry {
    const Value* key;
    const Value* value;
    std::string_view bare;  // a text key's text, else its written form in m_written
    Kind kind;
    uint64_t prefix;  // the first 8 bytes of bare, big-endian, zeros past its end
  };

  static uint64_t prefix_of(std::string_view s) {
    uint64_t p = 0;
    const size_t n = std::min<size_t>(8, s.size());
    for (size_t i = 0; i < n; ++i) p |= uint64_t{static_cast<unsigned char>(s[i])} << (56 - 8 * i);
    return p;
  }

  // Byte by byte, unsigned, as string_view compares; the prefixes settle
  // nearly every pair.
  static bool entry_less(const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const size_t n = std::min(a.bare.size(), b.bare.size());
    for (size_t i = 8; i < n; ++i)
      if (a.bare[i] != b.bare[i])
        return static_cast<unsigned char>(a.bare[i]) < static_cast<unsigned char>(b.bare[i]);
    if (a.bare.size() != b.bare.size()) return a.bare.size() < b.bare.size();
    return a.kind < b.kind;
  }

  void write_map(const Map& map, int col) {
    // Entries of the maps being written share one stack; nested maps push
    // theirs above and pop them before this one goes on.
    size_t first_entry = m_entries.size();
    size_t first_written = m_written.size();
    for (const auto& [k, v] : map) {
      if (k.is_str()) {
        m_entries.push_back(Entry{&k, &v, k.as_str(), Kind::Str, prefix_of(k.as_str())});
        continue;
      }
      std::string saved;
      saved.swap(m_out);
      write_key(k);
      saved.swap(m_out);
      std::string_view written = m_written.emplace_back(std::move(saved));
      m_entries.push_back(Entry{&k, &v, written, k.kind(), prefix_of(written)});
    }
    const auto first = m_entries.begin() + static_cast<std::ptrdiff_t>(first_entry);
    if (!std::is_sorted(first, m_entries.end(), entry_less))
      std::sort(first, m_entries.end(), entry_less);
    for (size_t i = first_entry; i < first_entry + map.size(); ++i) {
      const Value& key = *m_entries[i].key;
      const Value& v = *m_entries[i].value;
      if (i != first_entry) maybe_flush(), indent(col);
      size_t key_at = m_out.size();
      write_key(key);
      bool explicit_key = m_out.size() - key_at > k_max_implicit_key;
      if (explicit_key) {
        m_out.insert(key_at, "? ");
        m_out += '\n';
        indent(col);
      }
      m_out += ':';
      if (!is_nonempty_collection(v)) {
        m_out += ' ';
        write_inline(v, col + 2);
        m_out += '\n';
      } else if (v.is_map() || explicit_key) {
        m_out += '\n';
        indent(col + 2);
        write_block(v, col + 2);
      } else {
        m_out += '\n';
        indent(col);
        write_block(v, col);
      }
    }
    m_entries.resize(first_entry);
    m_written.resize(first_written);
  }

  const YamlSink* m_sink;
  std::vector<Entry> m_entries;
  std::deque<std::string> m_written;  // where no entry's view of it moves
  std::string m_out;
};

}  // namespace

std::string write_yaml(const Value& v) { return YamlWriter().finish(v); }

void write_yaml(const Value& v, const YamlSink& sink) {
  std::string rest = YamlWriter(&sink).finish(v);
  if (!rest.empty()) sink(rest);
}

}  // namespace zc
