/*
 * Implements the value tree's comparison, text rendering and emptiness test, together with the
 * insertion-ordered map and name set it is built from. Entries live in plain vectors, and a larger
 * container also carries a hash table that stores only positions into its vector. Lookups
 * therefore scan while no table exists and probe once one does. Vector and table must change
 * together: appending adds a position or rebuilds the table, and erasing from a map rebuilds or
 * drops it.
 */
#include "model/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zc {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Null:
      return "NoneType";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::Str:
      return "str";
    case Kind::List:
      return "list";
    case Kind::Map:
      return "dict";
    case Kind::Set:
      return "set";
  }
  return "?";
}

// The union storage is raw at this point, so the box is constructed in place; assigning to it
// would release a box that never existed.
Value::Value(List l) : m_kind(Kind::List) { new (&m_u.list) Box<List>(std::move(l)); }
Value::Value(Map m) : m_kind(Kind::Map) { new (&m_u.map) Box<Map>(std::move(m)); }
Value::Value(NameSet s) : m_kind(Kind::Set) { new (&m_u.set) Box<NameSet>(std::move(s)); }

const Value* Value::get(std::string_view key) const {
  return is_map() ? as_map().find(key) : nullptr;
}

// The non-const as_map gives this value its own copy of a shared node, so even a lookup that finds
// nothing can cost a shallow copy.
Value* Value::get(std::string_view key) { return is_map() ? as_map().find(key) : nullptr; }

bool operator==(const Value& a, const Value& b) {
  // Kinds must match first, so integer 1, float 1.0 and boolean true are three different values.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Kind::Int:
      return a.as_int() == b.as_int();
    case Kind::Float: {
      // Two NaNs are the same model value (a file read twice must compare equal).
      double x = a.as_float(), y = b.as_float();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Kind::Str:
      return a.as_str() == b.as_str();
    case Kind::List:
      return a.as_list() == b.as_list();
    case Kind::Map:
      // Maps compare entry by entry in order, so the same entries in another order are unequal;
      // name sets ignore order.
      return a.as_map() == b.as_map();
    case Kind::Set:
      return a.as_set() == b.as_set();
  }
  return false;
}

Map::Map(std::initializer_list<Item> items) {
  m_items.reserve(items.size());
  // Going through set makes a repeated key keep its first place and take its last value.
  for (const auto& it : items) set(it.first, it.second);
}

PositionTable& PositionTable::operator=(const PositionTable& o) {
  if (this == &o) return *this;
  if (!o.m_slots) {
    m_slots.reset();
    return *this;
  }
  // The copy covers the size kept in front plus the slots, and fills the whole new array, so that
  // array needs no zeroing.
  size_t n = o.m_slots[0] + 1;
  m_slots = std::make_unique_for_overwrite<uint32_t[]>(n);
  std::copy(o.m_slots.get(), o.m_slots.get() + n, m_slots.get());
  return *this;
}

void PositionTable::reset(size_t entries) {
  // Doubling from 32 keeps the size a power of two, which the probe mask relies on, and at least
  // half the slots free, which ends each probe: 40 entries need 80 slots and get 128.
  size_t size = 32;
  while (size < entries * 2) size *= 2;
  m_slots = std::make_unique<uint32_t[]>(size + 1);  // zeroed: every slot free
  m_slots[0] = static_cast<uint32_t>(size);
}

// No comparison is made here: a text already present gets a second slot further along its probe
// path, so lookups still meet the first one. The caller must ensure a free slot remains.
void PositionTable::add(std::string_view text, size_t position) {
  size_t mask = m_slots[0] - 1;
  size_t s = hash(text) & mask;
  while (m_slots[s + 1] != 0) s = (s + 1) & mask;
  m_slots[s + 1] = static_cast<uint32_t>(position + 1);
}

size_t Map::index_of(std::string_view key) const {
  if (!m_index.empty())
    return m_index.find(key,
                        [&](size_t i) -> std::string_view { return m_items[i].first.as_str(); });
  for (size_t i = 0; i < m_items.size(); ++i) {
    const Value& k = m_items[i].first;
    // The kind test comes first because as_str throws on a key of another kind.
    if (k.is_str() && k.as_str() == key) return i;
  }
  return k_npos;
}

size_t Map::index_of(const Value& key) const {
  if (key.is_str()) return index_of(std::string_view(key.as_str()));
  // Keys that are not texts are never in the table, so they are found by scanning whatever the
  // map's size.
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].first == key) return i;
  return k_npos;
}

void Map::reindex(size_t entries) {
  m_index.rebuild(entries, m_items.size(), [&](size_t i) -> const std::string* {
    const Value& key = m_items[i].first;
    // A null pointer makes rebuild skip the entry, so the table names only positions whose key is
    // a text and as_str on them is valid.
    return key.is_str() ? &key.as_str() : nullptr;
  });
}

void Map::reindex() {
  m_index.clear();
  if (m_items.size() >= k_index_from) reindex(m_items.size());
}

const Value* Map::find(std::string_view key) const {
  size_t i = index_of(key);
  // The pointer leads into the entry vector: a later append or erase may leave it dangling.
  return i == k_npos ? nullptr : &m_items[i].second;
}

Value* Map::find(std::string_view key) {
  size_t i = index_of(key);
  return i == k_npos ? nullptr : &m_items[i].second;
}

const Value* Map::find(const Value& key) const {
  size_t i = index_of(key);
  return i == k_npos ? nullptr : &m_items[i].second;
}

Value* Map::find(const Value& key) {
  size_t i = index_of(key);
  return i == k_npos ? nullptr : &m_items[i].second;
}

void Map::reserve(size_t n) {
  m_items.reserve(n);
  if (n < k_index_from || m_index.has_room_for(n)) return;
  reindex(n);
}

Value& Map::set(Value key, Value value) {
  const size_t n = m_items.size();
  size_t at;
  bool indexed = false;  // the entry added below is in the table already
  if (key.is_str() && m_index.has_room_for(n + 1)) {
    // One probe finds the key or takes its place for the entry added below.
    auto text_at = [&](size_t i) -> std::string_view { return m_items[i].first.as_str(); };
    // On a miss the slot already names position n before that entry exists, so the new entry must
    // be appended at exactly that position.
    at = m_index.find_or_add(key.as_str(), n, text_at);
    indexed = true;
  } else {
    at = index_of(key);
  }
  if (at != k_npos) {
    m_items[at].second = std::move(value);
    return m_items[at].second;
  }
  // Most maps are read at their final size and then gain a key or two (a
  // service its dependencies): growing by half wastes less than doubling.
  if (n == m_items.capacity()) m_items.reserve(n + n / 2 + 1);
  m_items.emplace_back(std::move(key), std::move(value));
  // A table made early by reserve holds every entry from the first.
  if (!indexed && (n + 1 >= k_index_from || !m_index.empty())) {
    // With 32 entries the table has 64 slots and is at its limit; the 33rd finds no room, and the
    // rebuild, which includes the new entry, makes 128 slots.
    if (!m_index.has_room_for(n + 1))
      reindex();
    else if (m_items[n].first.is_str())
      m_index.add(m_items[n].first.as_str(), n);
  }
  return m_items[n].second;
}

Value& Map::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return set(Value(key), Value());
}

bool Map::erase(std::string_view key) {
  size_t i = index_of(key);
  if (i == k_npos) return false;
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
  // Erasing shifts each later entry down by one, so stored positions are stale. The rebuild makes
  // an erase linear, and a map left with fewer than 32 entries goes back to scanning.
  reindex();
  return true;
}

bool NameSet::contains(std::string_view name) const {
  if (!m_index.empty())
    return m_index.find(name, [&](size_t i) -> std::string_view { return m_names[i]; }) !=
           PositionTable::k_npos;
  return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

bool NameSet::insert(const std::string& name) {
  const size_t n = m_names.size();
  if (m_index.has_room_for(n + 1)) {
    // One probe finds the name or takes its place.
    auto text_at = [&](size_t i) -> std::string_view { return m_names[i]; };
    if (m_index.find_or_add(name, n, text_at) != PositionTable::k_npos) return false;
    m_names.push_back(name);
    return true;
  }
  if (contains(name)) return false;
  m_names.push_back(name);
  // The first table, at 16 names, has 32 slots and is full by the half-full rule, so the 17th name
  // comes through here again and gets 64.
  if (n + 1 >= k_index_from) reindex(n + 1);
  return true;
}

void NameSet::reserve(size_t n) {
  m_names.reserve(n);
  if (n < k_index_from || m_index.has_room_for(n)) return;
  reindex(n);
}

void NameSet::reindex(size_t entries) {
  m_index.rebuild(entries, m_names.size(), [&](size_t i) { return &m_names[i]; });
}

bool operator==(const NameSet& a, const NameSet& b) {
  if (a.size() != b.size()) return false;
  // Names within a set are unique, so equal sizes and one-way containment are enough.
  for (const auto& n : a)
    if (!b.contains(n)) return false;
  return true;
}

bool is_empty(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return !v.as_bool();
    case Kind::Int:
      return v.as_int() == 0;
    case Kind::Float:
      // Negative zero is empty too, while NaN compares unequal to zero and so counts as true.
      return v.as_float() == 0.0;
    case Kind::Str:
      return v.as_str().empty();
    case Kind::List:
      return v.as_list().empty();
    case Kind::Map:
      return v.as_map().empty();
    case Kind::Set:
      return v.as_set().empty();
  }
  return true;
}

std::string float_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, then laid out the way the rest of the compose
  // ecosystem prints floats: positional for exponents -4..15, else d.ddde+XX.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
  std::string sci(buf, r.ptr);
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  // The digits are held without their point and exp says where it goes: 1234.5 gives "12345" and
  // 3, hence "1234.5"; 0.00012 gives "12" and -4, hence "0." plus three zeros plus "12"; 100 gives
  // "1" and 2, hence "100.0".
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      out += digits;
      out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(exp) + 1);
      out += '.';
      out += digits.substr(static_cast<size_t>(exp) + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char ebuf[16];
  // The exponent has at least two digits, so 1e-5 becomes "1e-05".
  std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  out += ebuf;
  return out;
}

std::string text_form(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "None";
    case Kind::Bool:
      return v.as_bool() ? "True" : "False";
    case Kind::Int:
      return std::to_string(v.as_int());
    case Kind::Float:
      return float_text(v.as_float());
    case Kind::Str:
      return v.as_str();
    case Kind::List: {
      std::string s = "[";
      bool first = true;
      for (const auto& e : v.as_list()) {
        if (!first) s += ", ";
        first = false;
        // Texts are quoted only inside a container; a text on its own is returned bare.
        s += e.is_str() ? "'" + e.as_str() + "'" : text_form(e);
      }
      return s + "]";
    }
    case Kind::Map: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, e] : v.as_map()) {
        if (!first) s += ", ";
        first = false;
        s += k.is_str() ? "'" + k.as_str() + "'" : text_form(k);
        s += ": ";
        s += e.is_str() ? "'" + e.as_str() + "'" : text_form(e);
      }
      return s + "}";
    }
    case Kind::Set: {
      std::string s = "{";
      bool first = true;
      for (const auto& n : v.as_set()) {
        if (!first) s += ", ";
        first = false;
        s += "'" + n + "'";
      }
      return s + "}";
    }
  }
  return "";
}

}  // namespace zc
