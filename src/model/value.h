// The compose model value: null, boolean, integer, float, text, list, ordered map
// or name set, with value semantics (a copy behaves as a copy of the whole tree;
// lists, maps and sets are shared until written, so copying is cheap).
//
// Maps keep insertion order, which is visible in output and in the config hash.
// Keys are scalar values; text keys are looked up in O(1) amortised once a map
// grows past a handful of entries, so 5,000-service files stay linear. The
// index is a table of entry positions, so it costs no allocation per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>  // std::bad_variant_access
#include <vector>

namespace zc {

class Value;
class Map;
class NameSet;
using List = std::vector<Value>;

// Owns one heap object, shared between copies until one of them writes: a copy
// of a whole tree costs one count, and the first write through a non-const
// accessor gives the writer its own shallow copy (whose children are shared in
// turn). Values keep plain value semantics: what one copy does is never seen
// through another. Single-threaded: the count is not atomic.
//
// A caller must not hold a non-const reference into a value across a copy of
// that value (or of a tree holding it) and write through the reference later:
// the write would land in the node both copies share.
template <class T>
class Box {
 public:
  Box() : m_p(new Node{}) {}
  Box(T v) : m_p(new Node{std::move(v)}) {}
  Box(const Box& o) noexcept : m_p(o.m_p) { ++m_p->refs; }
  Box(Box&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~Box() { release(); }
  Box& operator=(const Box& o) noexcept {
    // o may live inside the node released here: take its node first.
    Node* taken = o.m_p;
    ++taken->refs;
    release();
    m_p = taken;
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      release();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  T& operator*() { return own(); }
  const T& operator*() const { return m_p->value; }
  T* operator->() { return &own(); }
  const T* operator->() const { return &m_p->value; }

 private:
  struct Node {
    T value;
    size_t refs = 1;
  };
  T& own() {
    if (m_p->refs > 1) {
      Node* mine = new Node{m_p->value};
      --m_p->refs;
      m_p = mine;
    }
    return m_p->value;
  }
  void release() noexcept {
    if (m_p && --m_p->refs == 0) delete m_p;
  }
  Node* m_p;
};

enum class Kind { Null, Bool, Int, Float, Str, List, Map, Set };

// The kind's name as messages show it ("can't merge value of [x] of type list and str").
const char* kind_name(Kind k);

class Value {
 public:
  // The scalar kinds are moved and copied as the whole 8 bytes of the
  // storage, so those bytes are always set.
  Value() noexcept { m_u.i = 0; }
  Value(std::nullptr_t) noexcept { m_u.i = 0; }
  Value(bool b) noexcept : m_kind(Kind::Bool) {
    m_u.i = 0;
    m_u.b = b;
  }
  Value(int i) noexcept : Value(static_cast<int64_t>(i), 0) {}
  Value(long i) noexcept : Value(static_cast<int64_t>(i), 0) {}
  Value(long long i) noexcept : Value(static_cast<int64_t>(i), 0) {}
  Value(unsigned i) noexcept : Value(static_cast<int64_t>(i), 0) {}
  Value(double d) noexcept : m_kind(Kind::Float) { m_u.d = d; }
  Value(const char* s) : m_kind(Kind::Str) { new (&m_u.s) std::string(s); }
  Value(std::string s) noexcept : m_kind(Kind::Str) { new (&m_u.s) std::string(std::move(s)); }
  Value(std::string_view s) : m_kind(Kind::Str) { new (&m_u.s) std::string(s); }
  Value(List l);
  Value(Map m);
  Value(NameSet s);

  // A moved-from value is null, so copying or reading it later is defined.
  Value(const Value& o) { copy_from(o); }
  Value(Value&& o) noexcept { take_from(o); }
  ~Value() { destroy(); }
  // Copy first: the source may live inside this value's old tree, which the
  // assignment releases (copying is cheap, the nodes are shared).
  Value& operator=(const Value& o) {
    if (this != &o) *this = Value(o);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      // Detach the source first: it may live inside this value's old tree.
      Value taken(std::move(o));
      destroy();
      take_from(taken);
    }
    return *this;
  }

  Kind kind() const { return m_kind; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_str() const { return kind() == Kind::Str; }
  bool is_list() const { return kind() == Kind::List; }
  bool is_map() const { return kind() == Kind::Map; }
  bool is_set() const { return kind() == Kind::Set; }
  bool is_scalar() const { return kind() <= Kind::Str; }

  // Unchecked accessors: the caller has tested the kind. A wrong kind throws
  // std::bad_variant_access, which is a programming error, never bad input.
  bool as_bool() const { return expect(Kind::Bool), m_u.b; }
  int64_t as_int() const { return expect(Kind::Int), m_u.i; }
  double as_float() const { return expect(Kind::Float), m_u.d; }
  const std::string& as_str() const { return expect(Kind::Str), m_u.s; }
  std::string& as_str() { return expect(Kind::Str), m_u.s; }
  const List& as_list() const { return expect(Kind::List), *std::as_const(m_u.list); }
  List& as_list() { return expect(Kind::List), *m_u.list; }
  const Map& as_map() const { return expect(Kind::Map), *std::as_const(m_u.map); }
  Map& as_map() { return expect(Kind::Map), *m_u.map; }
  const NameSet& as_set() const { return expect(Kind::Set), *std::as_const(m_u.set); }
  NameSet& as_set() { return expect(Kind::Set), *m_u.set; }

  // Map lookup by text key; null when this is not a map or the key is missing.
  const Value* get(std::string_view key) const;
  Value* get(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  Value(int64_t i, int) noexcept : m_kind(Kind::Int) { m_u.i = i; }

  void expect(Kind k) const {
    if (m_kind != k) [[unlikely]]
      throw std::bad_variant_access();
  }
  // A tagged union rather than std::variant: moving and destroying values
  // are the commonest operations of loading, and the variant's visits cost
  // several times a switch. Only the text and the boxes own anything; a box
  // is one pointer, moved by copying it.
  inline void take_from(Value& o) noexcept;
  inline void copy_from(const Value& o);
  inline void destroy() noexcept;

  union Storage {
    Storage() noexcept {}
    ~Storage() {}
    bool b;
    int64_t i;
    double d;
    std::string s;
    Box<List> list;
    Box<Map> map;
    Box<NameSet> set;
  } m_u;
  Kind m_kind = Kind::Null;
};

// Open addressing from a text to its position in a list of entries: the index
// of a Map or NameSet that has grown past a handful of entries. One pointer
// wide; its size (a power of two, at least twice the entries) is kept in
// front of the slots, each of which holds a position plus one, 0 when free.
class PositionTable {
 public:
  static constexpr size_t k_npos = static_cast<size_t>(-1);

  PositionTable() = default;
  PositionTable(const PositionTable& o) { *this = o; }
  PositionTable(PositionTable&&) noexcept = default;
  PositionTable& operator=(const PositionTable& o);
  PositionTable& operator=(PositionTable&&) noexcept = default;

  bool empty() const { return !m_slots; }
  // True when adding one more entry keeps the table at most half full.
  bool has_room_for(size_t entries) const { return m_slots && m_slots[0] >= 2 * entries; }
  void clear() { m_slots.reset(); }
  // An empty table sized for `entries`.
  void reset(size_t entries);
  void add(std::string_view text, size_t position);
  // The table sized for `entries` and filled with positions 0 to count - 1;
  // text_at(i) points to the text at i, or is null for an entry with none
  // (a map's key of another kind). A text met twice is found at its first
  // position.
  template <class TextAt>
  void rebuild(size_t entries, size_t count, TextAt text_at) {
    reset(entries);
    for (size_t i = 0; i < count; ++i)
      if (const auto* text = text_at(i)) add(*text, i);
  }
  // The position whose text is `text`, as find gives it; when there is none,
  // `text` is added at `position` (the table must have room) and k_npos
  // returned. One hash for both.
  template <class TextAt>
  size_t find_or_add(std::string_view text, size_t position, TextAt text_at) {
    size_t mask = m_slots[0] - 1;
    for (size_t s = hash(text) & mask;; s = (s + 1) & mask) {
      uint32_t at = m_slots[s + 1];
      if (at == 0) {
        m_slots[s + 1] = static_cast<uint32_t>(position + 1);
        return k_npos;
      }
      if (text_at(at - 1) == text) return at - 1;
    }
  }
  // The position whose text is `text`, or k_npos; text_at(i) gives the text
  // at position i.
  template <class TextAt>
  size_t find(std::string_view text, TextAt text_at) const {
    size_t mask = m_slots[0] - 1;
    for (size_t s = hash(text) & mask;; s = (s + 1) & mask) {
      uint32_t at = m_slots[s + 1];
      if (at == 0) return k_npos;
      if (text_at(at - 1) == text) return at - 1;
    }
  }

 private:
  // Inline and word by word: the texts are short (service names, keys), and
  // the library's general hash was a tenth of a run over many dependencies.
  static size_t hash(std::string_view text) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    h = (h ^ w) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
  std::unique_ptr<uint32_t[]> m_slots;
};

// Insertion-ordered map keyed by scalar values.
class Map {
 public:
  using Item = std::pair<Value, Value>;
  using iterator = std::vector<Item>::iterator;
  using const_iterator = std::vector<Item>::const_iterator;

  Map() = default;
  Map(std::initializer_list<Item> items);

  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }
  // Room for `n` entries in all, its table of positions included, so that
  // setting them builds no table twice.
  void reserve(size_t n);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  // Literal and std::string keys would otherwise be ambiguous between the two above.
  const Value* find(const char* key) const { return find(std::string_view(key)); }
  Value* find(const char* key) { return find(std::string_view(key)); }
  const Value* find(const std::string& key) const { return find(std::string_view(key)); }
  Value* find(const std::string& key) { return find(std::string_view(key)); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Replaces the value in place when the key exists, else appends the entry.
  Value& set(Value key, Value value);
  // The value under key, appending a null entry when the key is missing.
  Value& operator[](std::string_view key);
  bool erase(std::string_view key);

  friend bool operator==(const Map& a, const Map& b) { return a.m_items == b.m_items; }

 private:
  size_t index_of(std::string_view key) const;  // npos when missing
  size_t index_of(const Value& key) const;
  void reindex();                // a table when the map is large enough, else none
  void reindex(size_t entries);  // a table with room for `entries`

  static constexpr size_t k_npos = PositionTable::k_npos;
  // Service bodies and container records have fewer keys than this: scanning
  // them is as quick as hashing, and they then carry no table.
  static constexpr size_t k_index_from = 32;
  std::vector<Item> m_items;
  PositionTable m_index;  // text keys, once size >= k_index_from
};

// A set of names without significant order. Iteration follows insertion order so
// that output built from a set is reproducible. Large sets carry a table of
// positions, as maps do.
class NameSet {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  NameSet() = default;
  NameSet(std::initializer_list<std::string> names) {
    for (const auto& n : names) insert(n);
  }
  bool insert(const std::string& name);
  // Room for `n` names in all, so that inserting them builds no table twice.
  void reserve(size_t n);
  bool contains(std::string_view name) const;
  size_t size() const { return m_names.size(); }
  bool empty() const { return m_names.empty(); }
  const_iterator begin() const { return m_names.begin(); }
  const_iterator end() const { return m_names.end(); }
  // The names in iteration order.
  const std::vector<std::string>& names() const { return m_names; }
  friend bool operator==(const NameSet& a, const NameSet& b);

 private:
  void reindex(size_t entries);  // a table with room for `entries`

  static constexpr size_t k_index_from = 16;
  std::vector<std::string> m_names;
  PositionTable m_index;  // once m_names.size() >= k_index_from
};

// Empty: null, false, zero, or an empty text, list, map or name set. Everything
// else counts as true.
bool is_empty(const Value& v);
inline bool is_true(const Value& v) { return !is_empty(v); }

// Text form of a scalar: texts as they are, integers in decimal, booleans
// "True"/"False", floats in the shortest round-trip decimal ("1.0", "1e+16",
// "1e-05", "inf", "nan"), null as "None". Lists, maps and sets are written in
// a bracketed debug form.
std::string text_form(const Value& v);
std::string float_text(double d);

// GCC 12 cannot follow the kind through the switches below when a temporary
// of one kind is moved into a value: it warns of reading another kind's
// storage, which no path does. Clang has no such warning, and would warn of
// the unknown name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline void Value::take_from(Value& o) noexcept {
  m_kind = o.m_kind;
  switch (o.m_kind) {
    case Kind::Str:
      new (&m_u.s) std::string(std::move(o.m_u.s));
      o.m_u.s.~basic_string();
      break;
    case Kind::List:
      new (&m_u.list) Box<List>(std::move(o.m_u.list));
      break;
    case Kind::Map:
      new (&m_u.map) Box<Map>(std::move(o.m_u.map));
      break;
    case Kind::Set:
      new (&m_u.set) Box<NameSet>(std::move(o.m_u.set));
      break;
    default:
      m_u.i = o.m_u.i;  // null, bool, int and float alike: the same 8 bytes
      break;
  }
  o.m_kind = Kind::Null;  // a moved-from box holds nothing to release
}

inline void Value::copy_from(const Value& o) {
  switch (o.m_kind) {
    case Kind::Str:
      new (&m_u.s) std::string(o.m_u.s);
      break;
    case Kind::List:
      new (&m_u.list) Box<List>(o.m_u.list);
      break;
    case Kind::Map:
      new (&m_u.map) Box<Map>(o.m_u.map);
      break;
    case Kind::Set:
      new (&m_u.set) Box<NameSet>(o.m_u.set);
      break;
    default:
      m_u.i = o.m_u.i;
      break;
  }
  m_kind = o.m_kind;
}

inline void Value::destroy() noexcept {
  switch (m_kind) {
    case Kind::Str:
      m_u.s.~basic_string();
      break;
    case Kind::List:
      m_u.list.~Box();
      break;
    case Kind::Map:
      m_u.map.~Box();
      break;
    case Kind::Set:
      m_u.set.~Box();
      break;
    default:
      break;
  }
  m_kind = Kind::Null;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zc
