// Arbitrary bytes through the YAML reader; whatever it reads must survive the
// writer (read back to the same model, keys in the writer's order) and the
// JSON writer. Bad input may only end in a ValueError.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "model/json.h"
#include "model/yaml.h"

namespace {

using zc::Value;

std::string bare_key(const Value& k) {
  if (k.is_str()) return k.as_str();
  std::string t = zc::write_yaml(k);
  return t.substr(0, t.size() - 1);
}

Value in_written_order(const Value& v) {
  if (v.is_list()) {
    zc::List out;
    for (const auto& e : v.as_list()) out.push_back(in_written_order(e));
    return out;
  }
  if (!v.is_map()) return v;
  std::vector<const zc::Map::Item*> items;
  for (const auto& item : v.as_map()) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) {
    std::string ka = bare_key(a->first), kb = bare_key(b->first);
    return ka != kb ? ka < kb : a->first.kind() < b->first.kind();
  });
  zc::Map out;
  for (auto* item : items) out.set(item->first, in_written_order(item->second));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value v;
  try {
    v = zc::read_yaml(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.yaml");
  } catch (const zc::ValueError&) {
    return 0;
  }
  (void)zc::to_json(v);
  (void)zc::to_json_indented(v);
  std::string text = zc::write_yaml(v);
  Value back;
  try {
    back = zc::read_yaml(text, "written.yaml");
  } catch (const zc::ValueError& e) {
    std::fprintf(stderr, "written YAML does not read back: %s\n%s", e.what(), text.c_str());
    std::abort();
  }
  if (!(back == in_written_order(v))) {
    std::fprintf(stderr, "written YAML reads back differently:\n%s", text.c_str());
    std::abort();
  }
  return 0;
}
