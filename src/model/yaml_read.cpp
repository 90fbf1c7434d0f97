#include <yaml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "model/yaml.h"
#include "model/yaml_scalar.h"

namespace zc {
namespace {

// libyaml's parser keeps its own explicit stack, so the only deep recursion left
// is ours (copying, comparing and destroying values): bound it well below the
// thread's stack.
constexpr int k_max_depth = 1000;

// Anchors and aliases copy whole nodes; an adversarial file could make each
// copy double the tree ("billion laughs"). The copies may not exceed this many
// nodes in all, which no honest file comes close to (a 5,000-service file with
// one merged block per service copies about 100,000).
size_t alias_node_budget(size_t text_size) {
  constexpr size_t k_floor = 100'000, k_per_byte = 100, k_ceiling = 10'000'000;
  return std::min(k_ceiling, k_floor + k_per_byte * text_size);
}

constexpr std::string_view k_core_tag = "tag:yaml.org,2002:";

std::string tag_display(std::string_view tag) {
  if (tag.substr(0, k_core_tag.size()) == k_core_tag)
    return "!!" + std::string(tag.substr(k_core_tag.size()));
  return std::string(tag);
}

struct Anchor {
  Value value;
  size_t nodes;
  int height;
};

// One open map or list. Its items wait on the composer's shared stacks until
// it closes, so that each map and list is allocated once at its final size. A
// map alternates between waiting for a key and waiting for that key's value.
struct Frame {
  bool is_map;
  size_t first;  // where its items start on their stack
  bool have_key = false;
  bool key_is_merge = false;
  Value key;
  std::string anchor;
  size_t nodes = 1;
  int height = 1;
  yaml_mark_t start;
};

struct MapEntry {
  Value key;
  Value value;
  bool merge;  // value holds the map or maps of a `<<` key
};

std::optional<MergeTagKind> merge_tag_kind(const yaml_char_t* tag) {
  if (!tag) return std::nullopt;
  std::string_view t(reinterpret_cast<const char*>(tag));
  if (t == "!reset") return MergeTagKind::reset;
  if (t == "!override") return MergeTagKind::override_whole;
  return std::nullopt;
}

class Composer {
 public:
  Composer(std::string_view text, const std::string& source, YamlNotes* notes)
      : m_text(text), m_source(source), m_budget(alias_node_budget(text.size())), m_notes(notes) {
    if (!yaml_parser_initialize(&m_parser)) throw ValueError(m_source + ": out of memory");
    yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    m_stack.reserve(16);
    m_items.reserve(64);
    m_entries.reserve(64);
  }
  ~Composer() { yaml_parser_delete(&m_parser); }
  Composer(const Composer&) = delete;
  Composer& operator=(const Composer&) = delete;

  Value compose() {
    yaml_event_t event;
    for (;;) {
      if (!yaml_parser_parse(&m_parser, &event)) throw parser_error();
      EventGuard guard{&event};
      if (handle(event)) return std::move(m_root);
    }
  }

 private:
  // Takes one event; true at the end of the stream, when the value is ready.
  bool handle(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        if (m_documents_seen)
          throw error_at(event.start_mark, "only one document is allowed, found another");
        m_documents_seen = true;
        break;
      case YAML_STREAM_END_EVENT:
        return true;
      case YAML_SCALAR_EVENT:
        on_scalar(event);
        break;
      case YAML_ALIAS_EVENT:
        on_alias(event);
        break;
      case YAML_SEQUENCE_START_EVENT:
        open(event, false, event.data.sequence_start.tag, event.data.sequence_start.anchor);
        break;
      case YAML_MAPPING_START_EVENT:
        open(event, true, event.data.mapping_start.tag, event.data.mapping_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        close();
        break;
      default:
        break;
    }
    return false;
  }

  struct EventGuard {
    yaml_event_t* e;
    ~EventGuard() { yaml_event_delete(e); }
  };

  ValueError error_at(const yaml_mark_t& mark, const std::string& problem) const {
    return ValueError(m_source + ":" + std::to_string(mark.line + 1) + ":" +
                      std::to_string(mark.column + 1) + ": " + problem);
  }

  ValueError parser_error() const {
    const char* problem = m_parser.problem ? m_parser.problem : "invalid YAML";
    if (m_parser.error == YAML_READER_ERROR) {
      // The reader reports a byte offset only: count lines and characters up to it.
      yaml_mark_t mark{};
      size_t end = std::min(m_parser.problem_offset, m_text.size());
      for (size_t i = 0; i < end; ++i) {
        if (m_text[i] == '\n') {
          ++mark.line;
          mark.column = 0;
        } else if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) {
          ++mark.column;
        }
      }
      return error_at(mark, problem);
    }
    if (m_parser.error == YAML_MEMORY_ERROR) return ValueError(m_source + ": out of memory");
    std::string text = problem;
    if (m_parser.context)
      text += std::string(" (") + m_parser.context + " at " +
              std::to_string(m_parser.context_mark.line + 1) + ":" +
              std::to_string(m_parser.context_mark.column + 1) + ")";
    return error_at(m_parser.problem_mark, text);
  }

  bool expecting_key() const {
    return !m_stack.empty() && m_stack.back().is_map && !m_stack.back().have_key;
  }

  void spend_budget(size_t nodes, const yaml_mark_t& mark) {
    m_copied += nodes;
    if (m_copied > m_budget)
      throw error_at(
          mark, "anchors and aliases expand to more than " + std::to_string(m_budget) + " nodes");
  }

  void on_scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    // Most scalars are plain texts that no other type can claim by their
    // first character (keys, names): they skip the typing below. "<" may
    // start the merge key.
    if (!s.tag && !s.anchor && s.style == YAML_PLAIN_SCALAR_STYLE && !text.empty() &&
        !may_start_typed_scalar(text[0]) && text[0] != '<') {
      add(Value(text), 1, 0, event.start_mark, false);
      return;
    }
    Value v;
    bool merge_key = false;
    if (auto kind = merge_tag_kind(s.tag)) {
      note_merge_tag(*kind);
      // The tag changes how the value merges, not what it is.
      if (s.style != YAML_PLAIN_SCALAR_STYLE)
        v = Value(text);
      else if (resolve_plain_scalar(text, v) == ScalarRead::IntOutOfRange)
        throw error_at(event.start_mark, "integer out of range: " + std::string(text));
    } else if (s.tag == nullptr) {
      if (s.style == YAML_PLAIN_SCALAR_STYLE) {
        if (resolve_plain_scalar(text, v) == ScalarRead::IntOutOfRange)
          throw error_at(event.start_mark, "integer out of range: " + std::string(text));
        merge_key = text == "<<" && expecting_key();
        if ((v.is_int() || v.is_float()) && text.find(':') != std::string_view::npos)
          note_base60(text, v, event.start_mark);
      } else {
        v = Value(text);
      }
    } else {
      v = tagged_scalar(event, text);
    }
    if (s.anchor) m_anchors[reinterpret_cast<const char*>(s.anchor)] = Anchor{v, 1, 0};
    add(std::move(v), 1, 0, event.start_mark, merge_key);
  }

  Value tagged_scalar(const yaml_event_t& event, std::string_view text) const {
    std::string_view tag(reinterpret_cast<const char*>(event.data.scalar.tag));
    std::string_view name =
        tag.substr(0, k_core_tag.size()) == k_core_tag ? tag.substr(k_core_tag.size()) : "";
    if (tag == "!" || name == "str" || name == "timestamp") return Value(text);
    Value v;
    ScalarRead r = ScalarRead::NotThisType;
    if (name == "int")
      r = read_int_scalar(text, v);
    else if (name == "float")
      r = read_float_scalar(text, v);
    else if (name == "bool")
      r = read_bool_scalar(text, v);
    else if (name == "null")
      r = is_null_scalar(text) ? ScalarRead::Ok : ScalarRead::NotThisType;
    else
      throw error_at(event.start_mark, "unsupported tag " + tag_display(tag));
    if (r == ScalarRead::IntOutOfRange)
      throw error_at(event.start_mark, "integer out of range: " + std::string(text));
    if (r == ScalarRead::NotThisType)
      throw error_at(event.start_mark,
                     "cannot read \"" + std::string(text) + "\" as " + tag_display(tag));
    return v;
  }

  void on_alias(const yaml_event_t& event) {
    const char* name = reinterpret_cast<const char*>(event.data.alias.anchor);
    auto it = m_anchors.find(name);
    if (it == m_anchors.end())
      throw error_at(event.start_mark, std::string("undefined alias ") + name);
    const Anchor& a = it->second;
    if (static_cast<int>(m_stack.size()) + a.height > k_max_depth) throw too_deep(event.start_mark);
    if (!a.value.is_scalar() && expecting_key())
      throw error_at(event.start_mark, "a map key must be a scalar");
    spend_budget(a.nodes, event.start_mark);
    add(Value(a.value), a.nodes, a.height, event.start_mark, false);
  }

  ValueError too_deep(const yaml_mark_t& mark) const {
    return error_at(mark, "nesting deeper than " + std::to_string(k_max_depth) + " levels");
  }

  // Records the path of the node about to be added, when every level above it
  // is a map entry under a text key.
  void note_merge_tag(MergeTagKind kind) {
    if (!m_notes || !expecting_value()) return;
    MergeTag tag{{}, kind};
    tag.path.reserve(m_stack.size());
    for (const Frame& f : m_stack) {
      if (!f.is_map || !f.have_key || f.key_is_merge || !f.key.is_str()) return;
      tag.path.push_back(f.key.as_str());
    }
    m_notes->tags.push_back(std::move(tag));
  }

  void note_base60(std::string_view text, const Value& v, const yaml_mark_t& mark) {
    if (!m_notes || expecting_key()) return;
    Base60Scalar note{
        {},
        std::string(text),
        v,
        m_source + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1)};
    note.path.reserve(m_stack.size());
    for (const Frame& f : m_stack) {
      if (!f.is_map)
        note.path.emplace_back("-");
      else if (f.key.is_str())
        note.path.push_back(f.key.as_str());
      else
        note.path.push_back(text_form(f.key));
    }
    m_notes->base60.push_back(std::move(note));
  }

  bool expecting_value() const {
    return !m_stack.empty() && m_stack.back().is_map && m_stack.back().have_key;
  }

  void open(const yaml_event_t& event, bool is_map, const yaml_char_t* tag,
            const yaml_char_t* anchor) {
    if (auto kind = merge_tag_kind(tag)) {
      note_merge_tag(*kind);
    } else if (tag) {
      std::string_view t(reinterpret_cast<const char*>(tag));
      std::string_view expected = is_map ? "tag:yaml.org,2002:map" : "tag:yaml.org,2002:seq";
      if (t != expected && t != "!")
        throw error_at(event.start_mark, "unsupported tag " + tag_display(t));
    }
    if (expecting_key()) throw error_at(event.start_mark, "a map key must be a scalar");
    if (static_cast<int>(m_stack.size()) >= k_max_depth) throw too_deep(event.start_mark);
    Frame& f = m_stack.emplace_back();
    f.is_map = is_map;
    f.first = is_map ? m_entries.size() : m_items.size();
    f.start = event.start_mark;
    if (anchor) f.anchor = reinterpret_cast<const char*>(anchor);
  }

  void close() {
    Frame& f = m_stack.back();
    yaml_mark_t mark = f.start;
    Value v = f.is_map ? Value(build_map(f.first)) : Value(build_list(f.first));
    size_t nodes = f.nodes;
    int height = f.height;
    if (!f.anchor.empty()) {
      spend_budget(nodes, mark);
      m_anchors[std::move(f.anchor)] = Anchor{v, nodes, height};
    }
    m_stack.pop_back();
    add(std::move(v), nodes, height, mark, false);
  }

  void add(Value&& v, size_t nodes, int height, const yaml_mark_t& mark, bool merge_key) {
    if (m_stack.empty()) {
      m_root = std::move(v);
      return;
    }
    Frame& f = m_stack.back();
    f.nodes += nodes;
    f.height = std::max(f.height, height + 1);
    if (!f.is_map) {
      m_items.push_back(std::move(v));
    } else if (!f.have_key) {
      f.key = std::move(v);
      f.have_key = true;
      f.key_is_merge = merge_key;
    } else {
      f.have_key = false;
      if (f.key_is_merge) check_merge_source(v, mark);
      m_entries.push_back({std::move(f.key), std::move(v), f.key_is_merge});
    }
  }

  List build_list(size_t first) {
    List out;
    out.reserve(m_items.size() - first);
    for (size_t i = first; i < m_items.size(); ++i) out.push_back(std::move(m_items[i]));
    m_items.resize(first);
    return out;
  }

  // Entries in the order written: a later key replaces an earlier one in its
  // place. Merged entries never replace a key that is already there: keys
  // written before `<<` and maps earlier in a merge list win; keys written
  // after it replace merged entries through the ordinary set.
  Map build_map(size_t first) {
    size_t size = 0;
    for (size_t i = first; i < m_entries.size(); ++i) {
      const MapEntry& e = m_entries[i];
      if (!e.merge)
        ++size;
      else if (e.value.is_map())
        size += e.value.as_map().size();
      else
        for (const Value& item : e.value.as_list()) size += item.as_map().size();
    }
    Map out;
    out.reserve(size);
    auto merge_one = [&](const Map& from) {
      for (const auto& [k, val] : from)
        if (!out.find(k)) out.set(k, val);
    };
    for (size_t i = first; i < m_entries.size(); ++i) {
      MapEntry& e = m_entries[i];
      if (!e.merge)
        out.set(std::move(e.key), std::move(e.value));
      else if (e.value.is_map())
        merge_one(std::as_const(e.value).as_map());
      else
        for (const Value& item : std::as_const(e.value).as_list()) merge_one(item.as_map());
    }
    m_entries.resize(first);
    return out;
  }

  void check_merge_source(const Value& source, const yaml_mark_t& mark) const {
    if (source.is_map()) return;
    if (source.is_list()) {
      for (const Value& item : source.as_list())
        if (!item.is_map()) throw bad_merge(mark);
      return;
    }
    throw bad_merge(mark);
  }

  ValueError bad_merge(const yaml_mark_t& mark) const {
    return error_at(mark, "a merge key (<<) takes a map or a list of maps");
  }

  std::string_view m_text;
  const std::string& m_source;
  yaml_parser_t m_parser;
  std::vector<Frame> m_stack;
  std::vector<Value> m_items;       // items of the open lists
  std::vector<MapEntry> m_entries;  // entries of the open maps
  std::unordered_map<std::string, Anchor> m_anchors;
  Value m_root;
  bool m_documents_seen = false;
  size_t m_copied = 0;
  size_t m_budget;
  YamlNotes* m_notes;
};

}  // namespace

Value read_yaml(std::string_view text, const std::string& source_name, YamlNotes* notes) {
  return Composer(text, source_name, notes).compose();
}

Value read_yaml_file(const std::string& path, YamlNotes* notes) {
  return read_yaml(read_file(path), path, notes);
}

}  // namespace zc
