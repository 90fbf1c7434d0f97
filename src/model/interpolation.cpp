#include "model/interpolation.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

size_t name_end(std::string_view s, size_t i) {
  if (i >= s.size() || !is_name_start(s[i])) return i;
  ++i;
  while (i < s.size() && is_name_char(s[i])) ++i;
  return i;
}

// The variable's text, or nothing when unset.
const Value* lookup(const Map& subs, std::string_view name) {
  const Value* v = subs.find(name);
  return v && !v->is_null() ? v : nullptr;
}

// Replaces one reference starting at the "$" at s[i], appending the result to
// out. Returns the index behind the reference, or i when no form fits.
size_t expand_at(std::string_view s, size_t i, const Map& subs, std::string& out) {
  size_t n = s.size();
  if (i + 1 >= n) return i;
  char next = s[i + 1];
  if (next == '$') {
    out += '$';
    return i + 2;
  }
  if (is_name_start(next)) {
    size_t end = name_end(s, i + 1);
    if (const Value* v = lookup(subs, s.substr(i + 1, end - i - 1))) out += text_form(*v);
    return end;
  }
  if (next != '{') return i;
  size_t name_from = i + 2;
  size_t name_to = name_end(s, name_from);
  if (name_to == name_from || name_to >= n) return i;
  std::string_view name = s.substr(name_from, name_to - name_from);
  const Value* v = lookup(subs, name);
  if (s[name_to] == '}') {
    if (v) out += text_form(*v);
    return name_to + 1;
  }
  size_t op = name_to;
  bool colon = s[op] == ':';
  if (colon) ++op;
  if (op >= n || (s[op] != '-' && s[op] != '?')) return i;
  bool error_form = s[op] == '?';
  size_t close = s.find('}', op + 1);
  if (close == std::string_view::npos) return i;
  std::string_view text = s.substr(op + 1, close - op - 1);
  std::string value = v ? text_form(*v) : std::string();
  bool unset = !v || (colon && value.empty());
  if (!unset)
    out += value;
  else if (error_form)
    // An empty text would end the run with nothing said about why.
    throw RuntimeError(text.empty() ? fmt::format("required variable {} is missing a value", name)
                                    : std::string(text));
  else
    out += text;
  return close + 1;
}

std::string subs_text(const std::string& s, const Map& subs) {
  size_t dollar = s.find('$');
  if (dollar == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  size_t done = 0;
  while (dollar != std::string::npos) {
    out.append(s, done, dollar - done);
    size_t after = expand_at(s, dollar, subs, out);
    if (after == dollar) {
      // No form fits: keep the dollar sign and scan on behind it.
      out += '$';
      after = dollar + 1;
    }
    done = after;
    dollar = s.find('$', done);
  }
  out.append(s, done, std::string::npos);
  return out;
}

// A name set comes out as the list of its substituted names.
Value subs_set(const NameSet& names, const Map& subs) {
  List out;
  out.reserve(names.size());
  for (const auto& name : names) out.emplace_back(subs_text(name, subs));
  return Value(std::move(out));
}

// The value with every text substituted, in `out`, when that changes it;
// false, with `out` untouched, when nothing in it changes. Maps and lists
// shared with other trees (anchors, aliases) are copied only on the path to a
// change, one level at a time.
bool subs_changed(const Value& v, const Map& subs, int depth, Value& out) {
  if (depth > k_max_depth) throw_too_deep();
  switch (v.kind()) {
    case Kind::Str:
      if (v.as_str().find('$') == std::string::npos) return false;
      out = Value(subs_text(v.as_str(), subs));
      return true;
    case Kind::Set:
      out = subs_set(v.as_set(), subs);
      return true;
    case Kind::List: {
      Value copy;
      size_t i = 0;
      for (const Value& e : v.as_list()) {
        Value changed;
        if (subs_changed(e, subs, depth + 1, changed)) {
          if (copy.is_null()) copy = v;
          copy.as_list()[i] = std::move(changed);
        }
        ++i;
      }
      if (copy.is_null()) return false;
      out = std::move(copy);
      return true;
    }
    case Kind::Map: {
      Value copy;
      size_t i = 0;
      // The last map value found unchanged: entries often share one node (the
      // condition of every dependency of a list), which is then walked once.
      // Nodes are shared, never changed in place, while this runs.
      const Map* unchanged = nullptr;
      for (const auto& [k, e] : v.as_map()) {
        if (e.is_map() && &e.as_map() == unchanged) {
          ++i;
          continue;
        }
        Value changed;
        if (subs_changed(e, subs, depth + 1, changed)) {
          if (copy.is_null()) copy = v;
          (copy.as_map().begin() + static_cast<std::ptrdiff_t>(i))->second = std::move(changed);
        } else if (e.is_map()) {
          unchanged = &e.as_map();
        }
        ++i;
      }
      if (copy.is_null()) return false;
      out = std::move(copy);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

Value rec_subs(const Value& value, const Map& subs_dict) {
  Value out;
  if (subs_changed(value, subs_dict, 0, out)) return out;
  return value;
}

Value rec_subs(Value&& value, const Map& subs_dict) {
  Value out;
  if (subs_changed(value, subs_dict, 0, out)) return out;
  return std::move(value);
}

}  // namespace zc
